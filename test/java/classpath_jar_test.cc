// The classpath jar end to end: when the class path goes into a jar, the jar
// manifest file's bytes, the files and junction directories of a run and
// their removal, runs side by side, and entries on other drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/java_text.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/java/java_fixture.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

using launcher::JarManifestBytes;
using trune_util::AutoHandle;

class ClasspathJarTest : public JavaLauncherTest {
 protected:
  // Launch data whose class path string has exactly `length` characters:
  // one absolute entry (which Rlocation passes unchanged) and its ";".
  void SetClasspathLength(size_t length) {
    const std::wstring dir = temp().Sub(L"cp\\");
    ASSERT_GT(length, dir.size() + 5);
    data_["classpath"] =
        dir + std::wstring(length - dir.size() - 5, L'e') + L".jar";
  }

  // Runs with the recorder keeping the jar manifest file.
  ProcessResult RunKeepingManifest(const std::vector<std::wstring>& arguments,
                                   ProcessOptions options = ProcessOptions()) {
    options.set_env[kRecorderKeepManifestVar] = KeptManifest();
    return RunJava(arguments, options);
  }
  std::wstring KeptManifest() const { return temp().Sub(L"kept.mf"); }

  std::string KeptManifestBytes() const {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(KeptManifest(), &bytes));
    return bytes;
  }

  // The jar tool's one run: argv is jar, cvfm, JAR, MANIFEST.
  RecordedRun JarRun() const {
    std::vector<RecordedRun> runs = RunsOf(jar_);
    EXPECT_EQ(runs.size(), 1u);
    return runs.empty() ? RecordedRun() : runs[0];
  }
};

TEST_F(ClasspathJarTest, LimitDecidesBetweenStringAndJar) {
  struct Case {
    const char* name;
    std::vector<std::wstring> arguments;
    size_t length;
    bool jar;
  };
  const Case cases[] = {
      {"default limit, exactly", {}, 7000, false},
      {"default limit, one more", {}, 7001, true},
      {"explicit limit, exactly", {L"--classpath_limit=100"}, 100, false},
      {"explicit limit, one more", {L"--classpath_limit=100"}, 101, true},
      {"zero", {L"--classpath_limit=0"}, 60, true},
      {"minus one is never exceeded", {L"--classpath_limit=-1"}, 7001, false},
      {"smallest is never exceeded",
       {L"--classpath_limit=-2147483648"},
       7001,
       false},
      {"trailing text, exactly", {L"--classpath_limit=8000abc"}, 8000, false},
      {"trailing text, one more", {L"--classpath_limit=8000abc"}, 8001, true},
      {"white space, sign and quotes",
       {L"--classpath_limit=\" +70\""},
       71,
       true},
      {"through a wrapper flag",
       {L"x", L"--wrapper_script_flag=--classpath_limit=70"},
       71,
       true},
      {"the later flag wins",
       {L"--classpath_limit=0", L"--classpath_limit=7001"},
       7001,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetClasspathLength(c.length);
    ProcessResult result = RunJava(c.arguments);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.stderr_bytes, "");
    std::vector<std::wstring> arguments = JvmArguments();
    ASSERT_GE(arguments.size(), 2u);
    if (c.jar) {
      EXPECT_NE(RandomPartOf(arguments[1], L"-classpath.jar"), L"")
          << ToUtf8(arguments[1]);
      EXPECT_EQ(RunsOf(jar_).size(), 1u);
    } else {
      // The limit counts the final ";", which the JVM does not get.
      EXPECT_EQ(arguments[1].size(), c.length - 1);
      EXPECT_EQ(arguments[1], data_["classpath"]);
      EXPECT_TRUE(RunsOf(jar_).empty());
    }
    RemoveTree(RecordFile());
  }
}

