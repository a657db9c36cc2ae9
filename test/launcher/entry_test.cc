// The process entry, end to end through real launcher copies: reading the
// launch data from argv[0], its failures, and the choice of launcher kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launch_data_format.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

using namespace std::string_literals;

const char kParseFailure[] = "LAUNCHER ERROR: Failed to parse launch info.\r\n";
const char kUnknownType[] =
    "LAUNCHER ERROR: Unknown binary type, cannot launch anything.\r\n";

class EntryTest : public ::testing::Test {
 protected:
  // Starts the copy at `program` (as written on the command line) with the
  // given arguments.
  ProcessResult Start(const std::wstring& program,
                      const std::wstring& arguments = L"",
                      const ProcessOptions& options = ProcessOptions()) {
    ProcessResult result = RunProcess(
        Quoted(program) + (arguments.empty() ? L"" : L" " + arguments),
        options);
    EXPECT_TRUE(result.started) << "error " << result.start_error;
    return result;
  }

  TempDir dir_;
};

TEST_F(EntryTest, BadLaunchDataEndsWithTheParseFailure) {
  std::string built;
  ASSERT_TRUE(ReadFileBytes(TestedLauncher(), &built));
  // The image's end, not its last bytes, says where launch data begin: a
  // launcher that ends in other bytes than zeros (text in the last
  // section's padding here) holds none either.
  ASSERT_GE(built.size(), 8u);
  std::string ending_in_text = built;
  ending_in_text.replace(built.size() - 8, 8, "</text>\n");
  for (const std::string& image : {built, ending_in_text}) {
    SCOPED_TRACE(image == built ? "as built" : "ending in text");
    const std::string room = std::to_string(image.size());
    auto with_block = [](const std::string& block) {
      return block + launcher::EncodeLaunchDataTrailer(block.size());
    };
    struct Case {
      const char* name;
      std::string appended;  // bytes after the launcher image
      std::string message;   // the reader's message, before the parse failure
    } cases[] = {
        {"plain_launcher", "", "No data appended, cannot launch anything!"},
        {"empty_block", with_block(""),
         "No data appended, cannot launch anything!"},
        {"record_without_equal", with_block("binary_type=Bash\0abc\0"s),
         "Cannot find equal symbol in line: abc"},
        {"empty_key", with_block("=x\0"s), "Key is empty string in line: =x"},
        // Echoed bytes are escaped: no control sequence reaches the terminal.
        {"record_with_a_control_sequence",
         with_block("binary_type=Bash\0\x1b[2J\xff\0"s),
         "Cannot find equal symbol in line: \\x1b[2J\\xff"},
        {"key_given_twice",
         with_block("binary_type=Bash\0binary_type=Bash\0"s),
         "Duplicated launch info key: binary_type"},
        {"length_negative", launcher::EncodeLaunchDataTrailer(UINT64_MAX),
         "Launch data is corrupted: the trailer gives 18446744073709551615 "
         "bytes but the file holds only " + room + " before it"},
        {"length_beyond_the_file",
         launcher::EncodeLaunchDataTrailer(image.size() + 1),
         "Launch data is corrupted: the trailer gives " +
             std::to_string(image.size() + 1) +
             " bytes but the file holds only " + room + " before it"},
        {"length_two_to_the_63",
         launcher::EncodeLaunchDataTrailer(uint64_t{1} << 63),
         "Launch data is corrupted: the trailer gives 9223372036854775808 "
         "bytes but the file holds only " + room + " before it"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::wstring copy = dir_.Sub(FromUtf8(c.name) + L".exe");
      ASSERT_TRUE(WriteFileBytes(copy, image + c.appended));
      ProcessResult r = Start(copy);
      EXPECT_EQ(r.exit_code, 1u);
      EXPECT_EQ(r.stderr_bytes,
                "LAUNCHER ERROR: " + c.message + "\r\n" + kParseFailure);
      EXPECT_EQ(r.stdout_bytes, "");
    }
  }
}

TEST_F(EntryTest, BinaryTypeMustNameAKindExactly) {
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::string error;
  } cases[] = {
      {"missing", {"workspace_name=ws", "Binary_type=Python"},
       "LAUNCHER ERROR: Cannot find key \"binary_type\" from launch "
       "data.\r\n"},
      {"lower_case", {"binary_type=python"}, kUnknownType},
      {"upper_case", {"binary_type=PYTHON"}, kUnknownType},
      {"trailing_blank", {"binary_type=Python "}, kUnknownType},
      {"empty", {"binary_type="}, kUnknownType},
      {"other_kind", {"binary_type=Ruby"}, kUnknownType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring copy = dir_.Sub(FromUtf8(c.name) + L".exe");
    MakeLauncherCopy(copy, c.records);
    ProcessResult r = Start(copy);
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_EQ(r.stderr_bytes, c.error);
    EXPECT_EQ(r.stdout_bytes, "");
  }
}

TEST_F(EntryTest, ExecutableIsArgvZeroWithExeEnsured) {
  MakeLauncherCopy(dir_.Sub(L"prog.exe"), {"binary_type=Nope"});
  // Each start gets as far as the kind, so the data of prog.exe was read;
  // a second suffix would have failed to open the file.
  for (const wchar_t* argv0 : {L"prog", L"PROG.EXE", L"prog.exe"}) {
    SCOPED_TRACE(ToUtf8(argv0));
    ProcessResult r = Start(dir_.Sub(argv0));
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_EQ(r.stderr_bytes, kUnknownType);
  }
}

// The interpreter of the Python and Bash kinds is the recorder: what it
// received shows which kind ran, and its exit code must come back whole.
TEST_F(EntryTest, RunsTheNamedKindAndReturnsItsExitCode) {
  const std::string recorder = ToUtf8(TestBinary(L"recorder.exe"));
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::wstring first_argument_end;  // how the interpreter's first ends
  } cases[] = {
      {"python",
       {"binary_type=Python", "workspace_name=ws",
        "symlink_runfiles_enabled=0", "python_bin_path=" + recorder,
        "use_zip_file=0"},
       L"\\prog"},
      {"bash",
       {"binary_type=Bash", "workspace_name=ws", "symlink_runfiles_enabled=0",
        "bash_bin_path=" + recorder},
       L"-c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring folder = dir_.Sub(FromUtf8(c.name));
    MakeDirs(folder);
    MakeLauncherCopy(folder + L"\\prog.exe", c.records);
    ProcessOptions options;
    options.set_env[kRecorderOutVar] = folder + L"\\runs.txt";
    options.set_env[kRecorderExitCodeVar] = L"0xCAFE0003";
    ProcessResult r = Start(folder + L"\\prog.exe", L"", options);
    EXPECT_EQ(r.exit_code, 0xCAFE0003u) << r.stderr_bytes;
    EXPECT_EQ(r.stderr_bytes, "");
    std::vector<RecordedRun> runs = ReadRecordedRuns(folder + L"\\runs.txt");
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_GE(runs[0].argv.size(), 2u);
    const std::wstring& first = runs[0].argv[1];
    // The Python kind passes the script path (folder\prog), Bash "-c".
    const size_t end_size = std::min(first.size(), c.first_argument_end.size());
    EXPECT_EQ(first.substr(first.size() - end_size), c.first_argument_end);
  }
}

TEST_F(EntryTest, JavaKindPrintsItsJvmOnRequest) {
  const std::wstring jvm = TestBinary(L"recorder.exe");
  MakeLauncherCopy(dir_.Sub(L"prog.exe"),
                   {"binary_type=Java", "workspace_name=ws",
                    "symlink_runfiles_enabled=0",
                    "java_bin_path=" + ToUtf8(jvm),
                    "java_start_class=--print_javabin"});
  ProcessResult r = Start(dir_.Sub(L"prog.exe"));
  EXPECT_EQ(r.exit_code, 0u) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, ToUtf8(jvm) + "\r\n");
  EXPECT_EQ(r.stderr_bytes, "");
}

TEST_F(EntryTest, FailedAllocationEndsWithTheLaunchersLine) {
  // The launcher's allocation functions, in a fixture of their own: no
  // launch of a copy can be made to run out of memory at will.
  ProcessResult r = Start(TestBinary(L"out_of_memory.exe"));
  EXPECT_EQ(r.exit_code, 3u);
  EXPECT_EQ(r.stderr_bytes, "LAUNCHER ERROR: Out of memory\r\n");
  EXPECT_EQ(r.stdout_bytes, "");
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
