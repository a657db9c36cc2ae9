// What a launcher runs, as a plain value: each launcher kind builds its
// ChildCommand with every path looked up, and RunChild (child_process.h)
// runs it.
#ifndef KELVO_LAUNCHER_CHILD_COMMAND_H_
#define KELVO_LAUNCHER_CHILD_COMMAND_H_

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

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_CHILD_COMMAND_H_
