// The launcher base: finding the runfiles, loading the manifest, Rlocation,
// and the one place where a child process is started.
#include "launcher/launcher.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "launcher/child_lifetime.h"
#include "launcher/util/error_report.h"
#include "launcher/util/message_format.h"
#include "launcher/util/path_strings.h"
#include "launcher/util/system_helpers.h"
#include "launcher/util/trace.h"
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

// Reports a child that could not be started and gives the Windows error.
DWORD ReportFailedStart(const wchar_t* command_line) {
  const DWORD error = GetLastError();
  const std::string reason = FormatLastError();
  ReportError(L"Cannot launch process: %s\nReason: %hs", command_line,
              reason.c_str());
  return error;
}

}  // namespace

std::wstring LauncherExecutablePath(const wchar_t* argv0) {
  // argv[0] that names this file, as seen from the current directory, stays
  // the source: a copy started through another name or a link finds the
  // runfiles beside that name. A caller that found the launcher by its bare
  // name through PATH gives no usable path, and the module's name stands
  // in. A share is refused whichever of the two names it, so argv[0] naming
  // one is kept for that refusal.
  std::wstring from_argv0 = EnsureExeSuffix(argv0);
  if (trune_util::IsNetworkPath(from_argv0) ||
      IsConvertibleExistingFile(from_argv0.c_str())) {
    Trace(L"self: %s (from argv[0])", from_argv0.c_str());
    return from_argv0;
  }
  std::wstring module;
  const bool has_module = GetModuleFilePath(&module);
  Trace(L"self: %s (%s; argv[0] %s names no file)",
        has_module ? module.c_str() : from_argv0.c_str(),
        has_module ? L"from the module's name"
                   : L"from argv[0], the module's name is unknown",
        argv0);
  return has_module ? module : from_argv0;
}

BinaryLauncherBase::BinaryLauncherBase(const LaunchInfo& info,
                                       std::wstring executable, int argc,
                                       wchar_t* argv[])
    : launch_info(info),
      executable_path(std::move(executable)),
      base_path(StripExeSuffix(executable_path)),
      symlink_runfiles_enabled(false) {
  // Forward slashes, except after a device prefix, which makes the system
  // take every character literally: "//?/c:/..." would be a share.
  if (LocateManifestFile(executable_path, &manifest_file) &&
      !trune_util::HasDevicePrefix(manifest_file.c_str())) {
    ReplaceAll(&manifest_file, L'\\', L'/');
  }
  runfiles_dir = GetRunfilesDir(executable_path);
  workspace_name = LookupLaunchInfo("workspace_name");
  symlink_runfiles_enabled =
      LookupLaunchInfo("symlink_runfiles_enabled") == L"1";
  launcher_arguments.reserve(argc);
  for (int i = 0; i < argc; ++i) launcher_arguments.emplace_back(argv[i]);
  if (!manifest_file.empty()) LoadManifestFile(&manifest_map, manifest_file);
  manifest_mode = !manifest_map.empty();
  if (manifest_mode && TraceOn()) {
    Trace(L"runfiles: manifest mode (entries: %hs)",
          trune_util::DecimalText(manifest_map.size()).c_str());
  } else if (!manifest_mode) {
    Trace(L"runfiles: directory mode (%s)",
          manifest_file.empty() ? L"no manifest found"
                                : L"the manifest has no entries");
  }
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
  std::wstring dir = executable_path + L".runfiles";
  ReplaceAll(&dir, L'/', L'\\');
  return dir;
}

std::wstring BinaryLauncherBase::GetProgramPath() const {
  // The long name is looked up for the file itself: a launcher started
  // without ".exe" has no file under the name it was started by.
  return StripExeSuffix(ToLongWindowsPath(executable_path));
}

std::wstring BinaryLauncherBase::FindInterpreter(const std::string& key,
                                                 const wchar_t* name,
                                                 bool* is_file) const {
  std::wstring interpreter = LookupLaunchInfo(key);
  const bool bare_name = StripExeSuffix(interpreter) == name;
  if (!bare_name) {
    interpreter = Rlocation(std::move(interpreter), /*has_workspace_name=*/true);
  }
  *is_file = IsExistingFile(interpreter.c_str());
  if (*is_file) {
    Trace(L"interpreter: %s (from %hs)", interpreter.c_str(), key.c_str());
  } else if (bare_name) {
    Trace(L"interpreter: %s.exe, left to the system's search (%hs gives the "
          L"bare name)",
          name, key.c_str());
  } else {
    Trace(L"interpreter: %hs names %s, which is missing: the bare name %s.exe "
          L"is used instead, left to the system's search",
          key.c_str(), interpreter.c_str(), name);
  }
  // Left to the system's search for the bare name.
  if (!*is_file) interpreter = std::wstring(name) + L".exe";
  return interpreter;
}

std::wstring BinaryLauncherBase::Rlocation(std::wstring path,
                                           bool has_workspace_name) const {
  if (trune_util::PathIsAbsolute(path)) {
    Trace(L"rlocation: %s: absolute, taken as it is", path.c_str());
    return path;
  }
  if (path.compare(0, 3, L"../") == 0) {
    path.erase(0, 3);
  } else if (!has_workspace_name) {
    path = workspace_name + L"/" + path;
  }
  if (!manifest_mode) {
    Trace(L"rlocation: %s -> %s/%s (runfiles directory)", path.c_str(),
          runfiles_dir.c_str(), path.c_str());
    return runfiles_dir + L"/" + path;
  }
  std::wstring real_path;
  if (!manifest_map.Find(path, &real_path)) {
    ReportErrorAndExit(
        L"Rlocation failed on %s, path doesn't exist in MANIFEST file",
        EchoText(path).c_str());
  }
  Trace(L"rlocation: %s -> %s (manifest)", path.c_str(), real_path.c_str());
  return real_path;
}

