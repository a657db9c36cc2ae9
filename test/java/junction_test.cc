// Class path entries on another drive than the launcher: junctions in the
// run's own directory, what is left of them after the run, and a launcher
// started through a relative path. Where the platform cannot create
// junctions, the run ends with the text of the failed junction.
#include <gtest/gtest.h>

#include <functional>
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

// The host's name of a path, under Wine; empty when it has none.
std::wstring HostPath(const std::wstring& path) {
  typedef char*(__cdecl * UnixName)(const wchar_t*);
  const UnixName unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                     "wine_get_unix_file_name")));
  char* name = unix_name == nullptr ? nullptr : unix_name(path.c_str());
  if (name == nullptr) return L"";
  const std::wstring host_path = FromUtf8(name);
  HeapFree(GetProcessHeap(), 0, name);
  return host_path;
}

// Runs a program of the host (Wine starts them as it starts its own) and
// waits until `done` holds: the handle of a host program does not tell when
// it has ended.
void RunHostProgram(const std::wstring& program, std::wstring command,
                    const std::function<bool()>& done) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!StartProcess(program.c_str(), &command[0], false, 0, nullptr, nullptr,
                    &startup, &process)) {
    return;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int waited_ms = 0; waited_ms < 10000 && !done(); waited_ms += 20) {
    Sleep(20);
  }
}

bool IsReparsePoint(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A directory link for the length of a scope: the system's own where it
// makes one, otherwise (Wine makes none) a link of the host's file system,
// which Wine shows as a directory and a reparse point, as Windows shows its
// own. made() is false when neither could be made.
class DirectoryLink {
 public:
  DirectoryLink(const std::wstring& link, const std::wstring& target)
      : link_(link) {
    // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, which old headers lack.
    const DWORD kUnprivileged = 0x2;
    CreateSymbolicLinkW(link.c_str(), target.c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged);
    if (!made() && RunsUnderWine()) {
      RunHostProgram(L"Z:\\bin\\ln",
                     L"ln -s " + HostPath(target) + L" " + HostPath(link),
                     [this]() { return made(); });
    }
  }
  ~DirectoryLink() {
    if (!made() || RemoveDirectoryW(link_.c_str())) return;
    if (RunsUnderWine()) {
      RunHostProgram(L"Z:\\bin\\rm", L"rm " + HostPath(link_),
                     [this]() { return !made(); });
    }
  }
  DirectoryLink(const DirectoryLink&) = delete;
  DirectoryLink& operator=(const DirectoryLink&) = delete;

  bool made() const { return IsReparsePoint(link_); }

 private:
  std::wstring link_;
};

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
  MakeDirs(base + L"\\ended00000");
  std::wstring error;
  ASSERT_EQ(native::CreateJunction(base + L"\\ended00000\\0", target, &error),
            native::Success)
      << ToUtf8(error);

  ProcessResult result = RunJava({L"--classpath_limit=0"});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(ListDir(bin_), CleanBinListing());
  EXPECT_EQ(ListDir(target), std::vector<std::wstring>{L"kept.jar"});
}

