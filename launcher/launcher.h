// BinaryLauncherBase: what every launcher kind needs before and for running
// its program: launch data, runfiles (manifest or directory), Rlocation and
// the child process.
#ifndef KELVO_LAUNCHER_LAUNCHER_H_
#define KELVO_LAUNCHER_LAUNCHER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "launcher/child_lifetime.h"
#include "launcher/data_parser.h"
#include "launcher/runfiles_manifest.h"

namespace kelvo {
namespace launcher {

typedef uint32_t ExitCode;

// The longest command line that CreateProcessW takes: its limit of 32767
// characters counts the terminating NUL. A longer one is cut short (Wine) or
// refused with an unhelpful error (Windows).
constexpr size_t kMaxCommandLineLength = 32766;

// The path of the launcher's own executable: argv[0] as the process got it,
// with ".exe" ensured, when that names an existing file as seen from the
// current directory (or a share, which is refused later); otherwise the
// module's file name. The one place that decides how the launcher finds
// itself; everything else derives from what it gives.
std::wstring LauncherExecutablePath(const wchar_t* argv0);

class BinaryLauncherBase {
 public:
  // `executable_path` is what LauncherExecutablePath gave for argv[0].
  BinaryLauncherBase(const LaunchInfo& launch_info,
                     std::wstring executable_path, int argc,
                     wchar_t* argv[]);
  virtual ~BinaryLauncherBase();
  BinaryLauncherBase(const BinaryLauncherBase&) = delete;
  BinaryLauncherBase& operator=(const BinaryLauncherBase&) = delete;

  // Runs the program and gives the exit code for the process.
  virtual ExitCode Launch() = 0;

 protected:
  // The value of a launch-data key; ends the process when it is missing.
  std::wstring LookupLaunchInfo(const std::string& key) const;
  // argv[0] exactly as received, then the further arguments.
  const std::vector<std::wstring>& GetLauncherArguments() const;
  // The launcher's own executable (see LauncherExecutablePath).
  const std::wstring& GetExecutablePath() const { return executable_path; }
  // The executable path without ".exe": the stem of the files that belong
  // beside the launcher (the deploy jar, the classpath jar and its manifest).
  const std::wstring& GetBasePath() const { return base_path; }
  // The executable path with ".runfiles" appended, slashes as backslashes.
  std::wstring GetLauncherRunfilesDir() const;
  // The program that an interpreter runs: the long form of the executable
  // path, without ".exe".
  std::wstring GetProgramPath() const;
  // The interpreter that launch-data key `key` names: its runfiles location,
  // unless the value is just `name` (with or without ".exe"). When no file
  // is there, `name` with ".exe", left to the system's search, and
  // `*is_file` false.
  std::wstring FindInterpreter(const std::string& key, const wchar_t* name,
                               bool* is_file) const;
  // The real path of a runfiles path; ends the process when manifest mode
  // has no entry for it.
  std::wstring Rlocation(std::wstring path,
                         bool has_workspace_name = false) const;
  // Runs the executable with the (already escaped) arguments and gives its
  // exit code, or prints the command for "--print_launcher_command". The
  // child lives no longer than the launcher, and Ctrl-C is left to it (see
  // child_lifetime.h). Every path is looked up before the first child
  // starts, and the manifest's memory is given back then: the launcher only
  // waits from there on, often for minutes, and under Wine a process that
  // holds a big manifest also starts its child slower.
  ExitCode RunChildProcess(
      const std::wstring& executable,
      const std::vector<std::wstring>& arguments,
      ChildStreams streams = ChildStreams::kLaunchers);

 private:
  const LaunchInfo& launch_info;
  const std::wstring executable_path;
  const std::wstring base_path;
  std::wstring manifest_file;
  std::wstring runfiles_dir;
  std::vector<std::wstring> launcher_arguments;
  std::wstring workspace_name;
  RunfilesManifest manifest_map;
  // Whether paths resolve through the manifest (it has entries), kept when
  // the manifest's memory is given back: a lookup after that fails loudly
  // instead of turning to the runfiles directory.
  bool manifest_mode = false;
  bool symlink_runfiles_enabled;
};

// Finds the runfiles manifest for the launcher at `executable_path`.
bool LocateManifestFile(const std::wstring& executable_path,
                        std::wstring* manifest_file);
// The absolute, normalized, lower-cased runfiles directory.
std::wstring GetRunfilesDir(const std::wstring& executable_path);
// `path` as it is when absolute, else taken from the current directory.
std::wstring FromCurrentDirectory(const std::wstring& path);
// The normalized, lower-cased form of `path`; ends the run with the message
// `failure` when the path has no such form.
std::wstring NormalizedPathOrExit(const std::wstring& path,
                                  const wchar_t* failure);
// Joins executable and arguments into `buffer` (kMaxCommandLineLength + 1
// characters); ends the process when the command line is too long.
void BuildCommandLine(const std::wstring& executable,
                      const std::vector<std::wstring>& arguments,
                      wchar_t* buffer);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_LAUNCHER_H_
