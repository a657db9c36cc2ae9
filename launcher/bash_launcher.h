// The launcher kind for Bash programs.
#ifndef KELVO_LAUNCHER_BASH_LAUNCHER_H_
#define KELVO_LAUNCHER_BASH_LAUNCHER_H_

#include <string>

#include "launcher/launcher.h"

namespace kelvo {
namespace launcher {

// One word of a shell command, taken literally by a POSIX shell: between
// single quotes, with each single quote in it written as '\''.
std::wstring QuoteShellWord(const std::wstring& word);

class BashBinaryLauncher : public BinaryLauncherBase {
 public:
  using BinaryLauncherBase::BinaryLauncherBase;
  bool BuildCommand(ChildCommand* command) override;
};

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_BASH_LAUNCHER_H_
