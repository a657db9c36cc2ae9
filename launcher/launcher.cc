// The launcher base: finding the runfiles, loading the manifest, Rlocation,
// and the one place where a child process is started.
#include "launcher/launcher.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "launcher/util/error_report.h"
#include "launcher/util/path_strings.h"
#include "launcher/util/system_helpers.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/std_stream.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

namespace {

constexpr wchar_t kPrintLauncherCommand[] = L"--print_launcher_command";

void ReplaceAll(std::wstring* text, wchar_t from, wchar_t to) {
  std::replace(text->begin(), text->end(), from, to);
}

// Prints the command instead of running it. The text goes out as the error
// messages do, UTF-8 with CR LF line ends, so that a caller reading it from a
// pipe or a file gets every character rather than a code page's guess.
void PrintCommand(const std::wstring& executable,
                  const std::vector<std::wstring>& arguments) {
  std::wstring text = executable;
  text += L'\n';
  for (const std::wstring& argument : arguments) {
    text += argument;
    text += L'\n';
  }
  trune_util::WriteWideText(trune_util::StdStream::kOutput, text);
}

}  // namespace

BinaryLauncherBase::BinaryLauncherBase(const LaunchInfo& info, int argc,
                                       wchar_t* argv[])
    : launch_info(info), symlink_runfiles_enabled(false) {
  if (LocateManifestFile(argv[0], &manifest_file)) {
    ReplaceAll(&manifest_file, L'\\', L'/');
  }
  runfiles_dir = GetRunfilesDir(argv[0]);
  workspace_name = LookupLaunchInfo("workspace_name");
  symlink_runfiles_enabled =
      LookupLaunchInfo("symlink_runfiles_enabled") == L"1";
  launcher_arguments.reserve(argc);
  for (int i = 0; i < argc; ++i) launcher_arguments.emplace_back(argv[i]);
  if (!manifest_file.empty()) LoadManifestFile(&manifest_map, manifest_file);
}

BinaryLauncherBase::~BinaryLauncherBase() {}

std::wstring BinaryLauncherBase::LookupLaunchInfo(
    const std::string& key) const {
  LaunchInfo::const_iterator it = launch_info.find(key);
  if (it == launch_info.end()) {
    ReportErrorAndExit(L"Cannot find key \"%hs\" from launch data.\n",
                       key.c_str());
  }
  return it->second;
}

const std::vector<std::wstring>& BinaryLauncherBase::GetLauncherArguments()
    const {
  return launcher_arguments;
}

std::wstring BinaryLauncherBase::GetLauncherRunfilesDir() const {
  std::wstring dir = EnsureExeSuffix(launcher_arguments[0]) + L".runfiles";
  ReplaceAll(&dir, L'/', L'\\');
  return dir;
}

std::wstring BinaryLauncherBase::Rlocation(std::wstring path,
                                           bool has_workspace_name) const {
  if (trune_util::PathIsAbsolute(path)) return path;
  if (path.compare(0, 3, L"../") == 0) {
    path.erase(0, 3);
  } else if (!has_workspace_name) {
    path = workspace_name + L"/" + path;
  }
  if (manifest_map.empty()) return runfiles_dir + L"/" + path;
  const std::wstring_view* real_path = manifest_map.Find(path);
  if (real_path == nullptr) {
    ReportErrorAndExit(
        L"Rlocation failed on %s, path doesn't exist in MANIFEST file",
        path.c_str());
  }
  return std::wstring(*real_path);
}

ExitCode BinaryLauncherBase::RunChildProcess(
    const std::wstring& executable, const std::vector<std::wstring>& arguments,
    bool no_window) const {
  if (std::find(arguments.begin(), arguments.end(), kPrintLauncherCommand) !=
      arguments.end()) {
    PrintCommand(executable, arguments);
    return 0;
  }

  if (symlink_runfiles_enabled || manifest_file.empty()) {
    WriteEnvironmentVariable(L"RUNFILES_DIR", runfiles_dir);
  } else {
    WriteEnvironmentVariable(L"RUNFILES_MANIFEST_ONLY", L"1");
    WriteEnvironmentVariable(L"RUNFILES_MANIFEST_FILE", manifest_file);
  }

  // CreateProcessW may write into the command line, so it gets a buffer.
  std::unique_ptr<wchar_t[]> command_line(
      new wchar_t[kMaxCommandLineLength + 1]);
  BuildCommandLine(executable, arguments, command_line.get());

  STARTUPINFOW startup_info = {};
  startup_info.cb = sizeof(startup_info);
  PROCESS_INFORMATION process_info = {};
  if (!CreateProcessW(nullptr, command_line.get(), nullptr, nullptr,
                      /*bInheritHandles=*/FALSE,
                      no_window ? CREATE_NO_WINDOW : 0, nullptr, nullptr,
                      &startup_info, &process_info)) {
    const DWORD error = GetLastError();
    const std::string reason = FormatLastError();
    ReportError(L"Cannot launch process: %s\nReason: %hs", command_line.get(),
                reason.c_str());
    return error;
  }
  // Declared in this order so that the process handle is closed first.
  trune_util::AutoHandle thread(process_info.hThread);
  trune_util::AutoHandle process(process_info.hProcess);
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.Get(), &exit_code)) {
    // Never report success for a child whose result is unknown.
    exit_code = GetLastError();
  }
  return exit_code;
}

