// The child lives and dies with the launcher: a killed launcher takes its
// child along but not the child's own children, a launcher inside a job of
// its caller still runs its child, quick children and any standard handles
// pass their exit codes, and a console close waits for the child and the
// clean-up after it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "launcher/child_lifetime.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/launcher/launcher_fixture.h"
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
  EXPECT_TRUE(child.HasEnded(2000));
}

TEST_F(ChildLifetimeTest, ChildrenOfTheChildOutliveTheLauncher) {
  // A script that leaves a server running in the background.
  const std::wstring grandchild_status = temp().Sub(L"grandchild.txt");
  ScopedVariable grandchild(kRecorderGrandchildVar, grandchild_status.c_str());
  ScopedVariable code(kRecorderExitCodeVar, L"3");
  const StdHandles handles = NulHandles();
  StartedProcess launcher(Quoted(launcher_), 0, &handles);
  ASSERT_TRUE(launcher.started()) << launcher.start_error();
  uint32_t exit_code = 0;
  ASSERT_TRUE(launcher.Wait(30000, &exit_code));
  EXPECT_EQ(exit_code, 3u);

  const std::vector<RecorderStatus> runs =
      WaitForRecorderStatus(grandchild_status);
  ASSERT_EQ(runs.size(), 1u);
  ProcessById server(StatusNumber(runs[0], "pid"));
  ASSERT_TRUE(server.IsValid());
  EXPECT_FALSE(server.HasEnded(500));
}

TEST_F(ChildLifetimeTest, LauncherInsideAKillOnCloseJobRunsItsChild) {
  // A test runner that holds its tests in a job: the launcher's own job
  // nests in it, or the child runs without one.
  if (!IsTestChild()) {
    ProcessResult child = RunThisTestAsChild();
    EXPECT_EQ(child.exit_code, 0u) << child.stdout_bytes;
    return;
  }
  AutoHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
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
  // Closing the job would kill this process with it (exit code 0, and under
  // Wine 8 it can take the wineserver down): the job ends with the process.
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

// A console close cannot be sent under the test platform: the handler is
// called directly, as the system would call it, against a real child.
TEST_F(ChildLifetimeTest, ConsoleCloseWaitsForTheChildAndTheCleanUp) {
  ScopedVariable status(kRecorderStatusVar, Status().c_str());
  ScopedVariable sleep(kRecorderSleepVar, L"1000");
  for (bool cleanup_signalled : {true, false}) {
    SCOPED_TRACE(cleanup_signalled ? "clean-up done" : "no clean-up");
    DeleteFileW(Status().c_str());
    std::chrono::steady_clock::time_point child_ended;
    {
      launcher::ChildControlScope control;
      const StdHandles handles = NulHandles();
      StartedProcess child(Quoted(python_), 0, &handles);
      ASSERT_TRUE(child.started());
      control.Watch(child.handle());
      ASSERT_EQ(WaitForRecorderStatus(Status()).size(), 1u);

      const auto start = std::chrono::steady_clock::now();
      std::chrono::steady_clock::time_point returned;
      std::thread handler([&returned]() {
        EXPECT_TRUE(launcher::OnConsoleControl(CTRL_CLOSE_EVENT));
        returned = std::chrono::steady_clock::now();
      });
      uint32_t exit_code = 0;
      EXPECT_TRUE(child.Wait(30000, &exit_code));
      child_ended = std::chrono::steady_clock::now();
      // The launcher's clean-up after its child takes a while.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (cleanup_signalled) launcher::SignalCleanupAfterChildDone();
      handler.join();
      const auto after_child = std::chrono::duration_cast<
          std::chrono::milliseconds>(returned - child_ended).count();
      if (cleanup_signalled) {
        EXPECT_GE(after_child, 250);
        EXPECT_LT(after_child, launcher::kCleanupAfterChildWaitMs);
      } else {
        // Bounded: the clean-up gets a short time at most.
        EXPECT_GE(after_child, launcher::kCleanupAfterChildWaitMs - 50);
      }
      EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(
                    returned - start).count(), 900);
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
