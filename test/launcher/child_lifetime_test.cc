// The child lives and dies with the launcher: a killed launcher takes its
// child along but not the child's own children, a launcher inside a job of
// its caller still runs its child, quick children and any standard handles
// pass their exit codes, and a console close waits for the child and the
// clean-up after it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "launcher/child_lifetime.h"
#include "launcher/child_start.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/launcher_fixture.h"
#include "test/support/started_process.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

using trune_util::AutoHandle;

DWORD StatusNumber(const RecorderStatus& status, const char* key) {
  auto found = status.find(key);
  return found == status.end()
             ? 0
             : static_cast<DWORD>(std::stoul(found->second));
}

// A Python launcher copy whose interpreter is a recorder, started with the
// NUL device as its standard handles unless a test gives others.
class ChildLifetimeTest : public LauncherFixture {
 protected:
  void SetUp() override {
    launcher_ = temp().Sub(L"t.exe");
    python_ = temp().Sub(L"tools\\python.exe");
    MakeRecordingPythonCopy(launcher_, python_);
    nul_.Reset(OpenInheritableNul());
    ASSERT_TRUE(nul_.IsValid());
  }

  StdHandles NulHandles() const {
    StdHandles handles;
    handles.input = handles.output = handles.error = nul_.Get();
    return handles;
  }

  std::wstring Status() const { return temp().Sub(L"status.txt"); }

  // Runs the launcher, on the NUL device, with a child that leaves a server
  // running in the background (which holds on to the streams it inherits)
  // and exits with `exit_code`; gives the server's process id.
  void RunLeavingServer(const wchar_t* exit_code, uint32_t expected_code,
                        DWORD* server_id) {
    const std::wstring grandchild_status = temp().Sub(L"grandchild.txt");
    ScopedVariable grandchild(kRecorderGrandchildVar,
                              grandchild_status.c_str());
    ScopedVariable code(kRecorderExitCodeVar, exit_code);
    const StdHandles handles = NulHandles();
    StartedProcess launcher(Quoted(launcher_), 0, &handles);
    ASSERT_TRUE(launcher.started()) << launcher.start_error();
    uint32_t launcher_code = 0;
    ASSERT_TRUE(launcher.Wait(30000, &launcher_code));
    EXPECT_EQ(launcher_code, expected_code);
    const std::vector<RecorderStatus> runs =
        WaitForRecorderStatus(grandchild_status);
    ASSERT_EQ(runs.size(), 1u);
    *server_id = StatusNumber(runs[0], "pid");
  }

  std::wstring launcher_;
  std::wstring python_;
  AutoHandle nul_;
};

TEST_F(ChildLifetimeTest, KilledLauncherTakesItsChildAlong) {
  ScopedVariable status(kRecorderStatusVar, Status().c_str());
  ScopedVariable sleep(kRecorderSleepVar, L"60000");
  const StdHandles handles = NulHandles();
  StartedProcess launcher(Quoted(launcher_), 0, &handles);
  ASSERT_TRUE(launcher.started()) << launcher.start_error();
  const std::vector<RecorderStatus> runs = WaitForRecorderStatus(Status());
  ASSERT_EQ(runs.size(), 1u);
  ProcessById child(StatusNumber(runs[0], "pid"));
  ASSERT_TRUE(child.IsValid());

  ASSERT_TRUE(TerminateProcess(launcher.handle(), 9));
  // Well before its own minute is up; a loaded machine may take seconds.
  EXPECT_TRUE(child.HasEnded(20000));
}

TEST_F(ChildLifetimeTest, ChildrenOfTheChildOutliveTheLauncher) {
  // A script that leaves a server running in the background.
  DWORD server_id = 0;
  ASSERT_NO_FATAL_FAILURE(RunLeavingServer(L"3", 3, &server_id));
  ProcessById server(server_id);
  ASSERT_TRUE(server.IsValid());
  EXPECT_FALSE(server.HasEnded(500));
}