bool LocateManifestFile(const wchar_t* argv0, std::wstring* manifest_file) {
  std::vector<std::wstring> candidates;
  std::wstring value;
  if (ReadEnvironmentVariable(L"RUNFILES_MANIFEST_FILE", &value)) {
    candidates.push_back(value);
  }
  value.clear();
  if (ReadEnvironmentVariable(L"RUNFILES_DIR", &value)) {
    candidates.push_back(value + L"/MANIFEST");
  }
  const std::wstring runfiles = EnsureExeSuffix(argv0) + L".runfiles";
  candidates.push_back(runfiles + L"/MANIFEST");
  candidates.push_back(runfiles + L"_manifest");
  for (const std::wstring& candidate : candidates) {
    if (IsExistingFile(candidate.c_str())) {
      *manifest_file = candidate;
      return true;
    }
  }
  return false;
}

std::wstring GetRunfilesDir(const wchar_t* argv0) {
  std::wstring dir;
  if (!ReadEnvironmentVariable(L"RUNFILES_DIR", &dir)) {
    dir = EnsureExeSuffix(argv0) + L".runfiles";
  }
  if (!trune_util::PathIsAbsolute(dir)) {
    dir = trune_util::LowerCaseCurrentDirectoryW() + L"\\" + dir;
  }
  std::wstring normalized;
  if (!NormalizeLowerCasePath(dir, &normalized)) {
    ReportErrorAndExit(L"GetRunfilesDir Failed");
  }
  return normalized;
}

const std::wstring_view* RunfilesManifest::Find(
    std::wstring_view logical_path) const {
  Map::const_iterator it = map_.find(logical_path);
  return it != map_.end() ? &it->second : nullptr;
}

void RunfilesManifest::Reset(size_t bytes, size_t lines) {
  map_.clear();
  map_.reserve(lines);
  // A line's text in UTF-16 never has more units than the line has bytes;
  // the one more is for the NUL of the last line's conversion.
  capacity_ = bytes + 1;
  text_.reset(new wchar_t[capacity_]);
  used_ = 0;
}

bool RunfilesManifest::AddLines(const char* data, size_t size, bool last,
                                size_t* taken, std::wstring* bad_line) {
  const char* const end = data + size;
  const char* line = data;
  while (line < end) {
    const char* feed =
        static_cast<const char*>(std::memchr(line, '\n', end - line));
    if (feed == nullptr && !last) break;  // the rest of it comes later
    const char* line_end = feed != nullptr ? feed : end;
    if (feed != nullptr && line_end > line && line_end[-1] == '\r') {
      --line_end;  // read as text: CR LF is a line feed
    }
    if (!AddLine(line, line_end - line, bad_line)) return false;
    line = feed != nullptr ? feed + 1 : end;
  }
  *taken = line - data;
  return true;
}

bool RunfilesManifest::AddLine(const char* line, size_t size,
                               std::wstring* bad_line) {
  // Converted exactly as CstringToWstring converts the line: up to its first
  // NUL, that NUL included. Wine decodes a sequence cut short at the end of
  // its input unlike one cut short by a NUL.
  line_.assign(line, size);
  wchar_t* const text = text_.get() + used_;
  int converted = 0;
  // Reset made room for every line, and for the NUL after the last one.
  if (size < capacity_ - used_ && size < static_cast<size_t>(INT_MAX)) {
    converted = MultiByteToWideChar(CP_UTF8, 0, line_.c_str(), -1, text,
                                    static_cast<int>(size + 1));
  }
  if (converted <= 0) {
    // Only a failed conversion gets here, as Reset made room: the library's
    // own conversion reports it and ends the run.
    *bad_line = trune_util::CstringToWstring(line_);
    return false;
  }
  // The NUL ends the text, unless the decoder took it into a cut-short
  // sequence.
  size_t length = static_cast<size_t>(converted);
  if (text[length - 1] == L'\0') --length;
  const wchar_t* const space = std::find(text, text + length, L' ');
  if (space == text + length) {  // an empty line, or one without a space
    bad_line->assign(text, length);
    return false;
  }
  const bool added =
      map_.try_emplace(std::wstring_view(text, space - text),
                       std::wstring_view(space + 1, text + length - space - 1))
          .second;
  if (added) used_ += length;  // a repeated logical path keeps no text
  return true;
}

