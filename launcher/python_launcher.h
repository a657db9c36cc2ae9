// The launcher kind for Python programs.
#ifndef KELVO_LAUNCHER_PYTHON_LAUNCHER_H_
#define KELVO_LAUNCHER_PYTHON_LAUNCHER_H_

#include <string>
#include <vector>

#include "launcher/launcher.h"

namespace kelvo {
namespace launcher {

class PythonBinaryLauncher : public BinaryLauncherBase {
 public:
  PythonBinaryLauncher(const LaunchInfo& launch_info,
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

#endif  // KELVO_LAUNCHER_PYTHON_LAUNCHER_H_