TEST(ChooseLifetimeJobTest, KeepsGrandchildrenInAJobThatLetsThemGoOnRequest) {
  using launcher::LifetimeJob;
  constexpr DWORD kKill = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  constexpr DWORD kOnRequest = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  constexpr DWORD kSilent = JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  const struct {
    const char* name;
    bool in_job;
    DWORD limit_flags;
    LifetimeJob expected;
  } cases[] = {
      {"no job", false, 0, LifetimeJob::kWithSilentBreakaway},
      {"no job, flags ignored", false, kOnRequest,
       LifetimeJob::kWithSilentBreakaway},
      {"job without limits", true, 0, LifetimeJob::kWithSilentBreakaway},
      {"kill on close", true, kKill, LifetimeJob::kWithSilentBreakaway},
      {"breakaway on request", true, kOnRequest, LifetimeJob::kNone},
      {"breakaway on request, kill on close", true, kOnRequest | kKill,
       LifetimeJob::kNone},
      // The caller lets every child go, the launcher's own included.
      {"silent breakaway", true, kSilent, LifetimeJob::kWithSilentBreakaway},
      {"both breakaways", true, kSilent | kOnRequest,
       LifetimeJob::kWithSilentBreakaway},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher::ChooseLifetimeJob(c.in_job, c.limit_flags),
              c.expected)
        << c.name;
  }
}

// The caller's job limits for a test child of the test below, in decimal.
constexpr wchar_t kCallerJobLimitsVar[] = L"KELVO_TEST_CALLER_JOB_LIMITS";

TEST_F(ChildLifetimeTest, LauncherInsideACallersJobRunsItsChild) {
  // A test runner or build supervisor that holds its tests in a job: the
  // launcher's own job nests in it, or the child runs without one. Either
  // way the child's children stay in the caller's job.
  if (!IsTestChild()) {
    const struct {
      const char* name;
      DWORD limit_flags;
    } cases[] = {
        {"kill on close", JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE},
        {"breakaway on request", JOB_OBJECT_LIMIT_BREAKAWAY_OK},
        {"breakaway on request, kill on close",
         JOB_OBJECT_LIMIT_BREAKAWAY_OK | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ProcessOptions options;
      options.set_env[kCallerJobLimitsVar] = std::to_wstring(c.limit_flags);
      ProcessResult child = RunThisTestAsChild(options);
      EXPECT_EQ(child.exit_code, 0u) << child.stdout_bytes;
    }
    return;
  }
  const wchar_t* limits_text = _wgetenv(kCallerJobLimitsVar);
  ASSERT_NE(limits_text, nullptr);
  AutoHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags =
      static_cast<DWORD>(std::stoul(limits_text));
  ASSERT_TRUE(SetInformationJobObject(job.Get(),
                                      JobObjectExtendedLimitInformation,
                                      &limits, sizeof(limits)));
  ASSERT_TRUE(AssignProcessToJobObject(job.Get(), GetCurrentProcess()));
  ProcessOptions options;
  options.set_env[kRecorderExitCodeVar] = L"0xC0000005";
  ProcessResult result = Run(launcher_, {L"a"}, options);
  EXPECT_EQ(result.exit_code, 0xC0000005u);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(OnlyRun().argv.size(), 3u);

  DWORD server_id = 0;
  ASSERT_NO_FATAL_FAILURE(
      RunLeavingServer(L"0xC0000005", 0xC0000005u, &server_id));
  ProcessById grandchild(server_id);
  ASSERT_TRUE(grandchild.IsValid());
  EXPECT_FALSE(grandchild.HasEnded(0));
  // Only where the system gives the job's limits back (the test platform
  // gives none, and does not nest jobs as Windows does).
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION read_back = {};
  if (QueryInformationJobObject(job.Get(), JobObjectExtendedLimitInformation,
                                &read_back, sizeof(read_back), nullptr) &&
      read_back.BasicLimitInformation.LimitFlags ==
          limits.BasicLimitInformation.LimitFlags) {
    BOOL in_callers_job = FALSE;
    ASSERT_TRUE(IsProcessInJob(grandchild.handle(), job.Get(),
                               &in_callers_job));
    EXPECT_TRUE(in_callers_job);
  }
  // Closing a kill-on-close job would kill this process with it (exit code
  // 0, and under Wine 8 it can take the wineserver down): the job ends with
  // the process.
  job.Release();
}

TEST_F(ChildLifetimeTest, ChildThatExitsAtOnceHundredTimes) {
  // The child may be gone before the launcher gets to assign it to its job.
  for (int i = 0; i < 100; ++i) {
    ProcessOptions options;
    options.set_env[kRecorderExitCodeVar] = std::to_wstring(i);
    ProcessResult result = Run(launcher_, {}, options);
    ASSERT_EQ(result.exit_code, static_cast<uint32_t>(i));
    ASSERT_EQ(result.stderr_bytes, "");
  }
  EXPECT_EQ(Runs().size(), 100u);
}

// The launcher's standard handles as a caller may leave them. The child's
// output must reach a pipe or a file given as the launcher's, and a reader
// of a pipe must see its end once both have ended.
enum class Streams { kPipe, kFile, kNul, kNone, kInvalid };

struct StreamCase {
  const char* name;
  Streams streams;
  bool detached;
};

// Reads a pipe until its end, for at most `timeout_ms`; false when the end
// did not come.
bool ReadToEnd(HANDLE pipe, DWORD timeout_ms, std::string* bytes) {
  for (DWORD waited_ms = 0; waited_ms < timeout_ms; waited_ms += 10) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      return GetLastError() == ERROR_BROKEN_PIPE;
    }
    if (available > 0) {
      std::string chunk(available, '\0');
      DWORD n = 0;
      if (!ReadFile(pipe, &chunk[0], available, &n, nullptr)) {
        return GetLastError() == ERROR_BROKEN_PIPE;
      }
      bytes->append(chunk, 0, n);
      continue;
    }
    Sleep(10);
  }
  return false;
}

