// The launcher base: the launcher's own path, the launch data and the launch
// itself, the program's command built first and run after.
#include "launcher/launcher.h"

#include <utility>

#include "launcher/child_lifetime.h"
#include "launcher/util/error_report.h"
#include "launcher/util/file_system.h"
#include "launcher/util/message_format.h"
#include "launcher/util/path_strings.h"
#include "launcher/util/process_names.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/path_windows.h"

namespace kelvo {
namespace launcher {

std::wstring LauncherExecutablePath(const wchar_t* argv0) {
  // argv[0] that names this file, as seen from the current directory, stays
  // the source: a copy started through another name or a link finds the
  // runfiles beside that name. A caller that found the launcher by its bare
  // name through PATH gives no usable path, and the module's name stands
  // in. A share is refused whichever of the two names it, so argv[0] naming
  // one is kept for that refusal. The system drops the trailing dots and
  // spaces of a path without device prefix, and so does the launcher, so
  // that its path and all derived from it are spelled as they resolve.
  std::wstring from_argv0 = argv0;
  if (!trune_util::HasDevicePrefix(argv0)) {
    from_argv0 = trune_util::DropTrailingDotsAndSpaces(from_argv0);
  }
  from_argv0 = EnsureExeSuffix(from_argv0);
  if (trune_util::IsNetworkPath(from_argv0) ||
      IsConvertibleExistingFile(from_argv0.c_str())) {
    Trace("self: %s (from argv[0])", from_argv0.c_str());
    return from_argv0;
  }
  std::wstring module;
  const bool has_module = GetModuleFilePath(&module);
  Trace("self: %s (%hs; argv[0] %s names no file)",
        has_module ? module.c_str() : from_argv0.c_str(),
        has_module ? "from the module's name"
                   : "from argv[0], the module's name is unknown",
        argv0);
  return has_module ? module : from_argv0;
}

namespace {

// Whether an interpreter's launch-data value is just its bare name (with or
// without ".exe"), left to the system's search rather than looked up.
bool IsBareName(const std::wstring& value, const wchar_t* name) {
  return StripExeSuffix(value) == name;
}

}  // namespace

BinaryLauncherBase::BinaryLauncherBase(const LaunchInfo& info,
                                       const std::wstring& executable,
                                       int argc, wchar_t* argv[],
                                       const std::vector<RunfilesPath>& wanted)
    : launch_info(info),
      executable_path_(executable),
      base_path_(StripExeSuffix(executable_path_)),
      runfiles_(executable_path_) {
  const std::wstring& workspace_name = LookupLaunchInfo("workspace_name");
  const bool symlink_runfiles_enabled =
      LookupLaunchInfo("symlink_runfiles_enabled") == L"1";
  launcher_arguments.reserve(argc);
  for (int i = 0; i < argc; ++i) launcher_arguments.emplace_back(argv[i]);
  runfiles_.Load(workspace_name, symlink_runfiles_enabled, wanted);
}

BinaryLauncherBase::~BinaryLauncherBase() {}

ExitCode BinaryLauncherBase::Launch() {
  ChildCommand command;
  if (!BuildCommand(&command)) return 0;
  runfiles_.ReleaseManifest();
  const ExitCode exit_code = RunCommand(command);
  // A console close that came while the child ran has waited for the
  // launcher's clean-up after it, which is done now.
  SignalCleanupAfterChildDone();
  return exit_code;
}

ExitCode BinaryLauncherBase::RunCommand(const ChildCommand& command) {
  return RunChild(command);
}

void BinaryLauncherBase::WantPath(const LaunchInfo& launch_info,
                                  const char* key, bool has_workspace_name,
                                  std::vector<RunfilesPath>* wanted) {
  const LaunchInfo::const_iterator it = launch_info.find(key);
  if (it != launch_info.end()) {
    wanted->push_back({it->second, has_workspace_name});
  }
}

void BinaryLauncherBase::WantInterpreter(const LaunchInfo& launch_info,
                                         const char* key, const wchar_t* name,
                                         std::vector<RunfilesPath>* wanted) {
  const LaunchInfo::const_iterator it = launch_info.find(key);
  if (it != launch_info.end() && !IsBareName(it->second, name)) {
    wanted->push_back({it->second, /*has_workspace_name=*/true});
  }
}

void BinaryLauncherBase::StartCommand(std::wstring executable,
                                      ChildCommand* command) const {
  command->executable = std::move(executable);
  runfiles_.AddChildEnvironment(&command->environment);
}

const std::wstring& BinaryLauncherBase::LookupLaunchInfo(
    const char* key) const {
  LaunchInfo::const_iterator it = launch_info.find(key);
  if (it == launch_info.end()) {
    ReportErrorAndExit("Cannot find key \"%hs\" from launch data.\n", key);
  }
  return it->second;
}

const std::vector<std::wstring>& BinaryLauncherBase::GetLauncherArguments()
    const {
  return launcher_arguments;
}

std::wstring BinaryLauncherBase::GetProgramPath() const {
  // The long name is looked up for the file itself: a launcher started
  // without ".exe" has no file under the name it was started by.
  return StripExeSuffix(ToLongWindowsPath(executable_path_));
}

bool BinaryLauncherBase::FindInterpreter(const char* key,
                                         const wchar_t* name,
                                         ChildCommand* command) const {
  const std::wstring& configured = LookupLaunchInfo(key);
  const bool bare_name = IsBareName(configured, name);
  std::wstring interpreter =
      bare_name ? configured
                : runfiles_.Rlocation(configured, /*has_workspace_name=*/true);
  const std::wstring fallback = std::wstring(name) + L".exe";
  if (IsExistingFile(interpreter.c_str())) {
    Trace("interpreter: %s (from %hs)", interpreter.c_str(), key);
    StartCommand(std::move(interpreter), command);
    return true;
  }
  if (bare_name) {
    Trace("interpreter: %s, left to the system's search (%hs gives the "
          "bare name)",
          fallback.c_str(), key);
  } else {
    // The fallback stays (a build may rely on it), but never in silence:
    // what runs is not what was configured.
    const bool absolute = trune_util::PathIsAbsolute(configured);
    const std::wstring origin =
        absolute ? std::wstring() : EchoText(runfiles_.Origin());
    const std::wstring missing = FormatMessageText(
        "%hs names %s, which is missing (%hs%s)", key,
        EchoText(interpreter).c_str(),
        absolute ? "as the launch data gives it" : "looked up in ",
        origin.c_str());
    ReportWarning("%s: the bare name %s runs instead, as the system's search "
                  "finds it",
                  missing.c_str(), fallback.c_str());
    command->start_failure_note = FormatMessageText(
        "The configured interpreter is missing: %s", missing.c_str());
  }
  StartCommand(fallback, command);
  return false;
}

}  // namespace launcher
}  // namespace kelvo
