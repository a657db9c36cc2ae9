// The launcher base: finding the runfiles, loading the manifest, Rlocation,
// and the one place where a child process is started.
#include "launcher/launcher.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "launcher/util/launcher_util.h"
#include "src/main/cpp/util/file_windows.h"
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

// Converts one line's UTF-8 bytes, which hold no NUL, into `buffer` and gives
// the number of UTF-16 units; the same text as CstringToWstring gives, in one
// call and without allocating per line.
size_t ConvertLine(const char* text, size_t size,
                   std::vector<wchar_t>* buffer) {
  if (size == 0) return 0;
  // UTF-8 never needs more UTF-16 units than it has bytes.
  if (buffer->size() < size) buffer->resize(size);
  int converted = 0;
  if (size <= static_cast<size_t>(INT_MAX)) {
    converted = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size),
                                    buffer->data(), static_cast<int>(size));
  }
  if (converted > 0) return static_cast<size_t>(converted);
  // Let the library's own conversion report the failure and end the run.
  const std::wstring wide =
      trune_util::CstringToWstring(std::string(text, size));
  if (buffer->size() < wide.size()) buffer->resize(wide.size());
  std::copy(wide.begin(), wide.end(), buffer->begin());
  return wide.size();
}

enum class ReadResult { kOk, kCannotOpen, kCannotRead };

// Reads a whole file. Other processes may read, write and delete it meanwhile.
ReadResult ReadWholeFile(const std::wstring& path,
                         std::unique_ptr<char[]>* bytes, size_t* size) {
  trune_util::AutoHandle file(
      CreateFileW(path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsValid()) return ReadResult::kCannotOpen;
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(file.Get(), &file_size) || file_size.QuadPart < 0 ||
      static_cast<uint64_t>(file_size.QuadPart) > PTRDIFF_MAX) {
    return ReadResult::kCannotRead;
  }
  const size_t capacity = static_cast<size_t>(file_size.QuadPart);
  bytes->reset(new char[capacity > 0 ? capacity : 1]);
  size_t done = 0;
  while (done < capacity) {
    const DWORD chunk =
        static_cast<DWORD>(std::min<size_t>(capacity - done, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes->get() + done, chunk, &read, nullptr)) {
      return ReadResult::kCannotRead;
    }
    if (read == 0) break;  // the file has become shorter
    done += read;
  }
  *size = done;
  return ReadResult::kOk;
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
  ManifestFileMap::const_iterator it = manifest_map.find(path);
  if (it == manifest_map.end()) {
    ReportErrorAndExit(
        L"Rlocation failed on %s, path doesn't exist in MANIFEST file",
        path.c_str());
  }
  return it->second;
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

bool ParseManifest(const char* data, size_t size, ManifestFileMap* manifest_map,
                   std::wstring* bad_line) {
  const char* const end = data + size;
  manifest_map->reserve(manifest_map->size() +
                        static_cast<size_t>(std::count(data, end, '\n')) + 1);
  std::vector<wchar_t> wide;  // one buffer for every line
  const char* line = data;
  while (line < end) {
    const char* line_end =
        static_cast<const char*>(std::memchr(line, '\n', end - line));
    const char* next = line_end != nullptr ? line_end + 1 : end;
    if (line_end == nullptr) {
      line_end = end;  // a last line without a line feed
    } else if (line_end > line && line_end[-1] == '\r') {
      --line_end;  // read as text: CR LF is a line feed
    }
    // As CstringToWstring, the text of a line ends at a NUL in it.
    const char* nul =
        static_cast<const char*>(std::memchr(line, '\0', line_end - line));
    if (nul != nullptr) line_end = nul;

    const size_t length = ConvertLine(line, line_end - line, &wide);
    const wchar_t* text = wide.data();
    const wchar_t* space = std::find(text, text + length, L' ');
    if (space == text + length) {  // an empty line, or one without a space
      bad_line->assign(text, length);
      return false;
    }
    manifest_map->try_emplace(std::wstring(text, space), space + 1,
                              text + length);
    line = next;
  }
  return true;
}

void LoadManifestFile(ManifestFileMap* manifest_map,
                      const std::wstring& manifest_path) {
  const std::wstring absolute = ToAbsoluteWindowsPath(manifest_path.c_str());
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  switch (ReadWholeFile(absolute, &bytes, &size)) {
    case ReadResult::kOk:
      break;
    case ReadResult::kCannotOpen:
      ReportErrorAndExit(L"Couldn't open MANIFEST file: %s",
                         manifest_path.c_str());
    case ReadResult::kCannotRead:
      // A manifest read in part would resolve some paths and not others.
      ReportErrorAndExit(L"Couldn't read MANIFEST file: %s",
                         manifest_path.c_str());
  }
  std::wstring bad_line;
  if (!ParseManifest(bytes.get(), size, manifest_map, &bad_line)) {
    ReportErrorAndExit(L"Wrong MANIFEST format at line: %s", bad_line.c_str());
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
