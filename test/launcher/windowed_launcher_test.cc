// The windowed launcher (launcher_gui.exe) beside the console launcher
// (launcher.exe), through real copies of each: where the two differ (the
// subsystem, the console, where an error goes) and where they must not (the
// child's exit code). What they share runs once more against the windowed
// one (the "windowed/" rows of CTest).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/util/error_display.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/launcher_fixture.h"
#include "test/support/spawn.h"
#include "test/support/started_process.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

using launcher::ErrorDisplay;

constexpr wchar_t kNoBoxVar[] = L"KELVO_LAUNCHER_NO_MESSAGE_BOX";
constexpr char kUnknownType[] =
    "LAUNCHER ERROR: Unknown binary type, cannot launch anything.";
// The trace's lines of the windowed launcher's choice.
constexpr char kToStream[] = "display: the standard error stream";
constexpr char kTraceOnly[] = "display: the trace only";

// The PE image's fields that the tests read: e_lfanew in the DOS header,
// then "PE\0\0" and the 20-byte file header before the optional header,
// whose CheckSum and Subsystem fields stand at the same offsets in PE32 and
// PE32+.
constexpr size_t kPeHeaderPointer = 0x3C;
constexpr size_t kOptionalHeader = 4 + 20;
constexpr size_t kCheckSum = 64;
constexpr size_t kSubsystem = 68;

size_t OptionalHeaderOffset(const std::string& image) {
  if (image.size() < kPeHeaderPointer + 4) return 0;
  uint32_t pe = 0;
  for (int i = 3; i >= 0; --i) {
    pe = pe << 8 | static_cast<unsigned char>(image[kPeHeaderPointer + i]);
  }
  return image.size() < pe + kOptionalHeader + kSubsystem + 2
             ? 0
             : pe + kOptionalHeader;
}

unsigned Subsystem(const std::string& image) {
  const size_t at = OptionalHeaderOffset(image) + kSubsystem;
  return static_cast<unsigned char>(image[at]) |
         static_cast<unsigned char>(image[at + 1]) << 8;
}

struct LauncherKind {
  const char* name;
  const wchar_t* file;
  bool windowed;
};

const LauncherKind kLaunchers[] = {
    {"console", L"launcher.exe", false},
    {"windowed", L"launcher_gui.exe", true},
};

// A Python copy of each launcher whose interpreter is the recorder, traced
// into a file of its own.
class WindowedLauncherTest : public LauncherFixture {
 protected:
  std::wstring Copy(const LauncherKind& kind, const std::wstring& python) {
    const std::wstring copy = temp().Sub(FromUtf8(kind.name) + L".exe");
    MakeRecordingPythonCopy(copy, python, TestBinary(kind.file));
    return copy;
  }
  std::wstring Copy(const LauncherKind& kind) {
    return Copy(kind, temp().Sub(L"tools\\python.exe"));
  }
  // A copy whose launch data names no kind: its run ends in an error.
  std::wstring FailingCopy(const LauncherKind& kind) {
    const std::wstring copy = temp().Sub(FromUtf8(kind.name) + L"_bad.exe");
    MakeLauncherCopy(copy, {"binary_type=Nope"}, TestBinary(kind.file));
    return copy;
  }

  std::wstring TraceFile() const { return temp().Sub(L"trace.txt"); }
  std::wstring Status() const { return temp().Sub(L"status.txt"); }
  std::string TraceBytes() const {
    std::string bytes;
    ReadFileBytes(TraceFile(), &bytes);
    return bytes;
  }
  void ForgetRun() {
    DeleteFileW(TraceFile().c_str());
    DeleteFileW(Status().c_str());
  }
};

TEST(WindowedLauncherImageTest, DiffersFromTheConsoleLauncherInItsSubsystem) {
  // Built from the same objects: the images differ in the subsystem field
  // and in the checksum over it, nowhere else.
  std::string console;
  std::string windowed;
  ASSERT_TRUE(ReadFileBytes(TestBinary(L"launcher.exe"), &console));
  ASSERT_TRUE(ReadFileBytes(TestBinary(L"launcher_gui.exe"), &windowed));
  const size_t optional = OptionalHeaderOffset(console);
  ASSERT_NE(optional, 0u);
  EXPECT_EQ(Subsystem(console), unsigned{IMAGE_SUBSYSTEM_WINDOWS_CUI});
  EXPECT_EQ(Subsystem(windowed), unsigned{IMAGE_SUBSYSTEM_WINDOWS_GUI});
  ASSERT_EQ(console.size(), windowed.size());
  for (size_t i = 0; i < console.size(); ++i) {
    const bool header_field =
        (i >= optional + kCheckSum && i < optional + kCheckSum + 4) ||
        (i >= optional + kSubsystem && i < optional + kSubsystem + 2);
    if (!header_field) {
      ASSERT_EQ(console[i], windowed[i]) << "offset " << i;
    }
  }
}