TEST_F(ChildLifetimeTest, AnyStandardHandlesPassTheExitCode) {
  const StreamCase cases[] = {
      {"pipe", Streams::kPipe, false},
      {"file", Streams::kFile, false},
      {"NUL", Streams::kNul, false},
      {"none", Streams::kNone, false},
      {"invalid value", Streams::kInvalid, false},
      {"detached, pipe", Streams::kPipe, true},
      {"detached, file", Streams::kFile, true},
      {"detached, none", Streams::kNone, true},
  };
  ScopedVariable print(kRecorderPrintVar, L"printed");
  ScopedVariable code(kRecorderExitCodeVar, L"0xC0000135");
  ScopedVariable status(kRecorderStatusVar, Status().c_str());
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(Status().c_str());
    const std::wstring out_file = temp().Sub(L"out.txt");
    AutoHandle read_end, write_end;
    StdHandles handles;
    handles.input = nul_.Get();
    switch (c.streams) {
      case Streams::kPipe:
        ASSERT_TRUE(
            CreatePipe(read_end.Receive(), write_end.Receive(), &inherit, 0));
        SetHandleInformation(read_end.Get(), HANDLE_FLAG_INHERIT, 0);
        break;
      case Streams::kFile:
        write_end.Reset(CreateFileW(out_file.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(write_end.IsValid());
        break;
      case Streams::kNul:
        handles.output = handles.error = nul_.Get();
        break;
      case Streams::kNone:
        handles.input = nullptr;
        break;
      case Streams::kInvalid:
        handles.input = handles.output = handles.error =
            reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5a5c));
        break;
    }
    if (write_end.IsValid()) handles.output = handles.error = write_end.Get();
    StartedProcess launcher(Quoted(launcher_),
                            c.detached ? DETACHED_PROCESS : 0, &handles);
    ASSERT_TRUE(launcher.started()) << launcher.start_error();
    // Ours must go, so that the pipe ends with the launcher and its child.
    write_end.Reset(INVALID_HANDLE_VALUE);
    std::string output;
    if (c.streams == Streams::kPipe) {
      EXPECT_TRUE(ReadToEnd(read_end.Get(), TimeLimitMs(30000), &output));
    }
    uint32_t exit_code = 0;
    ASSERT_TRUE(launcher.Wait(30000, &exit_code));
    EXPECT_EQ(exit_code, 0xC0000135u);
    if (c.streams == Streams::kFile) {
      ASSERT_TRUE(ReadFileBytes(out_file, &output));
    }
    if (c.streams == Streams::kPipe || c.streams == Streams::kFile) {
      EXPECT_EQ(output, "printedprinted");
    }
    const std::vector<RecorderStatus> runs = ReadRecorderStatus(Status());
    ASSERT_EQ(runs.size(), 1u);
    // A launcher without a console gives its child a console of its own
    // (without a window), which works.
    EXPECT_NE(StatusNumber(runs[0], "console_cp"), 0u);
  }
}

