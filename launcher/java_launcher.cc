// (to be written)
#include "launcher/java_launcher.h"

#include "launcher/util/launcher_util.h"

namespace kelvo {
namespace launcher {

ExitCode JavaBinaryLauncher::Launch() {
  ReportError(L"The Java launcher is not available in this build.");
  return 1;
}

}  // namespace launcher
}  // namespace kelvo
