// The job object and the console-control handler around a running child.
#include "launcher/child_lifetime.h"

namespace kelvo {
namespace launcher {

namespace {

// Process-wide, as the handler is: the system calls it on a thread of its
// own, at any time.
SRWLOCK state_lock = SRWLOCK_INIT;
// Between the construction and the end of a ChildControlScope.
bool child_running = false;
// The child given to Watch; owned by the scope's owner.
HANDLE watched_child = nullptr;
// Set when the clean-up after the child is done. It lives as long as the
// process: a close handler may wait on it until the process ends.
HANDLE cleanup_done = nullptr;
// Touched by the launcher's main thread only. The handler stays installed
// once it is: some systems call handlers with the handler list locked, so
// removing it while a close handler waits would block the launcher.
bool handler_installed = false;

class StateLock {
 public:
  StateLock() { AcquireSRWLockExclusive(&state_lock); }
  ~StateLock() { ReleaseSRWLockExclusive(&state_lock); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
};

// The system ends the launcher as soon as a close, logoff or shutdown
// handler returns, and the job would then kill the child in the middle of
// its own clean-up; the system's own time limit still bounds the wait.
void WaitForChildAndCleanup() {
  trune_util::AutoHandle child;
  HANDLE done = nullptr;
  {
    StateLock lock;
    // A copy of our own: the launcher closes its handle once the child has
    // ended, which may be while this thread still waits.
    if (watched_child != nullptr) {
      DuplicateHandle(GetCurrentProcess(), watched_child, GetCurrentProcess(),
                      child.Receive(), SYNCHRONIZE, FALSE, 0);
    }
    done = cleanup_done;
  }
  if (child.IsValid()) WaitForSingleObject(child.Get(), INFINITE);
  if (done != nullptr) WaitForSingleObject(done, kCleanupAfterChildWaitMs);
}

}  // namespace

bool CreateLifetimeJob(trune_util::AutoHandle* job) {
  // No security attributes: the handle is not inheritable.
  job->Reset(CreateJobObjectW(nullptr, nullptr));
  if (!job->IsValid()) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  if (SetInformationJobObject(job->Get(), JobObjectExtendedLimitInformation,
                              &limits, sizeof(limits))) {
    return true;
  }
  job->Reset(INVALID_HANDLE_VALUE);
  return false;
}

DWORD PrepareChildConsole(STARTUPINFOW* startup_info) {
  // GetConsoleWindow cannot tell: it is null for a console without a window
  // too.
  if (GetConsoleCP() != 0) return 0;
  // Still not inherited: the system gives a console child copies of the
  // standard handles that its start-up information names.
  startup_info->dwFlags |= STARTF_USESTDHANDLES;
  startup_info->hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup_info->hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup_info->hStdError = GetStdHandle(STD_ERROR_HANDLE);
  return CREATE_NO_WINDOW;
}

ChildControlScope::ChildControlScope() {
  {
    StateLock lock;
    child_running = true;
    watched_child = nullptr;
    if (cleanup_done == nullptr) {
      cleanup_done = CreateEventW(nullptr, /*bManualReset=*/TRUE,
                                  /*bInitialState=*/FALSE, nullptr);
    } else {
      ResetEvent(cleanup_done);
    }
  }
  // Outside the lock: the handler takes it while the system may hold the
  // handler list's lock. A handler function, never the "ignore Ctrl-C" flag
  // of SetConsoleCtrlHandler(NULL, TRUE), which the child would inherit.
  if (!handler_installed) {
    handler_installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
  }
}

ChildControlScope::~ChildControlScope() {
  StateLock lock;
  child_running = false;
  watched_child = nullptr;
}

void ChildControlScope::Watch(HANDLE process) {
  StateLock lock;
  watched_child = process;
}

void SignalCleanupAfterChildDone() {
  StateLock lock;
  if (cleanup_done != nullptr) SetEvent(cleanup_done);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: {
      // Every process on the console gets the event: the child decides, and
      // the launcher waits for it and exits with its code.
      StateLock lock;
      return child_running ? TRUE : FALSE;
    }
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // TRUE: where the system lets a process live on after the event (a
      // logoff seen by a service's processes), the launcher goes on waiting
      // and exits with the child's code as usual.
      WaitForChildAndCleanup();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace launcher
}  // namespace kelvo
