// Log records, the level names and the last-error text. Records that end the
// process are checked from a parent through the exact bytes and exit code.
#include "src/main/cpp/util/logging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src/main/cpp/util/exit_code.h"
#include "src/main/cpp/util/std_stream.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/test_support.h"

namespace trune_util {
namespace {

using kelvo::testing::IsTestChild;
using kelvo::testing::RunThisTestAsChild;

TEST(LogRecord, EachLevelWritesItsLineAndFatalEndsTheProcess) {
  if (IsTestChild()) {
    LogRecord info(LOGLEVEL_INFO, 1);
    info << "hidden";
    info.Finish();
    LogRecord user(LOGLEVEL_USER, 1);
    user << "plain " << std::string("user");
    user.Finish();
    LogRecord warning(LOGLEVEL_WARNING, 1);
    // Wide text (a path) in UTF-8; a surrogate without its pair as U+FFFD.
    warning << "w " << std::wstring(L"caf\u00e9 \xd800.");
    warning.Finish();
    LogRecord error(LOGLEVEL_ERROR, 1);
    error << "e " << uint64_t{18446744073709551615u};
    error.Finish();
    LogRecord fatal(LOGLEVEL_FATAL, kExitCodeFatal);
    fatal << "GetCurrentDirectoryW failed (error " << uint64_t{5} << ")";
    fatal.Finish();
    WriteNarrowText(StdStream::kError, "after the fatal record\n");
    std::exit(0);
  }
  auto result = RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 36u);
  EXPECT_EQ(result.stderr_bytes,
            "plain user\r\n"
            "WARNING: w caf\xc3\xa9 \xef\xbf\xbd.\r\n"
            "ERROR: e 18446744073709551615\r\n"
            "FATAL: GetCurrentDirectoryW failed (error 5)\r\n");
}

TEST(LogLevelName, NamesOfTheFiveLevels) {
  EXPECT_STREQ(LogLevelName(LOGLEVEL_INFO), "INFO");
  EXPECT_STREQ(LogLevelName(LOGLEVEL_USER), "USER");
  EXPECT_STREQ(LogLevelName(LOGLEVEL_WARNING), "WARNING");
  EXPECT_STREQ(LogLevelName(LOGLEVEL_ERROR), "ERROR");
  EXPECT_STREQ(LogLevelName(LOGLEVEL_FATAL), "FATAL");
}

TEST(LogLevelName, OutOfRangeLevelEndsTheProcessWithCode37) {
  if (IsTestChild()) {
    // Five levels are numbered from 0 to 4, so 5 is the first value past the end.
    LogLevelName(static_cast<LogLevel>(5));
    std::exit(0);
  }
  auto result = RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 37u);
  EXPECT_EQ(result.stderr_bytes,
            "FATAL: CHECK failed: static_cast<int>(level) < 5: "
            "LogLevelName: level out of range, there are only 5 levels.\r\n");
}

TEST(LogLevelName, NegativeLevelIsOutOfRangeToo) {
  if (IsTestChild()) {
    // An upper bound alone would let -1 through, since -1 < 5 holds. Only the exit code is
    // compared here, not the message.
    LogLevelName(static_cast<LogLevel>(-1));
    std::exit(0);
  }
  auto result = RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 37u);
}

TEST(LastErrorText, SuccessAndSystemText) {
  SetLastError(0);
  EXPECT_EQ(LastErrorText(), "success");

  SetLastError(ERROR_FILE_NOT_FOUND);
  // Taken once, straight after the error is set, because later calls could change the thread's
  // last error.
  std::string text = LastErrorText();
  const std::string prefix = "(error: 2): ";
  ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
  EXPECT_GT(text.size(), prefix.size()) << "no system text";
  // The system's text comes as it is, line end included.
  EXPECT_EQ(text.back(), '\n') << text;
}

}  // namespace
}  // namespace trune_util