TEST_F(ClasspathJarTest, ManifestFileBytes) {
  const std::wstring t = temp().path();
  data_["classpath"] = t + L"\\bin\\app.exe.runfiles\\ws\\lib\\Core.jar;" + t +
                       L"\\lib\\Dep.JAR;" + t + L"\\with space\\x%y.jar;" + t +
                       L"\\\u00dcn\u00ef\\\u00e9.jar;" + t + L"\\classes;" + t +
                       L"\\bin\\Own.jar";
  ProcessOptions in_bin;
  in_bin.current_dir = bin_;
  ProcessResult result = RunKeepingManifest(
      {L"--classpath_limit=0", L"--main_advice_classpath=rel/PPP.jar"}, in_bin);
  ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  // Entries (a relative one taken from the current directory) are
  // lower-cased (ASCII only), made relative to the jar's folder and written
  // as URL text; the second line begins with the space between two entries.
  EXPECT_EQ(KeptManifestBytes(),
            "Manifest-Version: 1.0\r\n"
            "Class-Path: rel/ppp.jar app.exe.runfiles/ws/lib/core.jar "
            "../lib/dep.jar\r\n"
            "  ../with%20space/x%25y.jar ../%C3%9Cn%C3%AF/%C3%A9.jar "
            "../classes own.j\r\n"
            " ar\r\n");

  // The jar tool made the jar that the JVM got, from the manifest file with
  // the same random part, and both are gone after the run.
  const RecordedRun jar = JarRun();
  ASSERT_EQ(jar.argv.size(), 4u);
  EXPECT_EQ(jar.argv[1], L"cvfm");
  const std::wstring random_part = RandomPartOf(jar.argv[2], L"-classpath.jar");
  EXPECT_NE(random_part, L"");
  EXPECT_EQ(RandomPartOf(jar.argv[3], L".jar_manifest"), random_part);
  const std::vector<std::wstring> jvm = JvmArguments();
  ASSERT_GE(jvm.size(), 2u);
  EXPECT_EQ(jvm[1], jar.argv[2]);
  EXPECT_EQ(ListDir(bin_), CleanBinListing());

  // Another run draws another random part.
  RemoveTree(RecordFile());
  ASSERT_EQ(RunJava({L"--classpath_limit=0"}).exit_code, 0u);
  const std::wstring other = RandomPartOf(JarRun().argv[2], L"-classpath.jar");
  EXPECT_NE(other, L"");
  EXPECT_NE(other, random_part);
}

std::wstring Slashed(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  return path;
}

TEST_F(ClasspathJarTest, JarToolListingStaysOutOfTheProgramOutput) {
  // The jar tool lists what it added on its output; the program's output is
  // the JVM's alone.
  ProcessResult result = RunJava({L"--classpath_limit=0"});
  ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  EXPECT_EQ(result.stdout_bytes.find("added manifest"), std::string::npos)
      << result.stdout_bytes;
  EXPECT_EQ(result.stderr_bytes, "");
}

TEST_F(ClasspathJarTest, DirectoryEntriesEndInASlash) {
  // The JVM takes an entry without a trailing "/" for a jar, and finds no
  // classes in it. Directories get the slash once; the jar's own directory,
  // whose relative form is empty, is "./"; files and missing entries stay.
  const std::wstring t = temp().path();
  MakeDirs(t + L"\\classes");
  MakeDirs(t + L"\\res");
  MakeDirs(t + L"\\lib");
  ASSERT_TRUE(WriteFileBytes(lib_a_, "jar"));
  data_["classpath"] = t + L"\\Classes;" + t + L"\\res\\;" + t + L"\\bin;" +
                       lib_a_ + L";" + t + L"\\missing";
  ProcessResult result = RunKeepingManifest({L"--classpath_limit=0"});
  ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  EXPECT_EQ(KeptManifestBytes(),
            JarManifestBytes(
                "Class-Path: ../classes/ ../res/ ./ ../lib/a.jar ../missing"));
}