TEST_F(ClasspathJunctionTest, ABaseThatIsNoPlainDirectoryIsLeftAlone) {
  // Somebody's directory with names like those of runs and their locks.
  const std::wstring theirs = temp().Sub(L"theirs");
  const std::vector<std::wstring> their_names = {
      L"Cargo.lock", L"empty", L"nested", L"yarn", L"yarn.lock"};
  MakeDirs(theirs + L"\\empty");
  MakeDirs(theirs + L"\\nested\\inner");
  MakeDirs(theirs + L"\\yarn");
  ASSERT_TRUE(WriteFileBytes(theirs + L"\\yarn.lock", "y"));
  ASSERT_TRUE(WriteFileBytes(theirs + L"\\Cargo.lock", "c"));
  const std::wstring base = JunctionBaseDir();
  auto expect_left_alone = [&]() {
    ProcessResult result = RunJava({L"--classpath_limit=0"});
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.stderr_bytes,
              "LAUNCHER ERROR: The junction base directory is a junction, a "
              "link or not a directory, and is left as it is: " +
                  ToUtf8(AsciiLower(base)) + "\r\n");
    EXPECT_TRUE(PathExists(base));
    EXPECT_EQ(ListDir(theirs), their_names);
    EXPECT_TRUE(PathExists(theirs + L"\\nested\\inner"));
    EXPECT_TRUE(Runs().empty());
  };
  {
    SCOPED_TRACE("a directory link");
    DirectoryLink link(base, theirs);
    ASSERT_TRUE(link.made());
    expect_left_alone();
  }
  {
    SCOPED_TRACE("a file");
    ASSERT_TRUE(WriteFileBytes(base, "file"));
    expect_left_alone();
    RemoveTree(base);
  }

  // In a plain base directory only the names that runs make are cleared.
  MakeDirs(base);
  ASSERT_TRUE(WriteFileBytes(base + L"\\yarn.lock", "y"));
  ASSERT_TRUE(WriteFileBytes(base + L"\\Cargo.lock", "c"));
  MakeDirs(base + L"\\yarn");
  MakeDirs(base + L"\\empty");
  MakeDirs(base + L"\\abcdefghijk");  // one letter too many for a run
  MakeDirs(base + L"\\abcdefghi0");    // an ended run
  ASSERT_TRUE(WriteFileBytes(base + L"\\0123456789.lock", ""));  // a lost lock
  ProcessResult result = RunJava({L"--classpath_limit=0"});
  EXPECT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(ListDir(base),
            (std::vector<std::wstring>{L"Cargo.lock", L"abcdefghijk", L"empty",
                                       L"yarn", L"yarn.lock"}));
}

TEST(JunctionRunTest, FailuresWithoutASystemTextSayWhat) {
  // CreateJunction gives these results without a text of its own.
  const std::wstring j = L"c:\\b\\app.exe.j\\id\\0";
  const struct {
    native::JunctionResult result;
    std::wstring text;
  } cases[] = {
      {native::ExistsWithOtherTarget,
       j + L" is a junction to another directory already"},
      {native::ExistsNotJunction, j + L" exists already and is not a junction"},
      {native::SharingViolation, j + L" is in use by another process"},
      {native::NotFound, j + L" cannot be made: its directory is gone"},
      {static_cast<native::JunctionResult>(9),
       j + L" cannot be made: CreateJunction result 9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher::JunctionResultText(c.result, j), c.text) << c.result;
  }

  // Through a run: the entry for the next junction is a plain directory.
  TempDir temp;
  const std::wstring base = temp.Sub(L"app.exe.j");
  launcher::JunctionRun run;
  run.Start(base);
  ASSERT_TRUE(run.started());
  MakeDirs(run.path() + L"\\0\\content");
  std::wstring junction, error;
  EXPECT_FALSE(run.AddJunction(temp.path(), &junction, &error));
  EXPECT_EQ(error, run.path() + L"\\0 exists already and is not a junction");
  RemoveTree(run.path() + L"\\0");
  run.Finish();
  EXPECT_FALSE(PathExists(base));
}

TEST(JunctionRunTest, NoJunctionOnOrToANetworkDrive) {
  const std::wstring t = L"y:\\m2\\repo";
  const std::wstring to_remote =
      t + L" is on a network drive, to which a junction does not lead";
  const std::wstring on_remote =
      L"the launcher is on a network drive, whose server would follow a "
      L"junction to " +
      t + L" on its own drives";
  const struct {
    unsigned launcher, target;
    std::wstring problem;
  } cases[] = {
      {DRIVE_FIXED, DRIVE_FIXED, L""},
      {DRIVE_FIXED, DRIVE_REMOVABLE, L""},
      {DRIVE_RAMDISK, DRIVE_CDROM, L""},
      // Unknown types are left to CreateJunction, which reports its failure.
      {DRIVE_UNKNOWN, DRIVE_NO_ROOT_DIR, L""},
      {DRIVE_FIXED, DRIVE_REMOTE, to_remote},
      {DRIVE_REMOTE, DRIVE_FIXED, on_remote},
      {DRIVE_REMOTE, DRIVE_REMOTE, on_remote},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher::JunctionDriveProblem(c.launcher, c.target, t),
              c.problem)
        << c.launcher << " " << c.target;
  }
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
