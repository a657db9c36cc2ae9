// Running a child: the job object and the console-control handler around
// it, its start, and the wait for its exit code.
#include "launcher/child_process.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "launcher/child_lifetime.h"
#include "launcher/util/environment.h"
#include "launcher/util/error_report.h"
#include "launcher/util/message_format.h"
#include "launcher/util/process_names.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/std_stream.h"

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
    Trace(L"job: none: the launcher's own job lets processes leave on "
          L"request, so the child and its children stay in it");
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
  Trace(L"job: none: the system refused the lifetime job");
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

namespace {

constexpr wchar_t kPrintLauncherCommand[] = L"--print_launcher_command";

// Prints the command instead of running it. The text goes out as the error
// messages do, UTF-8 with CR LF line ends, so that a caller reading it from a
// pipe or a file gets every character rather than a code page's guess.
void PrintCommand(const std::wstring& executable,
                  const std::vector<std::wstring>& arguments) {
  std::wstring text = executable;
  text += L'\n';
  for (const std::wstring& argument : arguments) {
    text += argument;
    text += L'\n';
  }
  trune_util::WriteWideText(trune_util::StdStream::kOutput, text);
}

// Reports a child that could not be started, with the command's note on a
// line of its own, and gives the Windows error.
DWORD ReportFailedStart(const wchar_t* command_line, const std::wstring& note) {
  const DWORD error = GetLastError();
  const std::string reason = FormatLastError();
  std::wstring tail;
  if (!note.empty()) {
    if (reason.empty() || reason.back() != '\n') tail = L"\n";
    tail += note;
  }
  ReportError(L"Cannot launch process: %s\nReason: %hs%s",
              EchoText(command_line).c_str(), reason.c_str(), tail.c_str());
  return error;
}

}  // namespace

ExitCode RunChild(const ChildCommand& command) {
  for (const EnvironmentVariable& variable : command.environment) {
    WriteEnvironmentVariableOrExit(variable.first, variable.second);
  }
  const std::vector<std::wstring>& arguments = command.arguments;
  if (std::find(arguments.begin(), arguments.end(), kPrintLauncherCommand) !=
      arguments.end()) {
    Trace(L"command: printed, not run (%s among the arguments)",
          kPrintLauncherCommand);
    PrintCommand(command.executable, arguments);
    return 0;
  }

  // CreateProcessW may write into the command line, so it gets a buffer.
  std::unique_ptr<wchar_t[]> command_line(
      new wchar_t[kMaxCommandLineLength + 1]);
  BuildCommandLine(command.executable, arguments, command_line.get());
  Trace(L"command: %s", command_line.get());

  // The child is in the job from its first instruction: it starts suspended
  // and runs only once assigned. An assignment after the start would race
  // with a child that exits at once.
  trune_util::AutoHandle job;
  CreateLifetimeJob(&job);
  // Declared in this order so that the process handle is closed first, and
  // only once the control scope has forgotten it.
  trune_util::AutoHandle thread;
  trune_util::AutoHandle process;
  ChildControlScope control;
  PROCESS_INFORMATION process_info = {};
  const std::wstring application =
      ProcessApplicationName(command.executable);
  if (!application.empty()) {
    Trace(L"command: application named apart: %s", application.c_str());
  }
  if (!StartChildSuspended(application.empty() ? nullptr : application.c_str(),
                           command_line.get(), command.streams,
                           &process_info)) {
    return ReportFailedStart(command_line.get(), command.start_failure_note);
  }
  thread.Reset(process_info.hThread);
  process.Reset(process_info.hProcess);
  // Refused where jobs do not nest (Windows 7) or where the launcher's own
  // job forbids it: the child then runs without one, as it always could.
  if (job.IsValid() && !AssignProcessToJobObject(job.Get(), process.Get())) {
    job.Reset(INVALID_HANDLE_VALUE);
    Trace(L"job: none: the system refused the child's assignment, the child "
          L"runs without one");
  }
  if (job.IsValid()) Trace(L"job: the child joined the lifetime job");
  control.Watch(process.Get());
  // A Ctrl-C or Ctrl-Break before the child could see it ends the run.
  if (control.EndChildIfInterrupted(process.Get())) return kInterruptedExitCode;
  if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
    const DWORD error =
        ReportFailedStart(command_line.get(), command.start_failure_note);
    TerminateProcess(process.Get(), error);
    return error;
  }
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.Get(), &exit_code)) {
    // Never report success for a child whose result is unknown.
    exit_code = GetLastError();
  }
  if (TraceOn()) {
    Trace(L"child: exited with %hs", TraceCodeText(exit_code).c_str());
  }
  return exit_code;
}

void BuildCommandLine(const std::wstring& executable,
                      const std::vector<std::wstring>& arguments,
                      wchar_t* buffer) {
  size_t length = executable.size() + 2;
  for (const std::wstring& argument : arguments) length += 1 + argument.size();
  std::wstring command_line;
  command_line.reserve(length);
  command_line += L'"';
  command_line += executable;
  command_line += L'"';
  for (const std::wstring& argument : arguments) {
    command_line += L' ';
    command_line += argument;
  }
  if (command_line.size() > kMaxCommandLineLength) {
    ReportErrorAndExit(L"Command line too long: %s",
                       EchoText(command_line).c_str());
  }
  std::copy(command_line.begin(), command_line.end(), buffer);
  buffer[command_line.size()] = L'\0';
}

}  // namespace launcher
}  // namespace kelvo