TEST_F(ClasspathJarTest, RelativeEntriesAreTakenFromTheCurrentDirectory) {
  // As on the JVM's command line, however the entry is spelled: through the
  // jar a relative URL would be resolved against the jar's folder. Empty,
  // rooted and drive-relative entries are written as they were.
  const std::wstring t = temp().path();
  MakeDirs(t + L"\\cwd\\relcls");
  MakeDirs(t + L"\\cwd\\sub\\relcls");
  ProcessOptions in_cwd;
  in_cwd.current_dir = t + L"\\cwd";
  const struct {
    std::wstring advice;
    std::string written;
  } cases[] = {
      {L"relcls", "../cwd/relcls/"},
      {L"relcls/", "../cwd/relcls/"},
      {L"sub/relcls/", "../cwd/sub/relcls/"},
      {L"sub\\..\\lib.jar", "../cwd/lib.jar"},
      {L"x:lib.jar", "x%3Alib.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.advice));
    ProcessResult result = RunKeepingManifest(
        {L"--classpath_limit=0", L"--main_advice_classpath=" + c.advice},
        in_cwd);
    ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
    EXPECT_EQ(KeptManifestBytes(),
              JarManifestBytes("Class-Path: " + c.written +
                               " ../lib/a.jar ../lib/b.jar"));
  }
}

TEST_F(ClasspathJarTest, LongManifestPathGetsTheDevicePrefix) {
  // The manifest file is the launcher base, the random part (11) and
  // ".jar_manifest" (13): 24 characters more than the base. A launcher
  // started through slashes and a "." segment has its long paths cleaned up
  // before the prefix, after which the system would take them literally.
  const std::wstring dir = temp().Sub(L"deep");
  MakeDirs(dir);
  struct Case {
    const char* name;
    std::wstring dir_as_started;
    size_t manifest_length;  // of the manifest path as the launcher builds it
  } cases[] = {
      {"short", dir, 259},
      {"long", dir, 260},
      {"short_with_slashes_and_dot", Slashed(dir) + L"/.", 259},
      {"long_with_slashes_and_dot", Slashed(dir) + L"/.", 260},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t base_length = c.manifest_length - 24;
    ASSERT_LT(c.dir_as_started.size() + 2, base_length);
    const std::wstring name(base_length - c.dir_as_started.size() - 1, L'n');
    const bool slashed = c.dir_as_started.find(L'/') != std::wstring::npos;
    const std::wstring base =
        c.dir_as_started + (slashed ? L"/" : L"\\") + name;
    const std::wstring clean_base = dir + L"\\" + name;
    launcher_ = base + L".exe";
    ASSERT_TRUE(CopyFileTo(bin_ + L"\\app.exe.runfiles_manifest",
                           clean_base + L".exe.runfiles_manifest"));
    ProcessResult result = RunJava({L"--classpath_limit=0"});
    EXPECT_EQ(result.stderr_bytes, "");
    // Only what the jar tool was given is checked: whether a jar tool can
    // write the jar at the long path without the prefix is its own affair.
    const RecordedRun jar = JarRun();
    ASSERT_EQ(jar.argv.size(), 4u);
    const std::wstring manifest = jar.argv[3];
    if (c.manifest_length < 260) {
      EXPECT_EQ(manifest.size(), c.manifest_length);
      EXPECT_EQ(manifest.compare(0, base.size(), base), 0);
    } else {
      const size_t clean_length = clean_base.size() + 24;
      EXPECT_EQ(manifest.compare(0, 4 + clean_base.size(),
                                 L"\\\\?\\" + clean_base),
                0);
      EXPECT_EQ(manifest.size(), 4 + clean_length);
    }
    // The jar's path is one character longer ("-classpath.jar"), and is
    // cleaned up when long, without the prefix.
    const std::wstring& jar_base = c.manifest_length + 1 < 260 ? base : clean_base;
    EXPECT_EQ(jar.argv[2].substr(0, jar_base.size()), jar_base);
    RemoveTree(RecordFile());
  }
}

TEST_F(ClasspathJarTest, RunLeavesNothingBehind) {
  // A real run, a listing instead of a run, and a JVM that cannot start:
  // each removes the jar and its junction directory afterwards.
  struct Case {
    const char* name;
    std::vector<std::wstring> arguments;
    std::wstring java_bin_path;
    uint32_t exit_code;
    size_t jvm_runs;
  };
  const Case cases[] = {
      {"real run", {L"--classpath_limit=0"}, L"local_jdk/bin/java.exe", 0, 1},
      {"print launcher command",
       {L"--classpath_limit=0", L"--print_launcher_command"},
       L"local_jdk/bin/java.exe",
       0,
       0},
      {"JVM that cannot start",
       {L"--classpath_limit=0"},
       temp().Sub(L"missing\\java.exe"),
       ERROR_FILE_NOT_FOUND,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data_["java_bin_path"] = c.java_bin_path;
    ProcessResult result = RunJava(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.stderr_bytes;
    EXPECT_EQ(RunsOf(java_).size(), c.jvm_runs);
    EXPECT_EQ(JarRun().argv.size(), 4u);
    EXPECT_EQ(ListDir(bin_), CleanBinListing());
    RemoveTree(RecordFile());
  }
}

TEST_F(ClasspathJarTest, PrintedCommandNamesTheJar) {
  ProcessResult result =
      RunJava({L"--classpath_limit=0", L"--print_launcher_command"});
  ASSERT_EQ(result.exit_code, 0u);
  const std::wstring jar_path = JarRun().argv[2];
  EXPECT_EQ(result.stdout_bytes,
            TextModeBytes(java_ + L"\n-classpath\n" + jar_path +
                          L"\n-Xmx1g\n\"-Dk=v w\"\ncom.example.Main\n"
                          L"--print_launcher_command\n"));
}

// A run that fails after it has begun its classpath jar removes what it
// made (the jar manifest, the jar, the junction run) on its way out.
TEST_F(ClasspathJarTest, FailedRunLeavesNothingBehind) {
  const std::wstring missing_tool = temp().Sub(L"nojdk\\jar.exe");
  const struct {
    const char* name;
    const wchar_t* jar_exit_code;  // the recorder's, as the jar tool
    // "jar_bin_path": unchanged when null, removed when empty.
    const wchar_t* jar_bin_path;
    std::vector<std::wstring> arguments;
    // Each in the error output, in this order.
    std::vector<std::string> messages;
    bool jar_tool_ran;
  } cases[] = {
      {"jar tool fails", L"3", nullptr, {},
       {"LAUNCHER ERROR: Couldn't create classpath jar: ",
        "-classpath.jar (exit code 3 (0x00000003))\r\n"},
       true},
      {"jar tool ended by Ctrl-C", L"3221225786", nullptr, {},
       {"(exit code 3221225786 (0xc000013a))\r\n"}, true},
      {"jar tool missing", nullptr, missing_tool.c_str(), {},
       {"LAUNCHER ERROR: Cannot launch process: ", "Reason: (error: 2)",
        "LAUNCHER ERROR: Couldn't create classpath jar: ",
        "(exit code 2 (0x00000002))\r\n"},
       false},
      {"jar tool not in the manifest", nullptr, L"jdk/bin/nojar.exe", {},
       {"LAUNCHER ERROR: Rlocation failed on ws/jdk/bin/nojar.exe"}, false},
      {"jar tool's key missing", nullptr, L"", {},
       {"LAUNCHER ERROR: Cannot find key \"jar_bin_path\""}, false},
      {"JVM command line too long", nullptr, nullptr,
       {std::wstring(33000, L'a')},
       {"LAUNCHER ERROR: Command line too long: "}, true},
  };
  const LaunchData data = data_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    data_ = data;
    if (c.jar_bin_path != nullptr && *c.jar_bin_path == L'\0') {
      data_.erase("jar_bin_path");
    } else if (c.jar_bin_path != nullptr) {
      data_["jar_bin_path"] = c.jar_bin_path;
    }
    ProcessOptions options;
    if (c.jar_exit_code != nullptr) {
      options.set_env[kRecorderExitCodeVar] = c.jar_exit_code;
    }
    std::vector<std::wstring> arguments = {L"--classpath_limit=0"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult result = RunJava(arguments, options);
    EXPECT_EQ(result.exit_code, 1u);
    size_t at = 0;
    for (const std::string& message : c.messages) {
      at = result.stderr_bytes.find(message, at);
      ASSERT_NE(at, std::string::npos)
          << message << " not in: " << result.stderr_bytes.substr(0, 600);
    }
    EXPECT_EQ(RunsOf(jar_).size(), c.jar_tool_ran ? 1u : 0u);
    EXPECT_TRUE(RunsOf(java_).empty());
    EXPECT_EQ(ListDir(bin_), CleanBinListing());
    RemoveTree(RecordFile());
  }
}

TEST_F(ClasspathJarTest, JarToolIsNeededOnlyForAJar) {
  data_.erase("jar_bin_path");
  EXPECT_EQ(RunJava({}).exit_code, 0u);
  ProcessResult result = RunJava({L"--classpath_limit=0"});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.stderr_bytes,
            LauncherErrorBytes(
                L"Cannot find key \"jar_bin_path\" from launch data.\n"));
}

// ---- Junction directories of runs side by side ----

TEST_F(ClasspathJarTest, EndedRunsAreClearedAndLiveOnesKept) {
  const std::wstring base = JunctionBaseDir();
  // Left by runs that were killed (names of the shape that runs make): a
  // run directory without its lock file (holding the plain directory of a
  // junction that could not be made), one with a lock file that nobody
  // holds, and a lock file without a directory.
  MakeDirs(base + L"\\ended00001\\0");
  MakeDirs(base + L"\\ended00002");
  ASSERT_TRUE(WriteFileBytes(base + L"\\ended00002.lock", ""));
  ASSERT_TRUE(WriteFileBytes(base + L"\\ended00003.lock", ""));
  // Runs that are still going hold their lock files unshared: one with its
  // directory, one that has yet to make it.
  auto hold = [](const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  MakeDirs(base + L"\\live000000");
  AutoHandle live_lock(hold(base + L"\\live000000.lock"));
  AutoHandle new_lock(hold(base + L"\\new0000000.lock"));
  ASSERT_TRUE(live_lock.IsValid());
  ASSERT_TRUE(new_lock.IsValid());

  ProcessResult result = RunJava({L"--classpath_limit=0"});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(ListDir(base),
            (std::vector<std::wstring>{L"live000000", L"live000000.lock",
                                       L"new0000000.lock"}));

  // Once those runs have ended, the next run clears them too.
  live_lock.Reset(INVALID_HANDLE_VALUE);
  new_lock.Reset(INVALID_HANDLE_VALUE);
  result = RunJava({L"--classpath_limit=0"});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(ListDir(bin_), CleanBinListing());
}

TEST_F(ClasspathJarTest, ConcurrentRunsKeepTheirOwnDirectories) {
  data_["java_bin_path"] = TestBinary(L"waiting_jvm.exe");
  MakeJavaCopy();
  // The first run's JVM waits until the test releases it.
  WaitingRun first(this, {L"--classpath_limit=0"});
  ASSERT_TRUE(first.WaitUntilStarted());
  const std::wstring base = JunctionBaseDir();
  const std::vector<std::wstring> first_listing = ListDir(base);
  ASSERT_EQ(first_listing.size(), 2u);  // ID and ID.lock
  EXPECT_EQ(first_listing[1], first_listing[0] + L".lock");
  EXPECT_EQ(first_listing[0].size(), 10u);
  MakeDirs(base + L"\\ended00000");

  // A second run of the same launcher while the first one's JVM runs clears
  // the ended run only.
  ProcessResult second = RunCopyAs(launcher_, {L"--classpath_limit=0"});
  EXPECT_EQ(second.exit_code, 0u);
  EXPECT_EQ(second.stderr_bytes, "");
  EXPECT_EQ(ListDir(base), first_listing);
  // The first run's jar (named after its run) stays while it runs.
  const std::wstring first_jar =
      bin_ + L"\\app-" + first_listing[0] + L"-classpath.jar";
  EXPECT_TRUE(PathExists(first_jar));

  const ProcessResult& result = first.Finish();
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(ListDir(bin_), CleanBinListing());
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
