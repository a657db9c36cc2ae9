// Error reports: the exact bytes on the standard error stream, the exit code
// of ReportErrorAndExit, and the text of FormatLastError.
#include <cstdlib>
#include <string>

#include "gtest/gtest.h"
#include "launcher/util/error_report.h"
#include "src/main/cpp/util/std_stream.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace launcher {
namespace {

using testing::IsTestChild;
using testing::ProcessResult;
using testing::RunThisTestAsChild;

TEST(ReportErrorTest, WritesUtf8WithCrLf) {
  if (IsTestChild()) {
    ReportError("Failed to normalize %s: %hs",
                L"C:\\J\u00fcrgen\\\u65e5\u672c\\\U0001F600",
                "Unix-style paths are unsupported");
    return;
  }
  ProcessResult result = RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(0u, result.exit_code) << result.stdout_bytes;
  EXPECT_EQ(
      "LAUNCHER ERROR: Failed to normalize "
      "C:\\J\xc3\xbcrgen\\\xe6\x97\xa5\xe6\x9c\xac\\\xf0\x9f\x98\x80: "
      "Unix-style paths are unsupported\r\n",
      result.stderr_bytes);
}

TEST(ReportErrorTest, LineStructure) {
  if (IsTestChild()) {
    // Only the first line carries the prefix.
    ReportError("Cannot calculate relative path.\npath = %s\nbase = %s",
                L"c:\\a", L"b");
    // A format that ends in a line feed is followed by an empty line.
    ReportError("Cannot find key \"%hs\" from launch data.\n", "binary_type");
    // A system text's CR LF line ends are written as one CR LF each; the
    // last one ends the line.
    ReportError("Cannot launch process: %s\nReason: %hs", L"\"x\"",
                "(error: 2): two\r\nlines.\r\n");
    // Text written afterwards by other code keeps its own line ends.
    trune_util::WriteNarrowText(trune_util::StdStream::kError, "after\n");
    return;
  }
  ProcessResult result = RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(0u, result.exit_code) << result.stdout_bytes;
  EXPECT_EQ(
      "LAUNCHER ERROR: Cannot calculate relative path.\r\n"
      "path = c:\\a\r\n"
      "base = b\r\n"
      "LAUNCHER ERROR: Cannot find key \"binary_type\" from launch data.\r\n"
      "\r\n"
      "LAUNCHER ERROR: Cannot launch process: \"x\"\r\n"
      "Reason: (error: 2): two\r\n"
      "lines.\r\n"
      "after\r\n",
      result.stderr_bytes);
}

void WriteAtExitMarker() {
  trune_util::WriteNarrowText(trune_util::StdStream::kError, "at-exit\n");
}

TEST(ReportErrorAndExitTest, PrintsAndExitsWithOneThroughNormalExit) {
  if (IsTestChild()) {
    std::atexit(WriteAtExitMarker);
    ReportErrorAndExit("Couldn't convert %s to absolute Windows path: %hs",
                       L"C:x",
                       "working-directory relative paths are unsupported");
  }
  ProcessResult result = RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(1u, result.exit_code);
  EXPECT_EQ(
      "LAUNCHER ERROR: Couldn't convert C:x to absolute Windows path: "
      "working-directory relative paths are unsupported\r\n"
      "at-exit\r\n",
      result.stderr_bytes);
}

TEST(FormatLastErrorTest, EmptyForNoError) {
  SetLastError(0);
  EXPECT_EQ("", FormatLastError());
}

TEST(FormatLastErrorTest, CodeAndSystemTextAfterAFailedCall) {
  testing::TempDir dir;
  ASSERT_EQ(INVALID_FILE_ATTRIBUTES,
            GetFileAttributesW(dir.Sub(L"missing.txt").c_str()));
  std::string text = FormatLastError();
  const std::string prefix = "(error: 2): ";
  ASSERT_EQ(prefix, text.substr(0, prefix.size())) << text;
  // The system's text follows, untrimmed.
  EXPECT_GT(text.size(), prefix.size() + 2) << text;
  EXPECT_EQ("\r\n", text.substr(text.size() - 2)) << text;
}

TEST(FormatLastErrorTest, PrefixAloneWhenTheSystemHasNoText) {
  // A customer-defined code (bit 29) that no system message table holds;
  // written in unsigned decimal.
  SetLastError(0xE0001234u);
  EXPECT_EQ("(error: 3758101044): ", FormatLastError());
}

}  // namespace
}  // namespace launcher
}  // namespace kelvo