bool ParseManifest(const char* data, size_t size, RunfilesManifest* manifest,
                   std::wstring* bad_line) {
  manifest->Reset(size,
                  static_cast<size_t>(std::count(data, data + size, '\n')) + 1);
  size_t taken = 0;
  return manifest->AddLines(data, size, /*last=*/true, &taken, bad_line);
}

void LoadManifestFile(RunfilesManifest* manifest,
                      const std::wstring& manifest_path) {
  const std::wstring absolute = ToAbsoluteWindowsPath(manifest_path.c_str());
  // Other processes may read, write and delete the file meanwhile.
  trune_util::AutoHandle file(
      CreateFileW(absolute.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsValid()) {
    ReportErrorAndExit(L"Couldn't open MANIFEST file: %s",
                       manifest_path.c_str());
  }
  // A manifest read in part would resolve some paths and not others.
  constexpr wchar_t kCannotRead[] = L"Couldn't read MANIFEST file: %s";
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(file.Get(), &file_size) || file_size.QuadPart < 0 ||
      static_cast<uint64_t>(file_size.QuadPart) > PTRDIFF_MAX) {
    ReportErrorAndExit(kCannotRead, manifest_path.c_str());
  }
  const size_t size = static_cast<size_t>(file_size.QuadPart);

  // Read in blocks, each block's unfinished last line carried over to the
  // next, so that the bytes never take the file's room beside its text.
  // Bytes that others append after the size was taken are not read.
  std::vector<char> block(
      std::max<size_t>(std::min(size, kManifestBlockSize), 1));
  size_t kept = 0;  // the unfinished line carried over
  size_t left = size;
  bool first = true;
  for (;;) {
    if (kept == block.size()) block.resize(2 * block.size());  // a long line
    const DWORD wanted = static_cast<DWORD>(
        std::min({block.size() - kept, left, size_t{1} << 30}));
    DWORD read = 0;
    if (wanted > 0 &&
        !ReadFile(file.Get(), block.data() + kept, wanted, &read, nullptr)) {
      ReportErrorAndExit(kCannotRead, manifest_path.c_str());
    }
    left -= read;
    const size_t filled = kept + read;
    if (first) {
      // Buckets for as many lines as the first block suggests: exact for a
      // file in one block, with an eighth more for a longer one, whose lines
      // may be shorter further on. A low guess only costs a rehash.
      size_t lines = static_cast<size_t>(std::count(
                         block.data(), block.data() + filled, '\n')) +
                     1;
      if (left > 0 && read > 0) {
        lines = static_cast<size_t>(static_cast<double>(lines) * 1.125 *
                                    static_cast<double>(size) /
                                    static_cast<double>(filled));
      }
      manifest->Reset(size, lines);
      first = false;
    }
    // The last block: nothing more to read, or the file has become shorter.
    const bool last = left == 0 || read == 0;
    size_t taken = 0;
    std::wstring bad_line;
    if (!manifest->AddLines(block.data(), filled, last, &taken, &bad_line)) {
      ReportErrorAndExit(L"Wrong MANIFEST format at line: %s",
                         bad_line.c_str());
    }
    if (last) return;
    kept = filled - taken;
    std::memmove(block.data(), block.data() + taken, kept);
  }
}

void BuildCommandLine(const std::wstring& executable,
                      const std::vector<std::wstring>& arguments,
                      wchar_t* buffer) {
  size_t length = executable.size() + 2;
  for (const std::wstring& argument : arguments) length += 1 + argument.size();
  std::wstring command_line;
  command_line.reserve(length);
  command_line += L'"';
  command_line += executable;
  command_line += L'"';
  for (const std::wstring& argument : arguments) {
    command_line += L' ';
    command_line += argument;
  }
  if (command_line.size() > kMaxCommandLineLength) {
    ReportErrorAndExit(L"Command line too long: %s", command_line.c_str());
  }
  std::copy(command_line.begin(), command_line.end(), buffer);
  buffer[command_line.size()] = L'\0';
}

}  // namespace launcher
}  // namespace kelvo
