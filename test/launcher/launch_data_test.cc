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
using testing::PathExists;
using testing::ProcessResult;
using testing::Quoted;
using testing::ReadFileBytes;
using testing::RunProcess;
using testing::RunThisTestAsChild;
using testing::TempDir;
using testing::TestBinary;
using testing::WriteFileBytes;

typedef std::vector<std::pair<std::string, std::string>> Records;

constexpr int64_t kWhole = std::numeric_limits<int64_t>::max();

TEST(SplitLaunchDataTest, Grammar) {
  struct Case {
    const char* name;
    std::string block;
    int64_t size;  // the size passed, at most the block's (kWhole: all of it)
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
    const int64_t size =
        std::min(c.size, static_cast<int64_t>(c.block.size()));
    std::vector<LaunchRecord> records;
    std::wstring error;
    EXPECT_EQ(SplitLaunchData(c.block.data(), size, &records, &error),
              c.error.empty());
    Records flat;
    for (const LaunchRecord& record : records) {
      flat.emplace_back(record.key, record.value);
    }
    EXPECT_EQ(flat, c.records);
    EXPECT_EQ(error, c.error);
  }
}

TEST(ParseLaunchDataTest, ConvertsValuesFromUtf8) {
  const std::string block = "name=caf\xc3\xa9 \xe2\x82\xac\0path=C:\\x\0"s;
  LaunchInfo info;
  ASSERT_TRUE(ParseLaunchData(&info, block.data(),
                              static_cast<int64_t>(block.size())));
  EXPECT_EQ(info, (LaunchInfo{{"name", L"caf\u00e9 \u20ac"},
                              {"path", L"C:\\x"}}));
}

TEST(ParseLaunchDataTest, ReportsAndKeepsTheRecordsBeforeABadOne) {
  if (IsTestChild()) {
    const std::string block = "a=1\0abc\0b=2"s;
    LaunchInfo info;
    EXPECT_FALSE(ParseLaunchData(&info, block.data(),
                                 static_cast<int64_t>(block.size())));
    EXPECT_EQ(info, (LaunchInfo{{"a", L"1"}}));
    // A key that the map already holds counts as given twice.
    EXPECT_FALSE(ParseLaunchData(&info, "a=2", 3));
    EXPECT_EQ(info, (LaunchInfo{{"a", L"1"}}));
    return;
  }
  ProcessResult child = RunThisTestAsChild();
  EXPECT_EQ(child.exit_code, 0u) << child.stdout_bytes;
  EXPECT_EQ(child.stderr_bytes,
            "LAUNCHER ERROR: Cannot find equal symbol in line: abc\r\n"
            "LAUNCHER ERROR: Duplicated launch info key: a\r\n");
}

TEST(CheckLaunchDataLengthTest, Bounds) {
  struct Case {
    const char* name;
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
  ASSERT_TRUE(WriteFileBytes(dir.Sub(L"t.exe"),
                             "junk\0"s + block + tools::EncodeTrailer(
                                                     block.size())));
  LaunchInfo info;
  ASSERT_TRUE(ReadLaunchData(dir.Sub(L"t.exe"), &info));
  EXPECT_EQ(info, (LaunchInfo{{"binary_type", L"Bash"}}));

  // Block and trailer alone, N = E - 8.
  ASSERT_TRUE(WriteFileBytes(dir.Sub(L"u.exe"),
                             block + tools::EncodeTrailer(block.size())));
  info.clear();
  ASSERT_TRUE(ReadLaunchData(dir.Sub(L"u.exe"), &info));
  EXPECT_EQ(info, (LaunchInfo{{"binary_type", L"Bash"}}));
}

TEST(ReadLaunchDataTest, ReportsFilesWithoutATrailer) {
  if (IsTestChild()) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.Sub(L"short.exe"), "\x07\0\0\0\0\0\0"s));
    ASSERT_TRUE(WriteFileBytes(dir.Sub(L"empty.exe"), ""));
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

TEST(LaunchDataWriterTest, TrailerIsLittleEndian) {
  EXPECT_EQ(tools::EncodeTrailer(0x0102030405060708),
            "\x08\x07\x06\x05\x04\x03\x02\x01");
}

