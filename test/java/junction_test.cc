// Class path entries on another drive than the launcher: junctions in the
// run's own directory, what is left of them after the run, and a launcher
// started through a relative path. Where the platform cannot create
// junctions, the run ends with the text of the failed junction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/java_text.h"
#include "launcher/junction_runs.h"
#include "src/main/native/windows/file.h"
#include "test/java/java_fixture.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

class ClasspathJunctionTest : public JavaLauncherTest {
 protected:
  std::wstring KeptManifest() const { return temp().Sub(L"kept.mf"); }

  ProcessOptions KeepingManifest() const {
    ProcessOptions options;
    options.set_env[kRecorderKeepManifestVar] = KeptManifest();
    return options;
  }

  // The manifest file's bytes for a Class-Path text.
  static std::string ManifestFor(const std::string& class_path_text) {
    return launcher::JarManifestBytes(class_path_text);
  }

  std::string KeptManifestBytes() const {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(KeptManifest(), &bytes));
    return bytes;
  }

  // Where junctions cannot be made, the run ends when the first junction is
  // needed; `junction_dir` is the directory that its error text must name.
  void ExpectJunctionFailure(const ProcessResult& result,
                             const std::wstring& junction_dir) {
    EXPECT_EQ(result.exit_code, 1u);
    const std::string prefix =
        "LAUNCHER ERROR: CreateClasspathJar failed: ERROR: ";
    EXPECT_EQ(result.stderr_bytes.compare(0, prefix.size(), prefix), 0)
        << result.stderr_bytes;
    EXPECT_NE(result.stderr_bytes.find(ToUtf8(AsciiLower(junction_dir)) + "\\"),
              std::string::npos)
        << result.stderr_bytes;
    EXPECT_EQ(result.stderr_bytes.find("expected an absolute Windows path"),
              std::string::npos);
    EXPECT_TRUE(Runs().empty());
  }
};

TEST_F(ClasspathJunctionTest, WithoutJunctionsAnEntryOnAnotherDriveEndsTheRun) {
  if (JunctionProblem().empty()) {
    GTEST_SKIP() << "junctions work here: see the tests that use them";
  }
  const std::wstring other = OtherExistingDriveRoot(temp().path());
  if (other.empty()) GTEST_SKIP() << "no second drive";
  // An entry at the drive's root needs a junction to the root itself.
  for (const std::wstring& entry :
       {other + L"kelvo-absent\\lib\\x.jar", other + L"kelvo-absent.jar"}) {
    SCOPED_TRACE(ToUtf8(entry));
    data_["classpath"] = L"lib/a.jar;" + entry;
    ExpectJunctionFailure(RunJava({L"--classpath_limit=0"}),
                          JunctionBaseDir());
  }

  // What the failed run left is cleared by the next one.
  data_["classpath"] = L"lib/a.jar";
  ProcessResult result = RunJava({L"--classpath_limit=0"});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(ListDir(bin_), CleanBinListing());
}

TEST_F(ClasspathJunctionTest, RelativeLauncherPathOnOneDrive) {
  MakeJavaCopy();
  ScopedCurrentDirectory current_dir(temp().path());
  ASSERT_TRUE(current_dir.changed());
  ProcessResult result =
      RunCopyAs(L"bin\\app.exe", {L"--classpath_limit=0"}, KeepingManifest());
  ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  EXPECT_EQ(KeptManifestBytes(),
            ManifestFor("Class-Path: ../lib/a.jar ../lib/b.jar"));
  const std::vector<std::wstring> jvm = JvmArguments();
  ASSERT_GE(jvm.size(), 2u);
  EXPECT_EQ(jvm[1].compare(0, 8, L"bin\\app-"), 0) << ToUtf8(jvm[1]);
  EXPECT_EQ(ListDir(bin_), CleanBinListing());
}

TEST_F(ClasspathJunctionTest, DevicePrefixLauncherPathOnOneDrive) {
  // Entries on the launcher's drive need no junction, however the launcher
  // path is spelled. (The runfiles manifest is named apart: the one found
  // beside such a launcher is not read yet.)
  MakeJavaCopy();
  ProcessOptions options = KeepingManifest();
  options.set_env[L"RUNFILES_MANIFEST_FILE"] =
      launcher_ + L".runfiles_manifest";
  ProcessResult result =
      RunCopyAs(L"\\\\?\\" + launcher_, {L"--classpath_limit=0"}, options);
  ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  EXPECT_EQ(KeptManifestBytes(),
            ManifestFor("Class-Path: ../lib/a.jar ../lib/b.jar"));
  EXPECT_EQ(ListDir(bin_), CleanBinListing());
}

TEST_F(ClasspathJunctionTest, RelativeLauncherPathMakesJunctionsAbsolute) {
  const std::wstring problem = JunctionProblem();
  std::unique_ptr<MappedDrive> drive;
  std::wstring other;
  if (problem.empty()) {
    drive.reset(new MappedDrive);
    other = drive->root();
  } else {
    other = OtherExistingDriveRoot(temp().path());
  }
  if (other.empty()) GTEST_SKIP() << "no second drive";
  data_["classpath"] = other + L"lib\\x.jar";
  MakeJavaCopy();
  ScopedCurrentDirectory current_dir(temp().path());
  ASSERT_TRUE(current_dir.changed());
  ProcessResult result =
      RunCopyAs(L"bin\\app.exe", {L"--classpath_limit=0"}, KeepingManifest());
  if (!problem.empty()) {
    // The junction that could not be made had an absolute name.
    ExpectJunctionFailure(result, temp().path() + L"\\bin\\app.exe.j");
    return;
  }
  ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  const std::string manifest = KeptManifestBytes();
  const std::string expected_start =
      "Manifest-Version: 1.0\r\nClass-Path: app.exe.j/";
  EXPECT_EQ(manifest.compare(0, expected_start.size(), expected_start), 0)
      << manifest;
  EXPECT_NE(manifest.find("/0/x.jar\r\n"), std::string::npos) << manifest;
  EXPECT_EQ(ListDir(bin_), CleanBinListing());
}

