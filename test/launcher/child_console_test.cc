// Ctrl-C and Ctrl-Break on the console that the caller, the launcher and its
// child share: the child decides what happens, the launcher waits and exits
// with the child's code, and the child can still be interrupted. These
// tests need a console that the events reach: console_check.sh runs them
// under a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/launcher_fixture.h"
#include "test/support/started_process.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

using trune_util::AutoHandle;

// The test process stays on the console through every event it sends.
BOOL WINAPI IgnoreInterrupts(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// Delivers Ctrl-Break the way the system does, by a thread at the console
// routine in the process: GenerateConsoleCtrlEvent cannot send it under
// Wine 8.
bool SendBreak(HANDLE process) {
  auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<
      void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  if (routine == nullptr) return false;
  AutoHandle thread(CreateRemoteThread(
      process, nullptr, 0, routine,
      reinterpret_cast<void*>(static_cast<uintptr_t>(CTRL_BREAK_EVENT)), 0,
      nullptr));
  return thread.IsValid();
}

class ChildConsoleTest : public LauncherFixture {
 protected:
  void SetUp() override {
    python_ = temp().Sub(L"tools\\python.exe");
    launcher_ = temp().Sub(L"t.exe");
    MakeRecordingPythonCopy(launcher_, python_);
    ASSERT_TRUE(SetConsoleCtrlHandler(IgnoreInterrupts, TRUE));
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
      GTEST_SKIP() << "no console that Ctrl-C reaches (GenerateConsoleCtrlEvent"
                      " fails with error "
                   << GetLastError() << "): run under a pseudo-terminal";
    }
  }

  std::wstring Status() const { return temp().Sub(L"status.txt"); }

  std::wstring python_;
  std::wstring launcher_;
};

struct InterruptCase {
  const char* name;
  DWORD event;
  // The child's handler sleeps 1.5 s and exits with 42; without one the
  // child sleeps for `child_sleep` and exits with 5.
  bool child_handler;
  // The caller asked for Ctrl-C to be ignored, a flag that passes to
  // children.
  bool ignore_flag;
  const wchar_t* child_sleep;
  // The launcher's code is always the child's; this one is expected too,
  // unless the system's default handler chose it (Windows ends the child
  // with STATUS_CONTROL_C_EXIT, Wine 8 with 0).
  bool code_known;
  uint32_t exit_code;
  int64_t min_ms;
  int64_t max_ms;
};