// Ctrl-C and Ctrl-Break cannot be sent at a chosen moment: the handler is
// called directly, as the system would call it, around a real child that
// the launcher's own start has left suspended.
TEST_F(ChildLifetimeTest, InterruptBeforeTheChildRunsEndsTheRun) {
  // When the event comes: not at all, before the child may run, or while an
  // earlier child ran, in a scope of its own.
  enum class When { kNever, kBeforeResume, kEarlierScope };
  const struct {
    const char* name;
    DWORD event;
    When when;
    bool interrupted;
  } cases[] = {
      {"no interrupt", CTRL_C_EVENT, When::kNever, false},
      {"Ctrl-C", CTRL_C_EVENT, When::kBeforeResume, true},
      {"Ctrl-Break", CTRL_BREAK_EVENT, When::kBeforeResume, true},
      {"Ctrl-C for an earlier child", CTRL_C_EVENT, When::kEarlierScope,
       false},
  };
  ScopedVariable status(kRecorderStatusVar, Status().c_str());
  ScopedVariable code(kRecorderExitCodeVar, L"7");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(Status().c_str());
    if (c.when == When::kEarlierScope) {
      launcher::ChildControlScope earlier;
      EXPECT_TRUE(launcher::OnConsoleControl(c.event));
    }
    launcher::ChildControlScope control;
    std::wstring command_line = Quoted(python_);
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(launcher::StartChildSuspended(
        nullptr, &command_line[0], launcher::ChildStreams::kNullDevice,
        &info));
    AutoHandle process(info.hProcess);
    AutoHandle thread(info.hThread);
    control.Watch(process.Get());
    if (c.when == When::kBeforeResume) {
      // The launcher stays to end the run itself.
      EXPECT_TRUE(launcher::OnConsoleControl(c.event));
    }
    const bool interrupted = control.EndChildIfInterrupted(process.Get());
    EXPECT_EQ(interrupted, c.interrupted);
    if (!interrupted) {
      ASSERT_NE(ResumeThread(thread.Get()), static_cast<DWORD>(-1));
    }
    ASSERT_EQ(WaitForSingleObject(process.Get(), 30000), WAIT_OBJECT_0);
    DWORD exit_code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.Get(), &exit_code));
    EXPECT_EQ(exit_code, interrupted ? launcher::kInterruptedExitCode : 7u);
    // An ended child never ran.
    EXPECT_EQ(ReadRecorderStatus(Status()).size(), interrupted ? 0u : 1u);
  }
}

// An owner of a process-thread attribute list made for one attribute.
class OneAttributeList {
 public:
  OneAttributeList() {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    if (InitializeProcThreadAttributeList(Get(), 1, 0, &size)) made_ = true;
  }
  ~OneAttributeList() {
    if (made_) DeleteProcThreadAttributeList(Get());
  }
  bool made() const { return made_; }
  LPPROC_THREAD_ATTRIBUTE_LIST Get() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
  }

 private:
  std::vector<char> buffer_;
  bool made_ = false;
};

