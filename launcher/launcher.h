// BinaryLauncherBase: what every launcher kind shares: the launch data, its
// arguments, its own paths and its runfiles, and the launch itself: build
// the program's command, then run it.
#ifndef KELVO_LAUNCHER_LAUNCHER_H_
#define KELVO_LAUNCHER_LAUNCHER_H_

#include <memory>
#include <string>
#include <vector>

#include "launcher/child_process.h"
#include "launcher/data_parser.h"
#include "launcher/launch_data_format.h"
#include "launcher/runfiles.h"

namespace kelvo {
namespace launcher {

// The path of the launcher's own executable: argv[0] as the process got it,
// with ".exe" ensured, when that names an existing file as seen from the
// current directory (or a share, which is refused later); otherwise the
// module's file name. The one place that decides how the launcher finds
// itself; everything else derives from what it gives.
std::wstring LauncherExecutablePath(const wchar_t* argv0);

class BinaryLauncherBase {
 public:
  // `executable_path` is what LauncherExecutablePath gave for argv[0].
  // `wanted` holds every runfiles path that the kind may look up, named
  // from the launch data alone by a static function of the kind, before the
  // manifest is read: only their entries are kept.
  BinaryLauncherBase(const LaunchInfo& launch_info,
                     const std::wstring& executable_path, int argc,
                     wchar_t* argv[], const std::vector<RunfilesPath>& wanted);
  virtual ~BinaryLauncherBase();
  BinaryLauncherBase(const BinaryLauncherBase&) = delete;
  BinaryLauncherBase& operator=(const BinaryLauncherBase&) = delete;

  // Runs the program and gives the exit code for the process. Every path is
  // looked up while the command is built, before the first child starts,
  // and the manifest's memory is given back then: the launcher only waits
  // from there on, often for minutes, and under Wine a process that holds a
  // big manifest also starts its child slower.
  ExitCode Launch();

  // The program's command, every path in it (and in the steps that run
  // before it) looked up. False when there is nothing to run: the launcher
  // has answered a request itself. Public for the tests of the commands.
  virtual bool BuildCommand(ChildCommand* command) = 0;

 protected:
  // For the kinds' lists of wanted paths: adds the path that launch-data
  // key `key` names, unless the key is missing; naming reports nothing.
  static void WantPath(const LaunchInfo& launch_info, const char* key,
                       bool has_workspace_name,
                       std::vector<RunfilesPath>* wanted);
  // The same for the interpreter that FindInterpreter looks up.
  static void WantInterpreter(const LaunchInfo& launch_info, const char* key,
                              const wchar_t* name,
                              std::vector<RunfilesPath>* wanted);

  // Runs what BuildCommand built; the runfiles are not to be used here.
  virtual ExitCode RunCommand(const ChildCommand& command);

  // Makes a fresh `command` one for `executable` that hands the runfiles
  // variables on.
  void StartCommand(std::wstring executable, ChildCommand* command) const;
  // argv[0] exactly as received, then the further arguments.
  const std::vector<std::wstring>& GetLauncherArguments() const;
  // The launcher's own executable (see LauncherExecutablePath).
  const std::wstring& GetExecutablePath() const { return executable_path_; }
  // The executable path without ".exe": the stem of the files that belong
  // beside the launcher (the deploy jar, the classpath jar and its manifest).
  const std::wstring& GetBasePath() const { return base_path_; }
  const Runfiles& GetRunfiles() const { return runfiles_; }

  // ---- Ending the process (ReportErrorAndExit) when the launch data or a
  // path cannot serve: the launcher's design relies on it, so the names stay
  // as they are known ----

  // The value of a launch-data key; ends the process when it is missing.
  const std::wstring& LookupLaunchInfo(const char* key) const;
  // The program that an interpreter runs: the long form of the executable
  // path, without ".exe".
  std::wstring GetProgramPath() const;
  // Starts `command` (StartCommand) for the interpreter that launch-data key
  // `key` names: its runfiles location (Rlocation), unless the value is just
  // `name` (with or without ".exe"). True when that file is there (it is
  // then command->executable); otherwise the command runs `name` with
  // ".exe", left to the system's search, and a configured path that is
  // missing is reported as a warning and in the command's start failure.
  bool FindInterpreter(const char* key, const wchar_t* name,
                       ChildCommand* command) const;

 private:
  // The fields that the design names keep their names; the others end in
  // "_", as private members do throughout.
  const LaunchInfo& launch_info;
  const std::wstring executable_path_;
  const std::wstring base_path_;
  std::vector<std::wstring> launcher_arguments;
  Runfiles runfiles_;
};

// The launcher of each kind of the table (KELVO_LAUNCHER_KINDS), as the
// entry makes it: MakePythonLauncher, MakeBashLauncher, MakeJavaLauncher,
// each defined in its kind's source file.
#define KELVO_DECLARE_MAKE_LAUNCHER(value)                   \
  std::unique_ptr<BinaryLauncherBase> Make##value##Launcher( \
      const LaunchInfo& launch_info,                         \
      const std::wstring& executable_path, int argc, wchar_t* argv[]);
KELVO_LAUNCHER_KINDS(KELVO_DECLARE_MAKE_LAUNCHER)
#undef KELVO_DECLARE_MAKE_LAUNCHER

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_LAUNCHER_H_