ExitCode BinaryLauncherBase::RunChildProcess(
    const std::wstring& executable, const std::vector<std::wstring>& arguments,
    ChildStreams streams) {
  if (std::find(arguments.begin(), arguments.end(), kPrintLauncherCommand) !=
      arguments.end()) {
    Trace(L"command: printed, not run (%s among the arguments)",
          kPrintLauncherCommand);
    PrintCommand(executable, arguments);
    return 0;
  }
  if (!manifest_map.empty()) {
    Trace(L"runfiles: the manifest's memory is given back before the child "
          L"starts");
  }
  manifest_map = RunfilesManifest();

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
  Trace(L"command: %s", command_line.get());

  // The child is in the job from its first instruction: it starts suspended
  // and runs only once assigned. An assignment after the start would race
  // with a child that exits at once.
  trune_util::AutoHandle job;
  CreateLifetimeJob(&job);
  // Declared in this order so that the process handle is closed first, and
  // only once the control scope has forgotten it.
  trune_util::AutoHandle thread;
  trune_util::AutoHandle process;
  ChildControlScope control;
  PROCESS_INFORMATION process_info = {};
  const std::wstring application = ProcessApplicationName(executable);
  if (!application.empty()) {
    Trace(L"command: application named apart: %s", application.c_str());
  }
  if (!StartChildSuspended(application.empty() ? nullptr : application.c_str(),
                           command_line.get(), streams, &process_info)) {
    return ReportFailedStart(command_line.get());
  }
  thread.Reset(process_info.hThread);
  process.Reset(process_info.hProcess);
  // Refused where jobs do not nest (Windows 7) or where the launcher's own
  // job forbids it: the child then runs without one, as it always could.
  if (job.IsValid() && !AssignProcessToJobObject(job.Get(), process.Get())) {
    job.Reset(INVALID_HANDLE_VALUE);
  }
  Trace(L"job: %s", job.IsValid() ? L"the child joined the lifetime job"
                                  : L"none: the system refused the lifetime "
                                    L"job, the child runs without one");
  control.Watch(process.Get());
  // A Ctrl-C or Ctrl-Break before the child could see it ends the run.
  if (control.EndChildIfInterrupted(process.Get())) return kInterruptedExitCode;
  if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
    const DWORD error = ReportFailedStart(command_line.get());
    TerminateProcess(process.Get(), error);
    return error;
  }
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.Get(), &exit_code)) {
    // Never report success for a child whose result is unknown.
    exit_code = GetLastError();
  }
  if (TraceOn()) {
    Trace(L"child: exited with %hs", TraceCodeText(exit_code).c_str());
  }
  return exit_code;
}

bool LocateManifestFile(const std::wstring& executable_path,
                        std::wstring* manifest_file) {
  // Each candidate with what named it, for the trace.
  std::vector<std::pair<std::wstring, const wchar_t*>> candidates;
  std::wstring value;
  if (ReadEnvironmentVariable(L"RUNFILES_MANIFEST_FILE", &value)) {
    candidates.emplace_back(value, L"RUNFILES_MANIFEST_FILE");
  }
  value.clear();
  if (ReadEnvironmentVariable(L"RUNFILES_DIR", &value)) {
    candidates.emplace_back(value + L"/MANIFEST", L"RUNFILES_DIR");
  }
  const std::wstring runfiles = executable_path + L".runfiles";
  candidates.emplace_back(runfiles + L"/MANIFEST", L"the file beside the copy");
  candidates.emplace_back(runfiles + L"_manifest", L"the file beside the copy");
  for (const auto& candidate : candidates) {
    if (IsExistingFile(candidate.first.c_str())) {
      Trace(L"runfiles: manifest %s (from %s)", candidate.first.c_str(),
            candidate.second);
      *manifest_file = candidate.first;
      return true;
    }
    Trace(L"runfiles: no manifest at %s (from %s)", candidate.first.c_str(),
          candidate.second);
  }
  return false;
}

std::wstring GetRunfilesDir(const std::wstring& executable_path) {
  std::wstring dir;
  const bool from_variable = ReadEnvironmentVariable(L"RUNFILES_DIR", &dir);
  if (!from_variable) dir = executable_path + L".runfiles";
  std::wstring normalized =
      NormalizedPathOrExit(FromCurrentDirectory(dir), L"GetRunfilesDir Failed");
  Trace(L"runfiles: directory %s (from %s)", normalized.c_str(),
        from_variable ? L"RUNFILES_DIR" : L"the path beside the copy");
  return normalized;
}

std::wstring FromCurrentDirectory(const std::wstring& path) {
  if (trune_util::PathIsAbsolute(path)) return path;
  return trune_util::LowerCaseCurrentDirectoryW() + L"\\" + path;
}

std::wstring NormalizedPathOrExit(const std::wstring& path,
                                  const wchar_t* failure) {
  std::wstring normalized;
  if (!NormalizeLowerCasePath(path, &normalized)) {
    ReportErrorAndExit(L"%s", failure);
  }
  return normalized;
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
