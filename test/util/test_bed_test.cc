// Proves the test bed itself: the recorder fixture and RunProcess report the
// child's argv and its full 32-bit exit code.
#include <gtest/gtest.h>

#include "test/support/test_support.h"

namespace {

using kelvo::testing::ProcessOptions;
using kelvo::testing::Quoted;
using kelvo::testing::ReadRecordedRuns;
using kelvo::testing::RunProcess;
using kelvo::testing::TempDir;
using kelvo::testing::TestBinary;

TEST(TestBed, RecorderReportsArgvAndFullExitCode) {
  TempDir dir;
  ProcessOptions options;
  options.set_env[L"KELVO_RECORDER_OUT"] = dir.Sub(L"out.txt");
  options.set_env[L"KELVO_RECORDER_EXIT_CODE"] = L"0xC0000005";
  auto result = RunProcess(
      Quoted(TestBinary(L"recorder.exe")) + L" a \"b c\" \u00e9", options);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 0xC0000005u);
  auto runs = ReadRecordedRuns(dir.Sub(L"out.txt"));
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].argv.size(), 4u);
  EXPECT_EQ(runs[0].argv[1], L"a");
  EXPECT_EQ(runs[0].argv[2], L"b c");
  EXPECT_EQ(runs[0].argv[3], L"\u00e9");
}

}  // namespace