TEST_F(ChildConsoleTest, InterruptsAreLeftToTheChild) {
  const InterruptCase cases[] = {
      {"Ctrl-C, child handles it", CTRL_C_EVENT, true, false, L"60000", true,
       42, 1400, 30000},
      {"Ctrl-Break, child handles it", CTRL_BREAK_EVENT, true, false,
       L"60000", true, 42, 1400, 30000},
      {"Ctrl-C ends a child without a handler", CTRL_C_EVENT, false, false,
       L"60000", false, 0, 0, 30000},
      // Its sleep starts before the event is sent: well over the 1.5 s
      // that must pass after it, for a test thread that is slow to send.
      {"Ctrl-C ignored as the caller asked", CTRL_C_EVENT, false, true,
       L"4000", true, 5, 1500, 30000},
  };
  ScopedVariable status(kRecorderStatusVar, Status().c_str());
  ScopedVariable code(kRecorderExitCodeVar, L"5");
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(Status().c_str());
    ScopedVariable handler(kRecorderCtrlExitVar,
                           c.child_handler ? L"42" : nullptr);
    ScopedVariable sleep(kRecorderSleepVar, c.child_sleep);
    if (c.ignore_flag) {
      ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
    }
    StartedProcess launcher(Quoted(launcher_));
    if (c.ignore_flag) {
      ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE));
    }
    ASSERT_TRUE(launcher.started()) << launcher.start_error();
    const std::vector<RecorderStatus> runs = WaitForRecorderStatus(Status());
    ASSERT_EQ(runs.size(), 1u);
    AutoHandle child(OpenProcess(PROCESS_ALL_ACCESS, FALSE,
                                 std::stoul(runs[0].at("pid"))));
    ASSERT_TRUE(child.IsValid());

    const auto sent = std::chrono::steady_clock::now();
    if (c.event == CTRL_C_EVENT) {
      ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    } else {
      // Every process on the console gets it.
      ASSERT_TRUE(SendBreak(launcher.handle()));
      ASSERT_TRUE(SendBreak(child.Get()));
    }
    uint32_t exit_code = 0;
    ASSERT_TRUE(launcher.Wait(60000, &exit_code));
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - sent)
                           .count();
    DWORD child_code = 0;
    ASSERT_TRUE(GetExitCodeProcess(child.Get(), &child_code));
    EXPECT_EQ(exit_code, child_code);
    if (c.code_known) {
      EXPECT_EQ(exit_code, c.exit_code);
    }
    EXPECT_GE(ms, c.min_ms);
    EXPECT_LT(ms, c.max_ms);
    const std::vector<RecorderStatus> after = ReadRecorderStatus(Status());
    ASSERT_EQ(after.size(), 1u);
    if (c.child_handler) {
      EXPECT_EQ(after[0].count("ctrl"), 1u);
      EXPECT_EQ(after[0].at("ctrl"), std::to_string(c.event));
    } else {
      EXPECT_EQ(after[0].count("ctrl"), 0u);
    }
  }
}

TEST_F(ChildConsoleTest, ChildSharesTheConsoleLaunchersConsoleOnly) {
  // The console launcher and its child join the caller's console; the
  // windowed launcher never does, and its child starts on a console of its
  // own that no window shows.
  const std::wstring windowed = temp().Sub(L"w.exe");
  MakeCopy(windowed, RecordingPythonData(python_),
           TestBinary(L"launcher_gui.exe"));
  const struct {
    const char* name;
    std::wstring copy;
    bool on_the_console;
  } cases[] = {
      {"console launcher", launcher_, true},
      {"windowed launcher", windowed, false},
  };
  ScopedVariable status(kRecorderStatusVar, Status().c_str());
  ScopedVariable code(kRecorderExitCodeVar, L"0xC0000005");
  const std::wstring release = temp().Sub(L"release");
  ScopedVariable hold(kRecorderReleaseVar, release.c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(Status().c_str());
    DeleteFileW(release.c_str());
    StartedProcess launcher(Quoted(c.copy));
    ASSERT_TRUE(launcher.started()) << launcher.start_error();
    const std::vector<RecorderStatus> runs = WaitForRecorderStatus(Status());
    ASSERT_EQ(runs.size(), 1u);
    // Held until released: on this console's list of processes, or not.
    std::vector<DWORD> ids(64);
    ids.resize(
        GetConsoleProcessList(ids.data(), static_cast<DWORD>(ids.size())));
    const DWORD child_id = std::stoul(runs[0].at("pid"));
    EXPECT_EQ(std::find(ids.begin(), ids.end(), child_id) != ids.end(),
              c.on_the_console);
    // Wine attaches a windowed program to its parent's console, which
    // Windows never does: there only the child's console is checked.
    if (c.on_the_console || !RunsUnderWine()) {
      EXPECT_EQ(std::find(ids.begin(), ids.end(), launcher.id()) != ids.end(),
                c.on_the_console);
    }
    EXPECT_NE(runs[0].at("console_cp"), "0");
    if (!c.on_the_console) {
      EXPECT_EQ(runs[0].at("console_window"), "0");
    }
    ASSERT_TRUE(WriteFileBytes(release, ""));
    uint32_t exit_code = 0;
    ASSERT_TRUE(launcher.Wait(30000, &exit_code));
    EXPECT_EQ(exit_code, 0xC0000005u);
  }
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
