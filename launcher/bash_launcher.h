// The launcher kind for Bash programs.
#ifndef KELVO_LAUNCHER_BASH_LAUNCHER_H_
#define KELVO_LAUNCHER_BASH_LAUNCHER_H_

#include <string>
#include <vector>

#include "launcher/launcher.h"

namespace kelvo {
namespace launcher {

// One word of a shell command, taken literally by a POSIX shell: between
// single quotes, with each single quote in it written as '\''.
std::wstring QuoteShellWord(const std::wstring& word);

class BashBinaryLauncher : public BinaryLauncherBase {
 public:
  BashBinaryLauncher(const LaunchInfo& launch_info,
                     const std::wstring& executable_path, int argc,
                     wchar_t* argv[])
      : BinaryLauncherBase(launch_info, executable_path, argc, argv,
                           WantedRunfilesPaths(launch_info)) {}
  // Every runfiles path that BuildCommand may look up, from the launch data
  // alone.
  static std::vector<RunfilesPath> WantedRunfilesPaths(
      const LaunchInfo& launch_info);
  bool BuildCommand(ChildCommand* command) override;
};

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_BASH_LAUNCHER_H_
