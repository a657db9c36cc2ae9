/*
 * Runs recorder.exe once with a plain, a quoted and a non-ASCII argument, then checks that exit
 * code 0xC0000005 comes back whole and that the recorded argv, program name included, has four
 * entries.
 */
#include <gtest/gtest.h>
#include "test/support/test_support.h"
TEST(Smoke, RecorderRuns) {
  kelvo::testing::TempDir dir;
  kelvo::testing::ProcessOptions options;
  options.set_env[L"KELVO_RECORDER_OUT"] = dir.Sub(L"out.txt");
  options.set_env[L"KELVO_RECORDER_EXIT_CODE"] = L"0xC0000005";
  auto r = kelvo::testing::RunProcess(kelvo::testing::Quoted(kelvo::testing::TestBinary(L"recorder.exe")) + L" a \"b c\" \xe9", options);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0xC0000005u);
  auto runs = kelvo::testing::ReadRecordedRuns(dir.Sub(L"out.txt"));
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].argv.size(), 4u);
  EXPECT_EQ(runs[0].argv[2], L"b c");
  EXPECT_EQ(runs[0].argv[3], L"\xe9");
}
