// The job object and the console-control handler around a running child.
#include "launcher/child_lifetime.h"

#include <cstddef>
#include <memory>

#include "launcher/util/trace.h"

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

}  // namespace

LifetimeJob ChooseLifetimeJob(bool in_job, DWORD limit_flags) {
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
  // exit: a program's background server would go with it. No lifetime job
  // keeps them in the caller's job as before there was one; the caller's
  // job then ends what the launcher leaves behind.
  if (limit_flags & JOB_OBJECT_LIMIT_BREAKAWAY_OK) return LifetimeJob::kNone;
  // No breakaway at all: the grandchildren's silent breakaway stops at the
  // caller's job, which keeps them.
  return LifetimeJob::kWithSilentBreakaway;
}

bool CreateLifetimeJob(trune_util::AutoHandle* job) {
  // A null job: the launcher's own, the innermost when jobs nest. Outside
  // any job the query fails or gives no limits (the test platform gives
  // none inside a job too): either way the lifetime job is made as before.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  const bool in_job =
      QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation,
                                &limits, sizeof(limits), nullptr) != 0;
  if (ChooseLifetimeJob(in_job, limits.BasicLimitInformation.LimitFlags) ==
      LifetimeJob::kNone) {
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
  return false;
}

namespace {

// The handles that a child gets as its standard streams when the launcher
// names them: inheritable copies, the only handles the child inherits.
class NamedStreams {
 public:
  NamedStreams() = default;
  NamedStreams(const NamedStreams&) = delete;
  NamedStreams& operator=(const NamedStreams&) = delete;
  // Keeps the last error: the caller reads the start's.
  ~NamedStreams() {
    const DWORD error = GetLastError();
    if (attributes_ != nullptr) DeleteProcThreadAttributeList(attributes_);
    SetLastError(error);
  }

  // Copies of the launcher's three standard handles; a missing or unusable
  // one stays null.
  void CopyLaunchers() {
    const DWORD kinds[kCount] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                 STD_ERROR_HANDLE};
    for (size_t i = 0; i < kCount; ++i) {
      const HANDLE own = GetStdHandle(kinds[i]);
      if (own == nullptr || own == INVALID_HANDLE_VALUE) continue;
      DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(),
                      copies_[i].Receive(), 0, /*bInheritHandle=*/TRUE,
                      DUPLICATE_SAME_ACCESS);
    }
  }

  // The null device for all three.
  void OpenNullDevice() {
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    copies_[0].Reset(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr));
    shared_ = true;
  }

  // Fills `info` to hand the streams over, and gives in `inherit` whether
  // the child is to inherit handles (only those listed there). False, with
  // the system's error and `info` untouched, when the handle list cannot be
  // made: the start fails then, since handle values that the child does not
  // inherit would name nothing in it, or handles of its own.
  bool Prepare(STARTUPINFOEXW* info, bool* inherit) {
    HANDLE streams[kCount];
    size_t listed = 0;
    for (size_t i = 0; i < kCount; ++i) {
      streams[i] = copies_[shared_ ? 0 : i].Get();
      if (streams[i] != nullptr && (!shared_ || i == 0)) {
        listed_[listed++] = streams[i];
      }
    }
    // With nothing to hand over, the child gets no standard handles either.
    *inherit = listed > 0;
    if (*inherit) {
      SIZE_T size = 0;
      InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
      buffer_.reset(new char[size]);
      LPPROC_THREAD_ATTRIBUTE_LIST attributes =
          reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
      if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        return false;
      }
      attributes_ = attributes;
    }
    return HandOverStreams(streams, listed_, listed, attributes_, info);
  }

 private:
  static constexpr size_t kCount = 3;
  trune_util::AutoHandle copies_[kCount];
  bool shared_ = false;  // copies_[0] serves all three
  HANDLE listed_[kCount] = {};
  std::unique_ptr<char[]> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST attributes_ = nullptr;
};

}  // namespace

bool HandOverStreams(const HANDLE streams[3], HANDLE* inherited, size_t count,
                     LPPROC_THREAD_ATTRIBUTE_LIST attributes,
                     STARTUPINFOEXW* info) {
  if (count > 0) {
    if (!UpdateProcThreadAttribute(attributes, 0,
                                   PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited, count * sizeof(HANDLE), nullptr,
                                   nullptr)) {
      return false;
    }
    info->lpAttributeList = attributes;
  }
  info->StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
  info->StartupInfo.hStdInput = streams[0];
  info->StartupInfo.hStdOutput = streams[1];
  info->StartupInfo.hStdError = streams[2];
  return true;
}

bool StartChildSuspended(const wchar_t* application, wchar_t* command_line,
                         ChildStreams streams, PROCESS_INFORMATION* info) {
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  // GetConsoleWindow cannot tell: it is null for a console without a window
  // too.
  const bool has_console = GetConsoleCP() != 0;
  DWORD flags = CREATE_SUSPENDED;
  NamedStreams named;
  bool inherit = false;
  if (!has_console) flags |= CREATE_NO_WINDOW;
  if (streams == ChildStreams::kNullDevice) {
    named.OpenNullDevice();
  } else if (!has_console) {
    named.CopyLaunchers();
  }
  if (streams == ChildStreams::kNullDevice || !has_console) {
    if (!named.Prepare(&startup, &inherit)) return false;
    if (inherit) flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  Trace(L"console: %s; streams: %s",
        has_console ? L"shared with the child"
                    : L"none, the child starts with CREATE_NO_WINDOW",
        streams == ChildStreams::kNullDevice ? L"the null device"
        : has_console ? L"the launcher's, given by the system"
                      : L"inherited copies of the launcher's");
  // The copies close with `named`, as this returns.
  return CreateProcessW(application, command_line, nullptr, nullptr,
                        inherit ? TRUE : FALSE, flags, nullptr, nullptr,
                        &startup.StartupInfo, info) != 0;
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

bool ChildControlScope::EndChildIfInterrupted(HANDLE process) {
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

BOOL WINAPI OnConsoleControl(DWORD event) {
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
