// The child's lifetime: the job object that ends it with the launcher, and
// the console-control handler's state machine while the launcher waits.
#include "launcher/child_lifetime.h"

#include "launcher/util/trace.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

namespace {

// Process-wide, as the handler is: the system calls it on a thread of its
// own, at any time.
SRWLOCK state_lock = SRWLOCK_INIT;
// Between the construction and the end of a ChildControlScope.
bool child_running = false;
// In that time: the child may run (EndChildIfInterrupted), and a Ctrl-C or
// Ctrl-Break came before it could.
bool child_resumed = false;
bool interrupted_before_resume = false;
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

// The handler as the system calls it.
BOOL WINAPI ConsoleControlHandler(DWORD event) {
  return OnConsoleControl(event) ? TRUE : FALSE;
}

}  // namespace

static_assert(kInterruptedExitCode == STATUS_CONTROL_C_EXIT,
              "the exit code of a program that Ctrl-C ends");

LifetimeJob ChooseLifetimeJob(bool in_job, uint32_t limit_flags) {
  // Nothing to keep outside a job, or in one that lets every child go: the
  // launcher's own child starts outside of it already, and its children
  // would too.
  if (!in_job || (limit_flags & JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK)) {
    return LifetimeJob::kWithSilentBreakaway;
  }
  // A job that lets a process leave on request (a build or test supervisor
  // that lets chosen children go) would lose every grandchild to the silent
  // breakaway, with its time limit, kill and "job is empty" notice, though
  // none asked to leave. A lifetime job without that breakaway would keep
  // them, but kill them whenever the launcher ends, also after a normal
  // exit: a program's background server would go with it. Without a lifetime
  // job the child and its children stay in the caller's job, where its
  // supervisor put the launcher, and that job ends what the launcher leaves
  // behind.
  if (limit_flags & JOB_OBJECT_LIMIT_BREAKAWAY_OK) return LifetimeJob::kNone;
  // No breakaway at all: the grandchildren's silent breakaway stops at the
  // caller's job, which keeps them.
  return LifetimeJob::kWithSilentBreakaway;
}

bool CreateLifetimeJob(trune_util::AutoHandle* job) {
  // A null job: the launcher's own, the innermost when jobs nest. Outside
  // any job the query fails or gives no limits (the test platform gives
  // none inside a job too): either way the lifetime job is made.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  const bool in_job =
      QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation,
                                &limits, sizeof(limits), nullptr) != 0;
  if (ChooseLifetimeJob(in_job, limits.BasicLimitInformation.LimitFlags) ==
      LifetimeJob::kNone) {
    Trace("job: none: the launcher's own job lets processes leave on "
          "request, so the child and its children stay in it");
    return false;
  }
  // No security attributes: the handle is not inheritable.
  job->Reset(CreateJobObjectW(nullptr, nullptr));
  if (!job->IsValid()) return false;
  limits = {};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  if (SetInformationJobObject(job->Get(), JobObjectExtendedLimitInformation,
                              &limits, sizeof(limits))) {
    return true;
  }
  job->Reset(INVALID_HANDLE_VALUE);
  Trace("job: none: the system refused the lifetime job");
  return false;
}

ChildControlScope::ChildControlScope() {
  {
    StateLock lock;
    child_running = true;
    child_resumed = false;
    interrupted_before_resume = false;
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
    handler_installed = SetConsoleCtrlHandler(ConsoleControlHandler, TRUE) != 0;
  }
}

ChildControlScope::~ChildControlScope() {
  StateLock lock;
  child_running = false;
  watched_child = nullptr;
}

void ChildControlScope::Watch(void* process) {
  StateLock lock;
  watched_child = process;
}

bool ChildControlScope::EndChildIfInterrupted(void* process) {
  {
    StateLock lock;
    child_resumed = true;
    if (!interrupted_before_resume) return false;
  }
  TerminateProcess(process, kInterruptedExitCode);
  return true;
}

void SignalCleanupAfterChildDone() {
  StateLock lock;
  if (cleanup_done != nullptr) SetEvent(cleanup_done);
}

bool OnConsoleControl(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: {
      // Every process on the console gets the event: the child decides, and
      // the launcher waits for it and exits with its code. A child that has
      // not run yet is not on the console's list and misses it: the launcher
      // ends it before it runs. One that has just been resumed can still
      // miss it until it has attached to the console, which the launcher
      // cannot see.
      StateLock lock;
      if (child_running && !child_resumed) interrupted_before_resume = true;
      return child_running;
    }
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Handled: where the system lets a process live on after the event (a
      // logoff seen by a service's processes), the launcher goes on waiting
      // and exits with the child's code as usual.
      WaitForChildAndCleanup();
      return true;
    default:
      return false;
  }
}

}  // namespace launcher
}  // namespace kelvo