ProcessResult RunTool(const std::wstring& arguments) {
  return RunProcess(Quoted(TestBinary(L"make_launcher.exe")) + L" " +
                    arguments);
}

TEST(MakeLauncherTest, WritesACopyAndShowsItsRecords) {
  TempDir dir;
  const std::wstring launcher = TestBinary(L"launcher.exe");
  const std::wstring copy = dir.Sub(L"prog.exe");
  ProcessResult made = RunTool(Quoted(launcher) + L" " + Quoted(copy) +
                               L" binary_type=Bash \"flags=-a -b=c\" "
                               L"name=caf\u00e9 empty=");
  ASSERT_EQ(made.exit_code, 0u) << made.stderr_bytes;
  EXPECT_EQ(made.stderr_bytes, "");

  std::string image, written;
  ASSERT_TRUE(ReadFileBytes(launcher, &image));
  ASSERT_TRUE(ReadFileBytes(copy, &written));
  const std::string block =
      "binary_type=Bash\0flags=-a -b=c\0name=caf\xc3\xa9\0empty=\0"s;
  EXPECT_EQ(written, image + block + tools::EncodeTrailer(block.size()));

  ProcessResult shown = RunTool(L"--show " + Quoted(copy));
  EXPECT_EQ(shown.exit_code, 0u) << shown.stderr_bytes;
  EXPECT_EQ(shown.stdout_bytes,
            "binary_type=Bash\r\nflags=-a -b=c\r\nname=caf\xc3\xa9\r\n"
            "empty=\r\n");
}

TEST(MakeLauncherTest, RefusesBadUsageAndBadFiles) {
  TempDir dir;
  const std::wstring launcher = Quoted(TestBinary(L"launcher.exe"));
  const std::wstring output = Quoted(dir.Sub(L"out.exe"));
  ASSERT_TRUE(WriteFileBytes(dir.Sub(L"short.exe"), "abc"));
  struct Case {
    const char* name;
    std::wstring arguments;
    uint32_t exit_code;
    std::string message;  // the first line of the error output
  } cases[] = {
      {"record_without_equal", launcher + L" " + output + L" a=1 abc", 2,
       "make_launcher: record has no \"=\": abc"},
      {"empty_key", launcher + L" " + output + L" =x", 2,
       "make_launcher: record has an empty key: =x"},
      {"key_given_twice", launcher + L" " + output + L" a=1 b=2 a=1", 2,
       "make_launcher: key given twice: a"},
      {"no_records", launcher + L" " + output, 2,
       "make_launcher: expected a launcher, an output and records"},
      {"show_without_file", L"--show", 2,
       "make_launcher: --show takes exactly one file"},
      {"missing_launcher", Quoted(dir.Sub(L"none.exe")) + L" " + output +
                               L" a=1", 1,
       "make_launcher: cannot open " + testing::ToUtf8(dir.Sub(L"none.exe")) +
           " for reading"},
      {"output_in_missing_folder",
       launcher + L" " + Quoted(dir.Sub(L"no\\out.exe")) + L" a=1", 1,
       "make_launcher: cannot write " +
           testing::ToUtf8(dir.Sub(L"no\\out.exe"))},
      {"show_launcher_without_data", L"--show " + launcher, 1,
       "make_launcher: " + testing::ToUtf8(TestBinary(L"launcher.exe")) +
           " carries no launch data"},
      {"show_file_shorter_than_trailer",
       L"--show " + Quoted(dir.Sub(L"short.exe")), 1,
       "make_launcher: " + testing::ToUtf8(dir.Sub(L"short.exe")) +
           " is shorter than the 8-byte trailer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = RunTool(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.stderr_bytes.substr(0, r.stderr_bytes.find("\r\n")),
              c.message);
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_FALSE(PathExists(dir.Sub(L"out.exe")));
  }
}


TEST(MakeLauncherTest, RefusesToWriteOverItsLauncher) {
  // Another process reads the launcher and lets it be deleted but not
  // written, so that a write over it fails.
  TempDir dir;
  const std::wstring input = dir.Sub(L"in.exe");
  ASSERT_TRUE(CopyFileTo(TestBinary(L"launcher.exe"), input));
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
          RunTool(Quoted(input) + L" " + Quoted(output) + L" a=1");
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
