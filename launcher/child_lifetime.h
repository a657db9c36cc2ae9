// What ties a child to the launcher while the launcher waits for it: a job
// object that ends the child with the launcher, and a console-control handler
// that leaves Ctrl-C and Ctrl-Break to the child and holds a console close,
// logoff or shutdown back until the child and the launcher's clean-up after
// it are done. The pieces that RunChild (child_process.h) puts together,
// declared apart for their tests. Handles are HANDLE values (pointers) and
// codes DWORD values, so that windows.h stays out of this header and of the
// launcher base that signals its clean-up.
#ifndef KELVO_LAUNCHER_CHILD_LIFETIME_H_
#define KELVO_LAUNCHER_CHILD_LIFETIME_H_

#include <cstdint>

#include "src/main/cpp/util/scoped_handle.h"

namespace kelvo {
namespace launcher {

// How long a console close, logoff or shutdown waits, after the child has
// ended, for the launcher's clean-up (SignalCleanupAfterChildDone).
constexpr uint32_t kCleanupAfterChildWaitMs = 1000;

// Makes a job object whose processes are killed when its last handle closes
// (the launcher's, however the launcher ends) and whose processes start
// their own children outside of it. The handle is not inheritable. False,
// and `job` empty, when the system refuses, or when the launcher's own job
// is to keep the child's children (ChooseLifetimeJob).
bool CreateLifetimeJob(trune_util::AutoHandle* job);

// Whether the child gets a lifetime job, by what the launcher's own job
// allows.
enum class LifetimeJob {
  // Its children leave it silently, and with it every enclosing job that
  // lets them go, up to the first that does not.
  kWithSilentBreakaway,
  // None: the child and its children stay where the caller put them.
  kNone,
};

// `in_job`: the launcher runs inside a job whose limits could be read, and
// are `limit_flags` (JOBOBJECT_BASIC_LIMIT_INFORMATION's LimitFlags).
LifetimeJob ChooseLifetimeJob(bool in_job, uint32_t limit_flags);

// The exit code of a console program that Ctrl-C or Ctrl-Break ends
// (STATUS_CONTROL_C_EXIT).
constexpr uint32_t kInterruptedExitCode = 0xC000013A;

// From its construction until it goes, the launcher runs a child: Ctrl-C and
// Ctrl-Break are left to the child, and a console close waits for the child
// given to Watch. One at a time; the launcher runs its children one after
// the other.
class ChildControlScope {
 public:
  ChildControlScope();
  ~ChildControlScope();
  ChildControlScope(const ChildControlScope&) = delete;
  ChildControlScope& operator=(const ChildControlScope&) = delete;

  // The child's process handle, which must stay open while this scope lives.
  void Watch(void* process);

  // Called right before the suspended child is resumed. True when a Ctrl-C
  // or Ctrl-Break came since this scope began, which the child could not
  // see: it is then ended with kInterruptedExitCode, as the interrupt would
  // have ended it, and is not to be resumed. From this call on, interrupts
  // are the child's.
  bool EndChildIfInterrupted(void* process);
};

// What the console-control handler that ChildControlScope installs does
// with a CTRL_..._EVENT: true when the launcher handled it. Called directly
// by tests too: a console close cannot be sent under the test platform.
bool OnConsoleControl(unsigned long event);

// The launcher's clean-up after its program's child is done: a console close
// that waits for it may let the launcher end now.
void SignalCleanupAfterChildDone();

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_CHILD_LIFETIME_H_