TEST_F(ClasspathJunctionTest, EntriesOnAnotherDriveGoThroughJunctions) {
  const std::wstring problem = JunctionProblem();
  if (!problem.empty()) GTEST_SKIP() << ToUtf8(problem);
  MappedDrive drive;
  if (drive.root().empty()) GTEST_SKIP() << "no drive letter could be mapped";
  MakeDirs(drive.dir() + L"\\m2\\repo");
  MakeDirs(drive.dir() + L"\\other");
  ASSERT_TRUE(WriteFileBytes(drive.dir() + L"\\m2\\repo\\guava.jar", "guava"));
  ASSERT_TRUE(WriteFileBytes(drive.dir() + L"\\other\\x.jar", "x"));
  const std::wstring y = drive.root();
  // Two entries in one directory (spelled in two letter cases) share a
  // junction; the third directory gets the next number. A directory entry
  // and an entry at the drive's root share a junction to the root, and the
  // directory keeps its trailing slash through it.
  data_["classpath"] = L"lib/a.jar;" + y + L"M2\\Repo\\guava.jar;" + y +
                       L"m2\\repo\\gson.jar;" + y + L"other\\x.jar;" + y +
                       L"other;" + y + L"root.jar";
  data_["java_bin_path"] = TestBinary(L"waiting_jvm.exe");
  MakeJavaCopy();

  WaitingRun first(this, {L"--classpath_limit=0"}, KeepingManifest());
  ASSERT_TRUE(first.WaitUntilStarted());
  const std::wstring base = JunctionBaseDir();
  const std::vector<std::wstring> listing = ListDir(base);
  ASSERT_EQ(listing.size(), 2u);
  const std::wstring run_dir = base + L"\\" + listing[0];
  EXPECT_EQ(ListDir(run_dir), (std::vector<std::wstring>{L"0", L"1", L"2"}));
  const std::string id = ToUtf8(listing[0]);
  EXPECT_EQ(KeptManifestBytes(),
            ManifestFor("Class-Path: ../lib/a.jar app.exe.j/" + id +
                        "/0/guava.jar app.exe.j/" + id +
                        "/0/gson.jar app.exe.j/" + id + "/1/x.jar app.exe.j/" +
                        id + "/2/other/ app.exe.j/" + id + "/2/root.jar"));
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(run_dir + L"\\0\\guava.jar", &bytes));
  EXPECT_EQ(bytes, "guava");

  // A second run at the same time makes its own junctions and leaves the
  // first run's alone.
  ProcessResult second = RunCopyAs(launcher_, {L"--classpath_limit=0"});
  EXPECT_EQ(second.exit_code, 0u);
  EXPECT_EQ(second.stderr_bytes, "");
  EXPECT_EQ(ListDir(base), listing);
  EXPECT_TRUE(ReadFileBytes(run_dir + L"\\1\\x.jar", &bytes));
  EXPECT_EQ(bytes, "x");

  const ProcessResult& result = first.Finish();
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(ListDir(bin_), CleanBinListing());
  // Removing a junction removes the link, not what it leads to.
  EXPECT_TRUE(PathExists(drive.dir() + L"\\m2\\repo\\guava.jar"));
  EXPECT_TRUE(PathExists(drive.dir() + L"\\other\\x.jar"));
}

TEST_F(ClasspathJunctionTest, JunctionsOfAnEndedRunAreRemovedAsLinks) {
  const std::wstring problem = JunctionProblem();
  if (!problem.empty()) GTEST_SKIP() << ToUtf8(problem);
  const std::wstring target = temp().Sub(L"target");
  MakeDirs(target);
  ASSERT_TRUE(WriteFileBytes(target + L"\\kept.jar", "kept"));
  const std::wstring base = JunctionBaseDir();
  MakeDirs(base + L"\\ended");
  std::wstring error;
  ASSERT_EQ(native::CreateJunction(base + L"\\ended\\0", target, &error),
            native::Success)
      << ToUtf8(error);

  ProcessResult result = RunJava({L"--classpath_limit=0"});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(ListDir(bin_), CleanBinListing());
  EXPECT_EQ(ListDir(target), std::vector<std::wstring>{L"kept.jar"});
}

TEST(JunctionRunStartTest, TriesAgainAfterFailuresThatPass) {
  // A delete-pending base directory (Windows refuses new entries in it with
  // access denied; Wine lets them be made) passes once the run that holds it
  // open closes its handle.
  for (unsigned long error :
       {ERROR_FILE_EXISTS, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
        ERROR_ACCESS_DENIED, ERROR_DELETE_PENDING}) {
    EXPECT_TRUE(launcher::IsPassingStartError(error)) << error;
  }
  for (unsigned long error :
       {ERROR_DISK_FULL, ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE}) {
    EXPECT_FALSE(launcher::IsPassingStartError(error)) << error;
  }
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
