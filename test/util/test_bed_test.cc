// Proves the test bed itself: the recorder fixture and RunProcess report the
// child's argv and its full 32-bit exit code, and a recorder that is killed
// fails the test even though its exit code says nothing.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "src/main/cpp/util/windows_api.h"
#include "test/support/spawn.h"
#include "test/support/started_process.h"
#include "test/support/test_support.h"

namespace {

using kelvo::testing::ProcessById;
using kelvo::testing::ProcessOptions;
using kelvo::testing::ProcessResult;
using kelvo::testing::Quoted;
using kelvo::testing::ReadRecordedRuns;
using kelvo::testing::RunProcess;
using kelvo::testing::SpawnedProcess;
using kelvo::testing::SpawnOptions;
using kelvo::testing::TempDir;
using kelvo::testing::TestBinary;
using kelvo::testing::TimeLimitMs;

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
  EXPECT_TRUE(runs[0].ended);
}

// Killed with exit code 0, as Wine leaves a process whose Linux process was
// killed (or whose wineserver went away): the run must still fail.
TEST(TestBed, KilledRecorderFailsTheRun) {
  TempDir dir;
  const std::wstring record = dir.Sub(L"out.txt");
  SpawnOptions options;
  options.set_env[L"KELVO_RECORDER_OUT"] = record;
  options.set_env[L"KELVO_RECORDER_SLEEP_MS"] = L"60000";
  SpawnedProcess child(Quoted(TestBinary(L"recorder.exe")), options,
                       dir.Sub(L"child"));
  ASSERT_TRUE(child.started()) << child.start_error();
  child.Resume();
  std::vector<kelvo::testing::RecordedRun> runs;
  // Until the record's pid line is read whole: the tag line follows it (a
  // read while the recorder writes can see the start of its record only).
  for (uint32_t waited = 0;
       (runs.empty() || runs[0].tag.empty()) && waited < TimeLimitMs(30000);
       waited += 10) {
    Sleep(10);
    runs = ReadRecordedRuns(record);
  }
  ASSERT_EQ(runs.size(), 1u);
  ProcessById recorder(runs[0].pid);
  ASSERT_TRUE(recorder.IsValid());
  ASSERT_TRUE(TerminateProcess(recorder.handle(), 0));

  ProcessResult result;
  EXPECT_NONFATAL_FAILURE(result = child.Wait(10000),
                          "vanished without its end record");
  EXPECT_EQ(result.exit_code, 0u);
}

}  // namespace
