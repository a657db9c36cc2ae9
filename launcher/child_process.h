// What a launcher runs, as a plain value, and the one place that runs it:
// each launcher kind builds its ChildCommand with every path looked up, and
// RunChild starts the child, ties it to the launcher and gives its exit code.
#ifndef KELVO_LAUNCHER_CHILD_PROCESS_H_
#define KELVO_LAUNCHER_CHILD_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/util/environment.h"

namespace kelvo {
namespace launcher {

typedef uint32_t ExitCode;

// The longest command line that CreateProcessW takes: its limit of 32767
// characters counts the terminating NUL. A longer one is cut short (Wine) or
// refused with an unhelpful error (Windows).
constexpr size_t kMaxCommandLineLength = 32766;

// Where a child's standard streams go.
enum class ChildStreams {
  // The launcher's own: its console, or the pipes and files it was given.
  kLaunchers,
  // The null device, in and out: for a tool whose listing is no part of the
  // program's output.
  kNullDevice,
};

struct ChildCommand {
  std::wstring executable;
  // Each in its final form on the command line (already escaped).
  std::vector<std::wstring> arguments;
  // Variables, set in this order in the launcher's own
  // environment before the child starts: the child inherits them, and so
  // does every later child.
  std::vector<EnvironmentVariable> environment;
  ChildStreams streams = ChildStreams::kLaunchers;
  // Said after the reason when the command cannot start: why it is not the
  // one configured.
  std::wstring start_failure_note;
};

// Sets the command's variables, then runs it and gives its exit code, or
// prints the command when an argument is "--print_launcher_command". The
// child lives no longer than the launcher, and Ctrl-C is left to it (see
// child_lifetime.h). Ends the process when the command line is too long;
// reports a child that cannot start and gives the system's error.
ExitCode RunChild(const ChildCommand& command);

// The launcher's clean-up after its program's child is done: a console close
// that waits for it may let the launcher end now.
void SignalCleanupAfterChildDone();

// Joins executable and arguments into `buffer` (kMaxCommandLineLength + 1
// characters); ends the process when the command line is too long.
void BuildCommandLine(const std::wstring& executable,
                      const std::vector<std::wstring>& arguments,
                      wchar_t* buffer);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_CHILD_PROCESS_H_
