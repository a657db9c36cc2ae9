// The one place that runs what a launcher built (child_command.h): RunChild
// sets the child's variables, starts the child (child_start.h), ties it to
// the launcher (child_lifetime.h) and gives its exit code.
#ifndef KELVO_LAUNCHER_CHILD_PROCESS_H_
#define KELVO_LAUNCHER_CHILD_PROCESS_H_

#include <string>
#include <vector>

#include "launcher/child_command.h"

namespace kelvo {
namespace launcher {

// ---- Both end the process when the command line is too long (the child
// must not start with a part of it) ----

// Sets the command's variables, then runs it and gives its exit code, or
// prints the command when an argument is "--print_launcher_command". The
// child lives no longer than the launcher, and Ctrl-C is left to it (see
// child_lifetime.h). Ends the process when the command line is too long;
// reports a child that cannot start and gives the system's error.
ExitCode RunChild(const ChildCommand& command);

// Joins executable and arguments into `buffer` (kMaxCommandLineLength + 1
// characters); ends the process when the command line is too long.
void BuildCommandLine(const std::wstring& executable,
                      const std::vector<std::wstring>& arguments,
                      wchar_t* buffer);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_CHILD_PROCESS_H_
