// The launcher kind for Python programs.
#ifndef KELVO_LAUNCHER_PYTHON_LAUNCHER_H_
#define KELVO_LAUNCHER_PYTHON_LAUNCHER_H_

#include "launcher/launcher.h"

namespace kelvo {
namespace launcher {

class PythonBinaryLauncher : public BinaryLauncherBase {
 public:
  using BinaryLauncherBase::BinaryLauncherBase;
  bool BuildCommand(ChildCommand* command) override;
};

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_PYTHON_LAUNCHER_H_