TEST(ChooseErrorDisplayTest, BoxOnlyForAWindowedLauncherWithoutAStream) {
  const struct {
    const char* name;
    bool windowed;
    bool has_standard_error;
    bool box_off;
    ErrorDisplay expected;
  } cases[] = {
      // The console launcher writes to its stream, whatever it is.
      {"console", false, true, false, ErrorDisplay::kStandardError},
      {"console, no stream", false, false, false,
       ErrorDisplay::kStandardError},
      {"console, no stream, box off", false, false, true,
       ErrorDisplay::kStandardError},
      {"windowed", true, true, false, ErrorDisplay::kStandardError},
      {"windowed, box off", true, true, true, ErrorDisplay::kStandardError},
      {"windowed, no stream", true, false, false, ErrorDisplay::kMessageBox},
      {"windowed, no stream, box off", true, false, true,
       ErrorDisplay::kTraceOnly},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher::ChooseErrorDisplay(c.windowed, c.has_standard_error,
                                           c.box_off),
              c.expected)
        << c.name;
  }
}

TEST_F(WindowedLauncherTest, NoConsoleOfItsOwnAndNoWindowForTheChild) {
  // Started by a parent that asks for a console without a window (as a
  // build tool starts a console program): the console launcher gets one and
  // shares it with its child; the windowed launcher gets none (the system
  // gives a windowed program no console), and its child a console of its
  // own that no window shows. (The caller's own console: the
  // ChildConsoleTest rows, under a pseudo-terminal.)
  ScopedVariable status(kRecorderStatusVar, Status().c_str());
  ScopedVariable trace(L"KELVO_LAUNCHER_TRACE", TraceFile().c_str());
  ScopedVariable code(kRecorderExitCodeVar, L"0xC0000005");
  trune_util::AutoHandle nul(OpenInheritableNul());
  for (const LauncherKind& kind : kLaunchers) {
    SCOPED_TRACE(kind.name);
    ForgetRun();
    StdHandles handles;
    handles.input = handles.output = handles.error = nul.Get();
    StartedProcess launcher(Quoted(Copy(kind)), CREATE_NO_WINDOW, &handles);
    ASSERT_TRUE(launcher.started()) << launcher.start_error();
    uint32_t exit_code = 0;
    ASSERT_TRUE(launcher.Wait(30000, &exit_code));
    EXPECT_EQ(exit_code, 0xC0000005u);
    const std::vector<RecorderStatus> runs = ReadRecorderStatus(Status());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].at("console_cp"), "0");
    EXPECT_EQ(runs[0].at("console_window"), "0");
    const std::string trace_bytes = TraceBytes();
    EXPECT_NE(trace_bytes.find(kind.windowed
                                   ? "console: none, the child starts with "
                                     "CREATE_NO_WINDOW"
                                   : "console: shared with the child"),
              std::string::npos)
        << trace_bytes;
  }
}

TEST_F(WindowedLauncherTest, WindowedInterpreterJustRuns) {
  // A windowed interpreter (as pythonw.exe): the recorder with its image
  // marked for the windowed subsystem. It just runs, under either launcher.
  const std::wstring pythonw = temp().Sub(L"tools\\pythonw.exe");
  PlaceRecorder(pythonw);
  std::string image;
  ASSERT_TRUE(ReadFileBytes(pythonw, &image));
  const size_t optional = OptionalHeaderOffset(image);
  ASSERT_NE(optional, 0u);
  image[optional + kSubsystem] = IMAGE_SUBSYSTEM_WINDOWS_GUI;
  ASSERT_TRUE(WriteFileBytes(pythonw, image));
  for (const LauncherKind& kind : kLaunchers) {
    SCOPED_TRACE(kind.name);
    ProcessOptions options;
    options.set_env[kRecorderExitCodeVar] = L"0xCAFE0003";
    const ProcessResult result = Run(Copy(kind, pythonw), {L"a b"}, options);
    EXPECT_EQ(result.exit_code, 0xCAFE0003u) << result.stderr_bytes;
    EXPECT_EQ(result.stderr_bytes, "");
  }
  ASSERT_EQ(Runs().size(), 2u);
  EXPECT_EQ(Runs()[1].argv.back(), L"a b");
}

TEST_F(WindowedLauncherTest, ExitCodeIsTheChildsWithAllBits) {
  for (const LauncherKind& kind : kLaunchers) {
    SCOPED_TRACE(kind.name);
    const std::wstring copy = Copy(kind);
    for (const wchar_t* code : {L"0", L"1", L"0x100", L"0xC0000005",
                                L"0xFFFFFFFF"}) {
      SCOPED_TRACE(ToUtf8(code));
      ProcessOptions options;
      options.set_env[kRecorderExitCodeVar] = code;
      const ProcessResult result = Run(copy, {}, options);
      EXPECT_EQ(result.exit_code,
                static_cast<uint32_t>(std::stoul(code, nullptr, 0)));
      EXPECT_EQ(result.stderr_bytes, "");
    }
  }
}

