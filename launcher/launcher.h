// BinaryLauncherBase: what every launcher kind needs before and for running
// its program: launch data, runfiles (manifest or directory), Rlocation and
// the child process.
#ifndef KELVO_LAUNCHER_LAUNCHER_H_
#define KELVO_LAUNCHER_LAUNCHER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/data_parser.h"

namespace kelvo {
namespace launcher {

typedef uint32_t ExitCode;
typedef std::unordered_map<std::wstring, std::wstring> ManifestFileMap;

// The longest command line that CreateProcessW takes: its limit of 32767
// characters counts the terminating NUL. A longer one is cut short (Wine) or
// refused with an unhelpful error (Windows).
constexpr size_t kMaxCommandLineLength = 32766;

class BinaryLauncherBase {
 public:
  BinaryLauncherBase(const LaunchInfo& launch_info, int argc, wchar_t* argv[]);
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
  // argv[0] with ".exe" ensured, ".runfiles" appended, slashes as backslashes.
  std::wstring GetLauncherRunfilesDir() const;
  // The real path of a runfiles path; ends the process when manifest mode
  // has no entry for it.
  std::wstring Rlocation(std::wstring path,
                         bool has_workspace_name = false) const;
  // Runs the executable with the (already escaped) arguments and gives its
  // exit code, or prints the command for "--print_launcher_command".
  ExitCode RunChildProcess(const std::wstring& executable,
                           const std::vector<std::wstring>& arguments,
                           bool no_window = false) const;

 private:
  const LaunchInfo& launch_info;
  std::wstring manifest_file;
  std::wstring runfiles_dir;
  std::vector<std::wstring> launcher_arguments;
  std::wstring workspace_name;
  ManifestFileMap manifest_map;
  bool symlink_runfiles_enabled;
};

// Finds the runfiles manifest for a launcher started as `argv0`.
bool LocateManifestFile(const wchar_t* argv0, std::wstring* manifest_file);
// The absolute, normalized, lower-cased runfiles directory.
std::wstring GetRunfilesDir(const wchar_t* argv0);
// Loads the manifest; ends the process when it is unreadable or malformed.
void LoadManifestFile(ManifestFileMap* manifest_map,
                      const std::wstring& manifest_path);
// Parses the bytes of a whole manifest file into `manifest_map` (the first
// line of a logical path wins). On an empty line or one without a space it
// gives false and that line in `bad_line`; earlier lines stay in the map.
bool ParseManifest(const char* data, size_t size, ManifestFileMap* manifest_map,
                   std::wstring* bad_line);
// Joins executable and arguments into `buffer` (kMaxCommandLineLength + 1
// characters); ends the process when the command line is too long.
void BuildCommandLine(const std::wstring& executable,
                      const std::vector<std::wstring>& arguments,
                      wchar_t* buffer);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_LAUNCHER_H_
