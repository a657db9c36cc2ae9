// What ties a child to the launcher while the launcher waits for it: a job
// object that ends the child with the launcher, and a console-control handler
// that leaves Ctrl-C and Ctrl-Break to the child and holds a console close,
// logoff or shutdown back until the child and the launcher's clean-up after
// it are done. The pieces that RunChild (child_process.h) puts together,
// declared apart for their tests; implemented in child_process.cc.
#ifndef KELVO_LAUNCHER_CHILD_LIFETIME_H_
#define KELVO_LAUNCHER_CHILD_LIFETIME_H_

#include <cstddef>

#include "launcher/child_process.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

// How long a console close, logoff or shutdown waits, after the child has
// ended, for the launcher's clean-up (SignalCleanupAfterChildDone).
constexpr DWORD kCleanupAfterChildWaitMs = 1000;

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
LifetimeJob ChooseLifetimeJob(bool in_job, DWORD limit_flags);

// Starts a child suspended, with the console and standard streams it should
// have, and gives its process and thread in `info`; false, with the system's
// error as the last error, when it cannot start. A launcher with a console
// (with or without a window) shares it with the child, so that the child
// gets the caller's Ctrl-C, and the system gives the child copies of the
// launcher's standard handles: nothing is inherited. A launcher without any
// console starts the child with CREATE_NO_WINDOW, so that no window pops up
// for the child's own console. Where the child's streams are named (that
// case, and kNullDevice), it inherits inheritable copies of exactly those
// handles and no other, and the launcher closes its copies once the child
// has started, so that a reader of a pipe sees its end with the child's.
bool StartChildSuspended(const wchar_t* application, wchar_t* command_line,
                         ChildStreams streams, PROCESS_INFORMATION* info);

// Hands `streams` (input, output, error) to a child through `info`, which
// is to inherit exactly the `count` handles at `inherited` through
// `attributes` (a list made for one attribute; none when `count` is 0).
// Both or neither: false, with the system's error and `info` untouched, when
// the list refuses them.
bool HandOverStreams(const HANDLE streams[3], HANDLE* inherited, size_t count,
                     LPPROC_THREAD_ATTRIBUTE_LIST attributes,
                     STARTUPINFOEXW* info);

// The exit code of a console program that Ctrl-C or Ctrl-Break ends.
constexpr DWORD kInterruptedExitCode = STATUS_CONTROL_C_EXIT;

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
  void Watch(HANDLE process);

  // Called right before the suspended child is resumed. True when a Ctrl-C
  // or Ctrl-Break came since this scope began, which the child could not
  // see: it is then ended with kInterruptedExitCode, as the interrupt would
  // have ended it, and is not to be resumed. From this call on, interrupts
  // are the child's.
  bool EndChildIfInterrupted(HANDLE process);
};

// The console-control handler that ChildControlScope installs. Called
// directly by tests too: a console close cannot be sent under the test
// platform.
BOOL WINAPI OnConsoleControl(DWORD event);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_CHILD_LIFETIME_H_
