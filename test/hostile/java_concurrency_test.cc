// Parallel runs of one Java launcher copy whose class path needs a classpath
// jar: each run must get its own jar, and together they must leave nothing
// behind.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/main/cpp/util/windows_api.h"
#include "test/hostile/spawn.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

constexpr int kRuns = 20;
constexpr uint32_t kTimeLimitMs = 60000;

std::set<std::wstring> DirectoryEntries(const std::wstring& dir) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW data;
  trune_util::AutoFindHandle find(
      FindFirstFileW((dir + L"\\*").c_str(), &data));
  if (!find.IsValid()) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.insert(name);
  } while (FindNextFileW(find.Get(), &data));
  return names;
}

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
  const std::wstring records = temp.Sub(L"records.txt");
  options.set_env[kRecorderOutVar] = records;
  options.unset_env = {L"RUNFILES_DIR", L"RUNFILES_MANIFEST_FILE",
                       L"RUNFILES_MANIFEST_ONLY", L"JAVA_RUNFILES",
                       kRecorderExitCodeVar};
  // Started suspended and then let go together, so that the runs overlap.
  std::vector<std::unique_ptr<SpawnedProcess>> children;
  for (int i = 0; i < kRuns; ++i) {
    children.emplace_back(new SpawnedProcess(
        Quoted(app) + L" run" + std::to_wstring(i), options,
        temp.Sub(L"out\\" + std::to_wstring(i))));
    ASSERT_TRUE(children.back()->started()) << children.back()->start_error();
  }
  for (auto& child : children) child->Resume();
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const ProcessResult result = children[i]->Wait(kTimeLimitMs);
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.stderr_bytes, "");
  }

  // One jar tool run and one JVM run per launcher run; every JVM got the
  // jar that its own jar tool made.
  std::set<std::wstring> made, used, programs;
  for (const RecordedRun& run : ReadRecordedRuns(records)) {
    ASSERT_GE(run.argv.size(), 4u);
    if (run.argv[1] == L"cvfm") {
      made.insert(run.argv[2]);
    } else {
      ASSERT_EQ(run.argv[1], L"-classpath");
      used.insert(run.argv[2]);
      programs.insert(run.argv.back());
    }
  }
  EXPECT_EQ(made.size(), static_cast<size_t>(kRuns));
  EXPECT_EQ(used, made);
  EXPECT_EQ(programs.size(), static_cast<size_t>(kRuns));

  // No classpath jar, jar manifest or junction directory is left.
  EXPECT_EQ(DirectoryEntries(bin), std::set<std::wstring>{L"app.exe"});
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