TEST_F(WindowedLauncherTest, ErrorGoesToTheStreamTheParentGave) {
  // Standard error a pipe: the same bytes from both launchers, and no box.
  for (const LauncherKind& kind : kLaunchers) {
    SCOPED_TRACE(kind.name);
    ForgetRun();
    ProcessOptions options;
    options.set_env[L"KELVO_LAUNCHER_TRACE"] = TraceFile();
    options.timeout_ms = 20000;
    const ProcessResult result = Run(FailingCopy(kind), {}, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.stderr_bytes, std::string(kUnknownType) + "\r\n");
    EXPECT_EQ(result.stdout_bytes, "");
    const std::string trace_bytes = TraceBytes();
    EXPECT_NE(trace_bytes.find("error: Unknown binary type"),
              std::string::npos) << trace_bytes;
    EXPECT_EQ(trace_bytes.find(kToStream) != std::string::npos,
              kind.windowed) << trace_bytes;
  }
}

TEST_F(WindowedLauncherTest, ErrorWithoutAStreamGoesToTheTraceWithTheBoxOff) {
  // No standard handles at all, as a program started from a shortcut has.
  // The box is off, so that nothing waits on it: the trace shows that it
  // would have been the box, and the run still ends with its code: an error
  // that ends the run at once, and one after which the run goes on to its
  // end (the interpreter cannot start).
  for (const LauncherKind& kind : kLaunchers) {
    SCOPED_TRACE(kind.name);
    const struct {
      const char* name;
      std::wstring copy;
      uint32_t exit_code;
      const char* error;
    } cases[] = {
        {"launcher error", FailingCopy(kind), 1,
         "error: Unknown binary type"},
        {"interpreter that cannot start",
         Copy(kind, temp().Sub(L"tools\\missing\\python.exe")),
         ERROR_FILE_NOT_FOUND, "error: Cannot launch process: "},
    };
    DeleteFileW(temp().Sub(L"tools\\missing\\python.exe").c_str());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ForgetRun();
      SpawnOptions options;
      options.no_standard_streams = true;
      options.set_env[L"KELVO_LAUNCHER_TRACE"] = TraceFile();
      options.set_env[kNoBoxVar] = L"1";
      const ProcessResult result = Spawn(Quoted(c.copy), options,
                                         temp().Sub(L"run"), 20000);
      ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
      EXPECT_EQ(result.exit_code, c.exit_code);
      EXPECT_EQ(result.stderr_bytes, "");
      const std::string trace_bytes = TraceBytes();
      EXPECT_NE(trace_bytes.find(c.error), std::string::npos) << trace_bytes;
      EXPECT_EQ(trace_bytes.find(kTraceOnly) != std::string::npos,
                kind.windowed) << trace_bytes;
      EXPECT_EQ(trace_bytes.find("message box shown"), std::string::npos);
    }
  }
}

TEST_F(WindowedLauncherTest, WarningWithoutAStreamOpensNoBox) {
  // A missing interpreter gives way to the bare name, found beside the copy:
  // the run goes on with a warning. With no standard handles and the box
  // on, the warning is in the trace only; were it collected for the box,
  // the run would wait on it until the time limit ends it.
  const std::wstring gone = temp().Sub(L"gone\\python.exe");
  PlaceRecorder(temp().Sub(L"python.exe"));
  for (const LauncherKind& kind : kLaunchers) {
    SCOPED_TRACE(kind.name);
    ForgetRun();
    const std::wstring copy = Copy(kind, gone);
    DeleteFileW(gone.c_str());
    SpawnOptions options;
    options.no_standard_streams = true;
    options.set_env[L"KELVO_LAUNCHER_TRACE"] = TraceFile();
    options.set_env[kRecorderOutVar] = RecordFile();
    options.set_env[kRecorderExitCodeVar] = L"7";
    options.unset_env.push_back(kNoBoxVar);
    const ProcessResult result =
        Spawn(Quoted(copy), options, temp().Sub(L"run"), 20000);
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    EXPECT_EQ(result.exit_code, 7u);
    const std::string trace_bytes = TraceBytes();
    EXPECT_NE(trace_bytes.find("warning: python_bin_path names "),
              std::string::npos) << trace_bytes;
    EXPECT_EQ(trace_bytes.find("message box shown"), std::string::npos)
        << trace_bytes;
  }
  EXPECT_EQ(Runs().size(), 2u);
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