TEST(HandOverStreamsTest, GivesHandleValuesOnlyWithTheHandles) {
  HANDLE streams[3] = {reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x10)),
                       reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x14)),
                       reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x18))};
  for (bool list_full : {false, true}) {
    SCOPED_TRACE(list_full ? "list refuses the handles" : "list takes them");
    OneAttributeList attributes;
    ASSERT_TRUE(attributes.made());
    if (list_full) {
      // Its one place taken already: the system refuses another attribute.
      ASSERT_TRUE(UpdateProcThreadAttribute(
          attributes.Get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, streams,
          sizeof(HANDLE), nullptr, nullptr));
    }
    STARTUPINFOEXW info = {};
    info.StartupInfo.cb = sizeof(info);
    SetLastError(0);
    const bool handed = launcher::HandOverStreams(streams, streams, 3,
                                                  attributes.Get(), &info);
    EXPECT_EQ(handed, !list_full);
    if (list_full) {
      EXPECT_NE(GetLastError(), 0u);
      EXPECT_EQ(info.StartupInfo.dwFlags, 0u);
      EXPECT_EQ(info.StartupInfo.hStdInput, nullptr);
      EXPECT_EQ(info.StartupInfo.hStdOutput, nullptr);
      EXPECT_EQ(info.StartupInfo.hStdError, nullptr);
      EXPECT_EQ(info.lpAttributeList, nullptr);
    } else {
      EXPECT_EQ(info.StartupInfo.dwFlags, DWORD{STARTF_USESTDHANDLES});
      EXPECT_EQ(info.StartupInfo.hStdInput, streams[0]);
      EXPECT_EQ(info.StartupInfo.hStdOutput, streams[1]);
      EXPECT_EQ(info.StartupInfo.hStdError, streams[2]);
      EXPECT_EQ(info.lpAttributeList, attributes.Get());
    }
  }
}

// A system time in milliseconds.
int64_t Milliseconds(const FILETIME& time) {
  return static_cast<int64_t>(
      (uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime) / 10000);
}

// The system's time now, in milliseconds.
int64_t SystemTimeMs() {
  FILETIME now = {};
  GetSystemTimePreciseAsFileTime(&now);
  return Milliseconds(now);
}

// The system's time, in milliseconds, at which an ended process ended.
bool ExitTimeMs(HANDLE process, int64_t* time_ms) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    return false;
  }
  *time_ms = Milliseconds(exited);
  return *time_ms != 0;
}

// A console close cannot be sent under the test platform: the handler is
// called directly, as the system would call it, against a real child. The
// handler's return is measured from the child's own end, as the system
// recorded it, not from when this thread saw it: on a loaded machine this
// thread may see it well after the handler does.
TEST_F(ChildLifetimeTest, ConsoleCloseWaitsForTheChildAndTheCleanUp) {
  ScopedVariable status(kRecorderStatusVar, Status().c_str());
  ScopedVariable sleep(kRecorderSleepVar, L"1000");
  for (bool cleanup_signalled : {true, false}) {
    SCOPED_TRACE(cleanup_signalled ? "clean-up done" : "no clean-up");
    DeleteFileW(Status().c_str());
    {
      launcher::ChildControlScope control;
      const StdHandles handles = NulHandles();
      StartedProcess child(Quoted(python_), 0, &handles);
      ASSERT_TRUE(child.started());
      control.Watch(child.handle());
      ASSERT_EQ(WaitForRecorderStatus(Status()).size(), 1u);

      int64_t returned_ms = 0;
      std::thread handler([&returned_ms]() {
        EXPECT_TRUE(launcher::OnConsoleControl(CTRL_CLOSE_EVENT));
        returned_ms = SystemTimeMs();
      });
      uint32_t exit_code = 0;
      EXPECT_TRUE(child.Wait(30000, &exit_code));
      // The launcher's clean-up after its child takes a while.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (cleanup_signalled) launcher::SignalCleanupAfterChildDone();
      handler.join();
      int64_t child_ended_ms = 0;
      ASSERT_TRUE(ExitTimeMs(child.handle(), &child_ended_ms));
      const int64_t after_child = returned_ms - child_ended_ms;
      if (cleanup_signalled) {
        EXPECT_GE(after_child, 250);
        EXPECT_LT(after_child, launcher::kCleanupAfterChildWaitMs);
      } else {
        // Bounded: the clean-up gets a short time at most.
        EXPECT_GE(after_child, launcher::kCleanupAfterChildWaitMs - 50);
      }
    }
  }
  // Ctrl-C and Ctrl-Break are left to the child only while there is one.
  {
    launcher::ChildControlScope control;
    EXPECT_TRUE(launcher::OnConsoleControl(CTRL_C_EVENT));
    EXPECT_TRUE(launcher::OnConsoleControl(CTRL_BREAK_EVENT));
  }
  EXPECT_FALSE(launcher::OnConsoleControl(CTRL_C_EVENT));
  EXPECT_FALSE(launcher::OnConsoleControl(CTRL_BREAK_EVENT));
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
