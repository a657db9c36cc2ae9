// The launch-data format: the launcher's parser and reader in process, and
// the make_launcher tool that writes and shows the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "launcher/data_parser.h"
#include "launcher/launch_data_format.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/test_support.h"
#include "tools/make_launcher/launch_data_writer.h"

namespace kelvo {
namespace launcher {
namespace {

using namespace std::string_literals;
using testing::CopyFileTo;
using testing::IsTestChild;
using testing::MakeDirs;
using testing::PathExists;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::Quoted;
using testing::ReadFileBytes;
using testing::RunProcess;
using testing::RunThisTestAsChild;
using testing::TempDir;
using testing::TestBinary;
using testing::TestedLauncher;
using testing::WriteFileBytes;

// Checks the launch data from its bytes up to finished launcher copies. A block of NUL-separated
// key=value records is split, converted to wide strings and then read from the end of a file,
// where an 8-byte little-endian trailer gives its length. The later tests build such files with
// the make_launcher tool and compare them with the launcher image, the encoded records and the
// trailer put together here. Tests that need the launcher's own error output run themselves as a
// child process and compare its whole error stream.
typedef std::vector<std::pair<std::string, std::string>> Records;

// Larger than any block, so taking the smaller of it and the block's size gives the whole block.
constexpr int64_t kWhole = std::numeric_limits<int64_t>::max();

TEST(SplitLaunchDataTest, Grammar) {
  // Blocks with NULs inside need the s suffix, since a plain literal would end at the first NUL.
  // Runs of NULs count as one separator: "\0\0a=1\0\0\0b=2\0" gives just a=1 and b=2. The key ends
  // at the first equal sign, so "a=b=c" is key a with value "b=c".
  struct Case {
    const char* name;
    std::string block;
    int64_t size;  // the size passed, at most the block's (kWhole: all of it)
    // For a refused block, these are the records before the bad one, which the parser must still
    // hand over.
    Records records;
    std::wstring error;  // empty: accepted
  } cases[] = {
      {"records_each_ending_in_nul", "binary_type=Bash\0workspace_name=ws\0"s,
       kWhole, {{"binary_type", "Bash"}, {"workspace_name", "ws"}}, L""},
      {"last_record_without_nul", "binary_type=Bash\0workspace_name=ws"s,
       kWhole, {{"binary_type", "Bash"}, {"workspace_name", "ws"}}, L""},
      {"nuls_before_and_between", "\0\0a=1\0\0\0b=2\0"s, kWhole,
       {{"a", "1"}, {"b", "2"}}, L""},
      {"nul_run_at_the_end", "a=1\0\0\0"s, kWhole, {{"a", "1"}}, L""},
      {"nothing_but_nuls", "\0\0\0"s, kWhole, {}, L""},
      {"empty", "", kWhole, {}, L""},
      {"negative_size", "a=1", -1, {}, L""},
      {"read_only_within_size", "a=12345", 4, {{"a", "12"}}, L""},
      {"value_keeps_later_equals", "a=b=c\0b=\0"s, kWhole,
       {{"a", "b=c"}, {"b", ""}}, L""},
      {"keys_are_exact_bytes", "binary_type=1\0Binary_type=2\0key =3"s,
       kWhole, {{"binary_type", "1"}, {"Binary_type", "2"}, {"key ", "3"}},
       L""},
      {"no_equal", "abc", kWhole, {}, L"Cannot find equal symbol in line: abc"},
      {"no_equal_stops_the_parse", "a=1\0abc\0b=2\0"s, kWhole, {{"a", "1"}},
       L"Cannot find equal symbol in line: abc"},
      {"no_equal_shows_utf8", "caf\xc3\xa9", kWhole, {},
       L"Cannot find equal symbol in line: caf\u00e9"},
      {"empty_key", "=x\0"s, kWhole, {}, L"Key is empty string in line: =x"},
      {"duplicate_with_same_value", "a=1\0b=2\0a=1\0"s, kWhole,
       {{"a", "1"}, {"b", "2"}}, L"Duplicated launch info key: a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cap keeps a row from reading past its block, while -1 passes through unchanged. For
    // "a=12345" with size 4 the parser sees only "a=12".
    const int64_t size =
        std::min(c.size, static_cast<int64_t>(c.block.size()));
    std::vector<LaunchRecord> records;
    std::wstring error;
    // The result must be true exactly when the row expects no error.
    EXPECT_EQ(SplitLaunchData(c.block.data(), size, &records, &error),
              c.error.empty());
    // Copied into plain pairs so that one comparison covers keys, values and their order.
    Records flat;
    for (const LaunchRecord& record : records) {
      flat.emplace_back(record.key, record.value);
    }
    EXPECT_EQ(flat, c.records);
    EXPECT_EQ(error, c.error);
  }
}

TEST(ParseLaunchDataTest, ConvertsValuesFromUtf8) {
  // The two bytes c3 a9 must become one character, U+00E9, and the three bytes e2 82 ac must
  // become U+20AC.
  const std::string block = "name=caf\xc3\xa9 \xe2\x82\xac\0path=C:\\x\0"s;
  LaunchInfo info;
  ASSERT_TRUE(ParseLaunchData(&info, block.data(),
                              static_cast<int64_t>(block.size())));
  EXPECT_EQ(info, (LaunchInfo{{"name", L"caf\u00e9 \u20ac"},
                              {"path", L"C:\\x"}}));
}

TEST(ParseLaunchDataTest, ReportsAndKeepsTheRecordsBeforeABadOne) {
  // The parser reports to the error stream, so the calls run in a child whose whole stream the
  // parent can compare.
  if (IsTestChild()) {
    const std::string block = "a=1\0abc\0b=2"s;
    LaunchInfo info;
    EXPECT_FALSE(ParseLaunchData(&info, block.data(),
                                 static_cast<int64_t>(block.size())));
    // The map is used again on purpose: the second call meets a key from the first, must refuse
    // it, and must leave the old value 1 in place.
    EXPECT_EQ(info, (LaunchInfo{{"a", L"1"}}));
    // A key that the map already holds counts as given twice.
    EXPECT_FALSE(ParseLaunchData(&info, "a=2", 3));
    EXPECT_EQ(info, (LaunchInfo{{"a", L"1"}}));
    return;
  }
  ProcessResult child = RunThisTestAsChild();
  // Exit code 0 means that the child's own expectations held as well; if not, its test output is
  // shown.
  EXPECT_EQ(child.exit_code, 0u) << child.stdout_bytes;
  EXPECT_EQ(child.stderr_bytes,
            "LAUNCHER ERROR: Cannot find equal symbol in line: abc\r\n"
            "LAUNCHER ERROR: Duplicated launch info key: a\r\n");
}

// The length may be at most the file size less the 8 trailer bytes, so 92 fits a file of 100 bytes
// and 93 does not. Both numbers are unsigned: a length with the top bit set must be refused as too
// large, not taken for a negative one.
TEST(CheckLaunchDataLengthTest, Bounds) {
  struct Case {
    const char* name;
    // Counts the trailer too.
    uint64_t file_size;
    uint64_t length;
    std::wstring error;  // empty: accepted
  } cases[] = {
      {"no_data", 100, 0, L"No data appended, cannot launch anything!"},
      {"data_fills_the_file", 100, 92, L""},
      {"one_byte_too_many", 100, 93,
       L"Launch data is corrupted: the trailer gives 93 bytes but the file "
       L"holds only 92 before it"},
      {"trailer_alone", 8, 1,
       L"Launch data is corrupted: the trailer gives 1 bytes but the file "
       L"holds only 0 before it"},
      {"negative_as_signed", 100, UINT64_MAX,
       L"Launch data is corrupted: the trailer gives 18446744073709551615 "
       L"bytes but the file holds only 92 before it"},
      {"two_to_the_63", 100, uint64_t{1} << 63,
       L"Launch data is corrupted: the trailer gives 9223372036854775808 "
       L"bytes but the file holds only 92 before it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring error;
    EXPECT_EQ(CheckLaunchDataLength(c.file_size, c.length, &error),
              c.error.empty());
    EXPECT_EQ(error, c.error);
  }
}

TEST(ReadLaunchDataTest, ReadsOnlyTheBlockBeforeTheTrailer) {
  TempDir dir;
  // The bytes before the block would not parse: they must not be read.
  const std::string block = "binary_type=Bash\0"s;
  // The file has 5 + 17 + 8 = 30 bytes, so the reader must start at 30 - 8 - 17 = 5, just after
  // the junk. Started at 0, it would meet "junk", which has no equal sign.
  ASSERT_TRUE(WriteFileBytes(dir.Sub(L"t.exe"),
                             "junk\0"s + block +
                                 EncodeLaunchDataTrailer(block.size())));
  LaunchInfo info;
  ASSERT_TRUE(ReadLaunchData(dir.Sub(L"t.exe"), &info));
  EXPECT_EQ(info, (LaunchInfo{{"binary_type", L"Bash"}}));

  // Block and trailer alone, N = E - 8.
  ASSERT_TRUE(WriteFileBytes(dir.Sub(L"u.exe"),
                             block + EncodeLaunchDataTrailer(block.size())));
  // The map must be empty before the next read, because a key it already holds counts as a
  // duplicate.
  info.clear();
  ASSERT_TRUE(ReadLaunchData(dir.Sub(L"u.exe"), &info));
  EXPECT_EQ(info, (LaunchInfo{{"binary_type", L"Bash"}}));
}

TEST(ReadLaunchDataTest, ReportsFilesWithoutATrailer) {
  if (IsTestChild()) {
    TempDir dir;
    // Seven bytes, one fewer than the trailer needs.
    ASSERT_TRUE(WriteFileBytes(dir.Sub(L"short.exe"), "\x07\0\0\0\0\0\0"s));
    ASSERT_TRUE(WriteFileBytes(dir.Sub(L"empty.exe"), ""));
    // The order of the names is the order of the three messages that the parent expects. A file
    // that exists but is too short gets a different message from one that cannot be opened.
    for (const wchar_t* name : {L"short.exe", L"empty.exe", L"missing.exe"}) {
      LaunchInfo info;
      EXPECT_FALSE(ReadLaunchData(dir.Sub(name), &info)) << name;
      EXPECT_TRUE(info.empty());
    }
    return;
  }
  ProcessResult child = RunThisTestAsChild();
  EXPECT_EQ(child.exit_code, 0u) << child.stdout_bytes;
  EXPECT_EQ(child.stderr_bytes,
            "LAUNCHER ERROR: Launch data is corrupted: the file is shorter "
            "than its 8-byte trailer\r\n"
            "LAUNCHER ERROR: Launch data is corrupted: the file is shorter "
            "than its 8-byte trailer\r\n"
            "LAUNCHER ERROR: Cannot open the binary to read launch data\r\n");
}

// ---- The writer and the make_launcher tool ----

TEST(LaunchDataFormatTest, TrailerIsLittleEndian) {
  // All eight bytes differ, so any wrong byte order shows. None of them is zero, so the result can
  // be compared with a plain literal.
  const std::string trailer = EncodeLaunchDataTrailer(0x0102030405060708);
  EXPECT_EQ(trailer, "\x08\x07\x06\x05\x04\x03\x02\x01");
  EXPECT_EQ(DecodeLaunchDataTrailer(
                reinterpret_cast<const unsigned char*>(trailer.data())),
            0x0102030405060708u);
  // The temporary string lives until the whole expression ends, so the pointer stays valid during
  // the decoding.
  EXPECT_EQ(DecodeLaunchDataTrailer(reinterpret_cast<const unsigned char*>(
                EncodeLaunchDataTrailer(UINT64_MAX).data())),
            UINT64_MAX);
}

// The kinds' table is the one source of the kind values and flags: the
// `binary_type` value set is its rows, each value maps to its flag and back,
// and every key is read by kinds of the table only.
TEST(LauncherKindsTest, TheTableGivesTheValuesAndTheFlags) {
  const LaunchDataKey& kind_key = kLaunchDataKeys[0];
  EXPECT_EQ(ValueList(kind_key.values).size(), size_t{kLauncherKindCount});
  unsigned every = 0;
  for (const LauncherKind& row : kLauncherKinds) {
    SCOPED_TRACE(row.value);
    EXPECT_TRUE(IsAcceptedValue(kind_key, row.value));
    EXPECT_EQ(LauncherKindOfValue(row.value), row.flag);
    EXPECT_EQ(LauncherKindValue(row.flag), row.value);
    EXPECT_EQ(every & row.flag, 0u) << "two rows share a flag";
    every |= row.flag;
  }
  EXPECT_EQ(every, unsigned{kEveryKind});
  EXPECT_FALSE(IsAcceptedValue(kind_key, ""));
  EXPECT_EQ(LauncherKindOfValue("python"), 0u);
  for (size_t i = 0; i < kLaunchDataKeyCount; ++i) {
    const LaunchDataKey& key = kLaunchDataKeys[i];
    SCOPED_TRACE(key.name);
    EXPECT_NE(key.read_by, 0u);
    EXPECT_EQ(key.read_by & ~every, 0u);
    EXPECT_EQ(key.required_by & ~key.read_by, 0u);
  }
}

// Each kind's required keys in the table are exactly what its launcher
// looks up: a copy with just those starts, and one without any of them ends
// with that key's name.
TEST(LaunchDataKeysTest, RequiredKeysAreWhatEachLauncherLooksUp) {
  TempDir dir;
  for (const LauncherKind& row : kLauncherKinds) {
    const unsigned kind = row.flag;
    std::vector<std::string> required;
    for (size_t i = 0; i < kLaunchDataKeyCount; ++i) {
      const LaunchDataKey& key = kLaunchDataKeys[i];
      if ((key.required_by & kind) == 0) continue;
      required.push_back(std::string(key.name) + "=" +
                         (i == 0 ? LauncherKindValue(kind) : key.example));
    }
    for (size_t left_out = 0; left_out <= required.size(); ++left_out) {
      std::vector<std::string> records = required;
      std::string missing_key;
      if (left_out < required.size()) {
        missing_key = KeyOfRecord(records[left_out]);
        records.erase(records.begin() + left_out);
      }
      SCOPED_TRACE(LauncherKindValue(kind) + " without " + missing_key);
      // binary_type itself is looked up by the entry, with its own message.
      if (missing_key == kLaunchDataKeys[0].name) continue;
      const std::wstring copy = dir.Sub(L"prog.exe");
      testing::MakeLauncherCopy(copy, records);
      const ProcessResult r =
          RunProcess(Quoted(copy) + L" --print_launcher_command");
      if (missing_key.empty()) {
        // The Bash launcher hands the flag to the script, so its row goes
        // on to start the (missing) bare "bash.exe".
        EXPECT_EQ(r.stderr_bytes.find("Cannot find key"), std::string::npos)
            << r.stderr_bytes;
        if (kind != kBashKind) {
          EXPECT_EQ(r.exit_code, 0u);
        }
      } else {
        EXPECT_EQ(r.exit_code, 1u);
        // After the warning for the example's interpreter, which is missing.
        const size_t at = r.stderr_bytes.find("LAUNCHER ERROR: ");
        ASSERT_NE(at, std::string::npos) << r.stderr_bytes;
        EXPECT_EQ(r.stderr_bytes.substr(at, r.stderr_bytes.find("\r\n", at) - at),
                  "LAUNCHER ERROR: Cannot find key \"" + missing_key +
                      "\" from launch data.");
      }
    }
  }
}

// Puts the text on the command line as it is, so callers must quote paths and records that may
// hold blanks.
ProcessResult RunTool(const std::wstring& arguments,
                      const ProcessOptions& options = ProcessOptions()) {
  return RunProcess(Quoted(TestBinary(L"make_launcher.exe")) + L" " +
                        arguments,
                    options);
}

// A full set of records for a Python launcher. Its order matters to callers: workspace_name stands
// at index 1, where one test replaces it. The interpreter path is given in UTF-8.
std::vector<std::string> PythonRecords(const std::string& interpreter) {
  return {"binary_type=Python", "workspace_name=ws",
          "symlink_runfiles_enabled=0", "python_bin_path=" + interpreter,
          "use_zip_file=0"};
}

// Each record gets a leading space and its own quotes, so the result can be put straight after a
// quoted path.
std::wstring Arguments(const std::vector<std::string>& records) {
  std::wstring text;
  for (const std::string& record : records) {
    text += L" " + Quoted(testing::FromUtf8(record));
  }
  return text;
}

// The version that make_launcher --version gives, its last word.
std::string ToolVersion() {
  const ProcessResult r = RunTool(L"--version");
  EXPECT_EQ(r.exit_code, 0u);
  const std::string line = r.stdout_bytes.substr(0, r.stdout_bytes.find('\r'));
  return line.substr(line.rfind(' ') + 1);
}

// Make, show, run: the copy starts its interpreter, and an existing output
// is replaced without a temporary file left beside it.
TEST(MakeLauncherTest, WritesACopyThatShowsAndRuns) {
  TempDir dir;
  const std::wstring launcher = TestedLauncher();
  const std::wstring copy = dir.Sub(L"prog.exe");
  ASSERT_TRUE(WriteFileBytes(copy, "an older copy"));
  std::vector<std::string> records =
      PythonRecords(testing::ToUtf8(TestBinary(L"recorder.exe")));
  records[1] = "workspace_name=caf\xc3\xa9 ws";
  ProcessResult made =
      RunTool(Quoted(launcher) + L" " + Quoted(copy) + Arguments(records));
  ASSERT_EQ(made.exit_code, 0u) << made.stderr_bytes;
  EXPECT_EQ(made.stderr_bytes, "");
  EXPECT_EQ(testing::ListDir(dir.path()),
            std::vector<std::wstring>{L"prog.exe"});

  std::string image, written;
  ASSERT_TRUE(ReadFileBytes(launcher, &image));
  ASSERT_TRUE(ReadFileBytes(copy, &written));
  const std::string block = tools::EncodeLaunchRecords(records);
  // The block padded with NULs to a size of a multiple of 8.
  EXPECT_EQ(written, image + tools::LaunchDataTail(image.size(), block));
  EXPECT_EQ(written.size() % 8, 0u);

  ProcessResult shown = RunTool(L"--show " + Quoted(copy));
  EXPECT_EQ(shown.exit_code, 0u) << shown.stderr_bytes;
  std::string lines = "# launcher version " + ToolVersion() + "\r\n";
  for (const std::string& record : records) lines += record + "\r\n";
  EXPECT_EQ(shown.stdout_bytes, lines);

  ProcessOptions options;
  options.set_env[testing::kRecorderOutVar] = dir.Sub(L"record.txt");
  options.set_env[testing::kRecorderExitCodeVar] = L"3";
  ProcessResult ran = RunProcess(Quoted(copy) + L" arg", options);
  EXPECT_EQ(ran.exit_code, 3u) << ran.stderr_bytes;
  const std::vector<testing::RecordedRun> runs =
      testing::ReadRecordedRuns(dir.Sub(L"record.txt"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv,
            (std::vector<std::wstring>{runs[0].argv[0], dir.Sub(L"prog"),
                                       L"arg"}));
}

// A copy given as the launcher: refused, or with --replace its launch data
// is left out, not kept as dead bytes before the new.
TEST(MakeLauncherTest, ReplacesTheDataOfACopyOnlyWhenAsked) {
  TempDir dir;
  const std::wstring old_copy = dir.Sub(L"old.exe");
  const std::wstring copy = dir.Sub(L"new.exe");
  testing::MakeLauncherCopy(old_copy, PythonRecords("python"));
  ProcessResult refused = RunTool(Quoted(old_copy) + L" " + Quoted(copy) +
                                  Arguments(PythonRecords("python")));
  EXPECT_EQ(refused.exit_code, 2u);
  EXPECT_EQ(refused.stderr_bytes.substr(0, refused.stderr_bytes.find("\r\n")),
            "make_launcher: " + testing::ToUtf8(old_copy) +
                " is a launcher copy: it carries launch data already. Give "
                "the bare launcher.exe, or --replace to replace its launch "
                "data");
  EXPECT_FALSE(PathExists(copy));

  const std::vector<std::string> records = PythonRecords("py.exe");
  ProcessResult replaced = RunTool(L"--replace " + Quoted(old_copy) + L" " +
                                   Quoted(copy) + Arguments(records));
  ASSERT_EQ(replaced.exit_code, 0u) << replaced.stderr_bytes;
  std::string image, written;
  ASSERT_TRUE(ReadFileBytes(TestedLauncher(), &image));
  ASSERT_TRUE(ReadFileBytes(copy, &written));
  const std::string block = tools::EncodeLaunchRecords(records);
  EXPECT_EQ(written, image + tools::LaunchDataTail(image.size(), block));

  // A copy replaced in place; the bare launcher is not turned into one.
  const std::vector<std::string> again = PythonRecords("again.exe");
  ProcessResult in_place = RunTool(L"--replace " + Quoted(copy) + L" " +
                                   Quoted(copy) + Arguments(again));
  ASSERT_EQ(in_place.exit_code, 0u) << in_place.stderr_bytes;
  ASSERT_TRUE(ReadFileBytes(copy, &written));
  const std::string again_block = tools::EncodeLaunchRecords(again);
  EXPECT_EQ(written, image + tools::LaunchDataTail(image.size(), again_block));
  EXPECT_EQ(testing::ListDir(dir.path()),
            (std::vector<std::wstring>{L"new.exe", L"old.exe"}));
  const std::wstring bare = dir.Sub(L"bare.exe");
  ASSERT_TRUE(CopyFileTo(TestedLauncher(), bare));
  ProcessResult refused_bare = RunTool(L"--replace " + Quoted(bare) + L" " +
                                       Quoted(bare) + Arguments(again));
  EXPECT_EQ(refused_bare.exit_code, 2u);
  EXPECT_EQ(refused_bare.stderr_bytes.substr(
                0, refused_bare.stderr_bytes.find("\r\n")),
            "make_launcher: the output is the launcher itself");
}

// The tool and the launcher built with it carry one version, which --show
// reads from a copy's version resource; a copy of a launcher without one
// shows "unknown".
TEST(MakeLauncherTest, ShowsTheVersionOfTheLauncherACopyWasMadeFrom) {
  const ProcessResult version = RunTool(L"--version");
  EXPECT_EQ(version.exit_code, 0u);
  EXPECT_EQ(version.stderr_bytes, "");
  const std::string number = ToolVersion();
  EXPECT_EQ(version.stdout_bytes,
            "make_launcher (kelvo launcher) " + number + "\r\n");
  EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos)
      << number;

  TempDir dir;
  const std::wstring copy = dir.Sub(L"prog.exe");
  testing::MakeLauncherCopy(copy, PythonRecords("python"));
  // A program without a version resource, given launch data.
  std::string unversioned;
  ASSERT_TRUE(ReadFileBytes(TestBinary(L"recorder.exe"), &unversioned));
  const std::string block = tools::EncodeLaunchRecords(PythonRecords("py"));
  ASSERT_TRUE(WriteFileBytes(
      dir.Sub(L"old.exe"),
      unversioned + block + EncodeLaunchDataTrailer(block.size())));
  const struct {
    std::wstring file;
    std::string first_line;
  } cases[] = {
      {copy, "# launcher version " + number},
      {dir.Sub(L"old.exe"), "# launcher version unknown"},
  };
  for (const auto& c : cases) {
    const ProcessResult shown = RunTool(L"--show " + Quoted(c.file));
    EXPECT_EQ(shown.exit_code, 0u) << shown.stderr_bytes;
    EXPECT_EQ(shown.stdout_bytes.substr(0, shown.stdout_bytes.find("\r\n")),
              c.first_line);
  }
  const ProcessResult extra = RunTool(L"--version x");
  EXPECT_EQ(extra.exit_code, 2u);
  EXPECT_EQ(extra.stderr_bytes.substr(0, extra.stderr_bytes.find("\r\n")),
            "make_launcher: --version takes no arguments");
}

// --show escapes what it prints as the launcher's echoes do, one record a
// line, and exits with 1 when the block holds no record or one that the
// launcher would refuse (after printing what it holds).
TEST(MakeLauncherTest, ShowEscapesAndSaysWhatTheLauncherWouldRefuse) {
  TempDir dir;
  const std::string good = tools::EncodeLaunchRecords(PythonRecords("python"));
  const std::string version = "# launcher version " + ToolVersion() + "\r\n";
  std::string good_lines;
  for (const std::string& record : PythonRecords("python")) {
    good_lines += record + "\r\n";
  }
  struct Case {
    const char* name;
    std::string block;
    uint32_t exit_code;
    std::string stdout_bytes;  // after the version line
    std::string error;         // after "make_launcher: COPY"
  } cases[] = {
      {"control_sequence_in_an_unread_key", good + "colour=\x1b[2J\xff\0"s, 0,
       good_lines + "colour=\\x1b[2J\\xff\r\n", ""},
      {"line_feed_in_a_value",
       "binary_type=Python\0workspace_name=w\ns\0"s, 1,
       "binary_type=Python\r\nworkspace_name=w\\x0as\r\n",
       ": the launcher would refuse this launch data: workspace_name=w\\x0as: "
       "the value holds a control character, which no launcher value can; "
       "give it on one line without them"},
      {"records_separated_by_cr_lf",
       "binary_type=Python\r\nworkspace_name=ws\r\n\0"s, 1,
       "binary_type=Python\\x0d\\x0aworkspace_name=ws\\x0d\\x0a\r\n",
       ": the launcher would refuse this launch data: "
       "binary_type=Python\\x0d\\x0aworkspace_name=ws\\x0d\\x0a: the "
       "value must be one of Python, Bash, Java"},
      {"nothing_but_nuls", std::string(16, '\0'), 1, "",
       " carries no launch data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring copy = dir.Sub(testing::FromUtf8(c.name) + L".exe");
    testing::MakeLauncherCopyWithBlock(copy, c.block);
    const ProcessResult shown = RunTool(L"--show " + Quoted(copy));
    EXPECT_EQ(shown.exit_code, c.exit_code);
    EXPECT_EQ(shown.stdout_bytes,
              c.stdout_bytes.empty() ? "" : version + c.stdout_bytes);
    EXPECT_EQ(shown.stderr_bytes,
              c.error.empty()
                  ? ""
                  : "make_launcher: " + testing::ToUtf8(copy) + c.error +
                        "\r\n");
  }
}

TEST(MakeLauncherTest, HelpListsEveryKey) {
  ProcessResult help = RunTool(L"--help");
  EXPECT_EQ(help.exit_code, 0u);
  EXPECT_EQ(help.stderr_bytes, "");
  EXPECT_EQ(help.stdout_bytes.rfind("usage: make_launcher", 0), 0u);
  for (size_t i = 0; i < kLaunchDataKeyCount; ++i) {
    EXPECT_NE(help.stdout_bytes.find("\r\n  " +
                                     std::string(kLaunchDataKeys[i].name) +
                                     " ("),
              std::string::npos)
        << kLaunchDataKeys[i].name;
  }
  // Every key names the kinds that read it.
  EXPECT_EQ(help.stdout_bytes.find(" (;"), std::string::npos)
      << help.stdout_bytes;
}

TEST(MakeLauncherTest, RefusesBadUsageAndBadFiles) {
  TempDir dir;
  const std::wstring launcher = Quoted(TestedLauncher());
  const std::wstring output = Quoted(dir.Sub(L"out.exe"));
  const std::wstring make = launcher + L" " + output + L" ";
  ASSERT_TRUE(WriteFileBytes(dir.Sub(L"short.exe"), "abc"));
  ASSERT_TRUE(WriteFileBytes(dir.Sub(L"text.exe"), "twelve bytes"));
  // An MZ header whose PE header pointer leads past the end of the file.
  ASSERT_TRUE(WriteFileBytes(dir.Sub(L"mz.exe"),
                             "MZ" + std::string(0x3A, '\0') + "\x40\0\0\0"s +
                                 "PE\0"s));
  MakeDirs(dir.Sub(L"folder.exe"));
  const std::string python = "binary_type=Python workspace_name=ws "
                             "symlink_runfiles_enabled=0 ";
  const std::wstring good_python =
      testing::FromUtf8(python + "python_bin_path=python use_zip_file=0");
  struct Case {
    const char* name;
    std::wstring arguments;
    uint32_t exit_code;
    std::string message;  // the first line of the error output
  } cases[] = {
      {"record_without_equal", make + L"a=1 abc", 2,
       "make_launcher: record has no \"=\": abc"},
      {"empty_key", make + L"=x", 2,
       "make_launcher: record has an empty key: =x"},
      {"key_given_twice", make + L"a=1 b=2 a=1", 2,
       "make_launcher: key given twice: a"},
      {"no_records", make, 2,
       "make_launcher: expected a launcher, an output and records"},
      {"show_without_file", L"--show", 2,
       "make_launcher: --show takes exactly one file"},
      {"help_with_arguments", L"--help x", 2,
       "make_launcher: --help takes no arguments"},
      {"no_binary_type", make + L"workspace_name=ws", 2,
       "make_launcher: no binary_type record; it must be one of Python, "
       "Bash, Java"},
      {"kind_in_lower_case", make + L"workspace_name=ws binary_type=python",
       2,
       "make_launcher: binary_type=python: the value must be one of Python, "
       "Bash, Java"},
      {"misspelt_kind_key", make + L"binary_typ=Python", 2,
       "make_launcher: unknown key \"binary_typ\" (did you mean "
       "binary_type?)"},
      {"misspelt_key_in_upper_case",
       make + L"binary_type=Bash BASH_BIN_PATH=x", 2,
       "make_launcher: unknown key \"BASH_BIN_PATH\" (did you mean "
       "bash_bin_path?)"},
      {"unknown_key_far_from_all", make + L"binary_type=Bash colour=red", 2,
       "make_launcher: unknown key \"colour\" (make_launcher --help lists "
       "the keys)"},
      {"flag_not_0_or_1", make + testing::FromUtf8(python) +
                              L"python_bin_path=python use_zip_file=true",
       2,
       "make_launcher: use_zip_file=true: the value must be one of 0, 1"},
      {"unix_path_refused_before_run_time",
       make + testing::FromUtf8(python) +
           L"python_bin_path=/usr/bin/python3 use_zip_file=0",
       2,
       "make_launcher: python_bin_path=/usr/bin/python3: Unix-style paths are "
       "unsupported when the launcher runs; give a runfiles path (such as "
       "ws/tools/python.exe) or a Windows path with a drive (C:\\...)"},
      {"refused_value_escaped",
       make + testing::FromUtf8(python) +
           L"python_bin_path=python use_zip_file=\x1b[2J1",
       2,
       "make_launcher: use_zip_file=\\x1b[2J1: the value must be one of 0, "
       "1"},
      {"key_of_another_kind",
       make + good_python + L" bash_bin_path=bash", 2,
       "make_launcher: bash_bin_path is not read by a Python launcher"},
      {"required_keys_missing", make + L"binary_type=Java workspace_name=ws",
       2,
       "make_launcher: a Java launcher needs symlink_runfiles_enabled, "
       "java_bin_path, java_start_class, classpath, jvm_flags"},
      {"launcher_is_text",
       Quoted(dir.Sub(L"text.exe")) + L" " + output + L" " + good_python, 2,
       "make_launcher: " + testing::ToUtf8(dir.Sub(L"text.exe")) +
           " is not a Windows executable (no MZ and PE headers)"},
      {"pe_pointer_past_the_end",
       Quoted(dir.Sub(L"mz.exe")) + L" " + output + L" " + good_python, 2,
       "make_launcher: " + testing::ToUtf8(dir.Sub(L"mz.exe")) +
           " is not a Windows executable (no MZ and PE headers)"},
      {"missing_launcher",
       Quoted(dir.Sub(L"none.exe")) + L" " + output + L" " + good_python, 1,
       "make_launcher: cannot open " + testing::ToUtf8(dir.Sub(L"none.exe")) +
           ": (error: 2): "},
      {"output_in_missing_folder",
       launcher + L" " + Quoted(dir.Sub(L"no\\out.exe")) + L" " + good_python,
       1,
       "make_launcher: cannot create " +
           testing::ToUtf8(dir.Sub(L"no\\out.exe")) + "."},
      {"output_is_a_folder",
       launcher + L" " + Quoted(dir.Sub(L"folder.exe")) + L" " + good_python,
       1,
       "make_launcher: cannot rename the new copy to " +
           testing::ToUtf8(dir.Sub(L"folder.exe")) + ": (error: "},
      {"show_launcher_without_data", L"--show " + launcher, 1,
       "make_launcher: " + testing::ToUtf8(TestedLauncher()) +
           " carries no launch data"},
      {"show_file_shorter_than_trailer",
       L"--show " + Quoted(dir.Sub(L"short.exe")), 1,
       "make_launcher: " + testing::ToUtf8(dir.Sub(L"short.exe")) +
           " is shorter than the 8-byte trailer"},
  };
  const std::vector<std::wstring> files = testing::ListDir(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = RunTool(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // Rows that end before a system text or a temporary file's random
    // part give the start only.
    const std::string first_line =
        r.stderr_bytes.substr(0, r.stderr_bytes.find("\r\n"));
    EXPECT_EQ(first_line.substr(0, c.message.size()), c.message);
    if (c.message.back() != '.' && c.message.back() != ' ') {
      EXPECT_EQ(first_line, c.message);
    }
    EXPECT_EQ(r.stdout_bytes, "");
    // Nothing written, not even a temporary file.
    EXPECT_EQ(testing::ListDir(dir.path()), files);
  }
}

TEST(MakeLauncherTest, RefusesToWriteOverItsLauncher) {
  // Another process reads the launcher and lets it be deleted but not
  // written, so that a write over it fails.
  TempDir dir;
  const std::wstring input = dir.Sub(L"in.exe");
  ASSERT_TRUE(CopyFileTo(TestedLauncher(), input));
  std::string image;
  ASSERT_TRUE(ReadFileBytes(input, &image));
  for (const std::wstring& output : {input, dir.Sub(L"IN.EXE")}) {
    SCOPED_TRACE(testing::ToUtf8(output));
    {
      trune_util::AutoHandle reader(CreateFileW(
          input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(reader.IsValid());
      ProcessResult r =
          RunTool(Quoted(input) + L" " + Quoted(output) +
                  Arguments(PythonRecords("python")));
      EXPECT_EQ(r.exit_code, 2u);
      EXPECT_EQ(r.stderr_bytes.substr(0, r.stderr_bytes.find("\r\n")),
                "make_launcher: the output is the launcher itself");
    }
    std::string kept;
    EXPECT_TRUE(ReadFileBytes(input, &kept));
    EXPECT_TRUE(kept == image) << "the launcher changed";
  }
}

}  // namespace
}  // namespace launcher
}  // namespace kelvo
