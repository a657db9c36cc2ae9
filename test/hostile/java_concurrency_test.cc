// Parallel runs of one Java launcher copy whose class path needs a classpath
// jar: each run must get its own jar, and together they must leave nothing
// behind.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/main/cpp/util/windows_api.h"
#include "test/support/spawn.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

constexpr int kRuns = 20;
constexpr uint32_t kTimeLimitMs = 60000;

TEST(JavaConcurrencyTest, ParallelRunsWithClasspathJarsKeepApart) {
  TempDir temp;
  const std::wstring bin = temp.Sub(L"bin");
  MakeDirs(bin);
  MakeDirs(temp.Sub(L"out"));
  const std::wstring app = bin + L"\\app.exe";
  const std::string recorder = ToUtf8(TestBinary(L"recorder.exe"));
  // Entries resolve under the runfiles directory on the launcher's drive,
  // about 100 characters each: far over the limit of 7000.
  std::string classpath;
  for (int i = 0; i < 100; ++i) {
    if (i > 0) classpath += ";";
    classpath += "third_party/some/library/path/entry_" + std::to_string(i) +
                 "_with_a_long_name.jar";
  }
  MakeLauncherCopy(app, {"binary_type=Java", "workspace_name=ws",
                         "symlink_runfiles_enabled=0",
                         "java_bin_path=" + recorder,
                         "jar_bin_path=" + recorder, "java_start_class=Main",
                         "classpath=" + classpath, "jvm_flags="});

  SpawnOptions options;
  options.unset_env = {L"RUNFILES_DIR", L"RUNFILES_MANIFEST_FILE",
                       L"RUNFILES_MANIFEST_ONLY", L"JAVA_RUNFILES",
                       kRecorderExitCodeVar};
  // A record file per run: appends of parallel recorders to one file can
  // get lost under Wine.
  auto record_file = [&temp](int i) {
    return temp.Sub(L"out\\records" + std::to_wstring(i) + L".txt");
  };
  // Started suspended and then let go together, so that the runs overlap.
  std::vector<std::unique_ptr<SpawnedProcess>> children;
  for (int i = 0; i < kRuns; ++i) {
    options.set_env[kRecorderOutVar] = record_file(i);
    children.emplace_back(new SpawnedProcess(
        Quoted(app) + L" run" + std::to_wstring(i), options,
        temp.Sub(L"out\\" + std::to_wstring(i))));
    ASSERT_TRUE(children.back()->started()) << children.back()->start_error();
  }
  for (auto& child : children) child->Resume();
  std::set<std::wstring> jars;
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const ProcessResult result = children[i]->Wait(kTimeLimitMs);
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.stderr_bytes, "");
    // The jar tool, then the JVM with the jar that it made.
    const std::vector<RecordedRun> runs = ReadRecordedRuns(record_file(i));
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].argv.size(), 4u);
    EXPECT_EQ(runs[0].argv[1], L"cvfm");
    ASSERT_EQ(runs[1].argv.size(), 5u);
    EXPECT_EQ(runs[1].argv[1], L"-classpath");
    EXPECT_EQ(runs[1].argv[2], runs[0].argv[2]);
    EXPECT_EQ(runs[1].argv[4], L"run" + std::to_wstring(i));
    jars.insert(runs[0].argv[2]);
  }
  EXPECT_EQ(jars.size(), static_cast<size_t>(kRuns)) << "jars shared";

  // No classpath jar, jar manifest or junction directory is left.
  EXPECT_EQ(ListDir(bin), std::vector<std::wstring>{L"app.exe"});
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
