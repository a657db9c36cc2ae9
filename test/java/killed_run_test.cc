// A Java launcher copy killed while its JVM runs: the JVM goes with it, and
// the next run of the same copy clears what the killed run left, its
// classpath jar included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/java/java_fixture.h"
#include "test/support/started_process.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

using trune_util::AutoHandle;

TEST_F(JavaLauncherTest, KilledRunTakesItsJvmAlongAndTheNextRunClearsUp) {
  data_["java_bin_path"] = TestBinary(L"waiting_jvm.exe");
  MakeJavaCopy();
  const std::wstring base = JunctionBaseDir();
  std::wstring run_id;
  {
    const std::wstring started = temp().Sub(L"started");
    // Never released: the JVM runs until it is ended.
    ScopedVariable started_var(L"KELVO_WAIT_STARTED", started.c_str());
    ScopedVariable release_var(L"KELVO_WAIT_RELEASE",
                               temp().Sub(L"release").c_str());
    AutoHandle nul(OpenInheritableNul());
    StdHandles handles;
    handles.input = handles.output = handles.error = nul.Get();
    StartedProcess launcher(Quoted(launcher_) + L" --classpath_limit=0", 0,
                            &handles);
    ASSERT_TRUE(launcher.started()) << launcher.start_error();
    ASSERT_TRUE(WaitForPath(started));
    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
      ASSERT_TRUE(ReadFileBytes(started, &id));
      if (id.empty()) Sleep(10);
    }
    ProcessById jvm(std::stoul(id));
    ASSERT_TRUE(jvm.IsValid());
    ASSERT_EQ(ListDir(base).size(), 2u);  // the run directory and its lock
    run_id = ListDir(base)[0];

    ASSERT_TRUE(TerminateProcess(launcher.handle(), 9));
    uint32_t exit_code = 0;
    ASSERT_TRUE(launcher.Wait(10000, &exit_code));
    // Well before its own minute is up; a loaded machine may take seconds.
    EXPECT_TRUE(jvm.HasEnded(20000));
  }
  // The lock went with the killed run; its directory and its classpath jar
  // (named after the run) are left for the next run to clear.
  EXPECT_EQ(ListDir(base).size(), 1u);
  EXPECT_TRUE(PathExists(bin_ + L"\\app-" + run_id + L"-classpath.jar"));
  ProcessResult next = RunCopyAs(launcher_, {L"--classpath_limit=0"});
  EXPECT_EQ(next.exit_code, 0u);
  EXPECT_EQ(next.stderr_bytes, "");
  EXPECT_FALSE(PathExists(base));
  EXPECT_EQ(ListDir(bin_), CleanBinListing());
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
