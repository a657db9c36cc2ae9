// The Java launcher end to end: launcher flags, environment variables and
// launch data become the JVM's arguments in their fixed order; print
// requests, failures and exit codes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test/java/java_fixture.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

// Runs the launcher as a process with chosen arguments, environment and launch data, then checks
// its exit code, its output and the command line recorded for the JVM. Argument tests pass
// CommandCase rows to Check, which fills in the class path and deletes the record before the next
// row. Expected lists start with the class path, go on with the JVM options (the debugging agent
// ahead of those from the launch data), then the main advice and the start class, and end with the
// program's arguments. Where the launcher fails or only prints the JVM's path, no run may be
// recorded.
const wchar_t kMain[] = L"com.example.Main";
// Ends in a comma because the cases append the suspend and address settings, as in
// "suspend=y,address=5005".
const wchar_t kAgent[] = L"-agentlib:jdwp=transport=dt_socket,server=y,";

// Stands for the default class path string in expected arguments.
const wchar_t kCp[] = L"<cp>";

// One run that must succeed. The variables in env are set for that run only, and expected lists
// the arguments in exact order, empty ones included.
struct CommandCase {
  const char* name;
  std::vector<std::wstring> arguments;
  std::map<std::wstring, std::wstring> env;
  std::vector<std::wstring> expected;  // after argv[0]
};

class JvmCommandTest : public JavaLauncherTest {
 protected:
  // The class path is a parameter because it depends on the test's directories and, in
  // ClasspathSources, on the flags of the case.
  void Check(const CommandCase& c, const std::wstring& classpath) {
    SCOPED_TRACE(c.name);
    ProcessOptions options;
    options.set_env = c.env;
    ProcessResult result = RunJava(c.arguments, options);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.stderr_bytes, "");
    // The case is const, so the placeholder is replaced in a copy. Only an argument that equals
    // kCp as a whole is replaced, not one that contains it.
    std::vector<std::wstring> expected = c.expected;
    for (std::wstring& argument : expected) {
      if (argument == kCp) argument = classpath;
    }
    EXPECT_EQ(JvmArguments(), expected);
    // A test calls this several times with one record file, so this run's record must be gone
    // before the next run's arguments are read.
    RemoveTree(RecordFile());
  }
};

// A bare --debug takes port 5005 and suspend=y unless the environment names others; a value
// replaces the port, and an empty value cancels an earlier --debug. The first argument that is no
// launcher flag ends the flags: after --debugx, even --singlejar goes to the program, so that case
// needs no deploy jar. Only --wrapper_script_flag still counts later; its value loses its quotes
// and is then read as a flag, so "--jvm_flag=-Da b" becomes the single option "-Da b".
TEST_F(JvmCommandTest, FlagsAndDebuggingAgent) {
  const CommandCase cases[] = {
      {"no flags; program arguments pass unchanged",
       {L"x", L"a b", L"q\"uote", L"", L"tail\\"},
       {},
       {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", kMain, L"x", L"a b",
        L"q\"uote", L"", L"tail\\"}},
      {"--debug with the defaults",
       {L"--debug"},
       {},
       {L"-classpath", kCp, std::wstring(kAgent) + L"suspend=y,address=5005",
        L"-Xmx1g", L"-Dk=v w", kMain}},
      {"--debug from the environment, persistent runner",
       {L"--debug"},
       {{L"DEFAULT_JVM_DEBUG_PORT", L"6006"},
        {L"DEFAULT_JVM_DEBUG_SUSPEND", L"n"},
        {L"PERSISTENT_TEST_RUNNER", L"true"}},
       {L"-classpath", kCp,
        std::wstring(kAgent) + L"suspend=n,address=6006,quiet=y", L"-Xmx1g",
        L"-Dk=v w", kMain}},
      {"PERSISTENT_TEST_RUNNER=True adds nothing",
       {L"--debug=8000"},
       {{L"PERSISTENT_TEST_RUNNER", L"True"}},
       {L"-classpath", kCp, std::wstring(kAgent) + L"suspend=y,address=8000",
        L"-Xmx1g", L"-Dk=v w", kMain}},
      {"a bare --debug= switches debugging off",
       {L"--debug", L"--debug="},
       {},
       {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", kMain}},
      {"later flags override earlier ones",
       {L"--debug=1", L"--debug=2", L"--main_advice=A", L"--main_advice=B"},
       {},
       {L"-classpath", kCp, std::wstring(kAgent) + L"suspend=y,address=2",
        L"-Xmx1g", L"-Dk=v w", L"B", kMain}},
      {"flags count only before the first program argument",
       {L"x", L"--debug", L"--jvm_flag=-Dq"},
       {},
       {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", kMain, L"x", L"--debug",
        L"--jvm_flag=-Dq"}},
      {"a wrapper flag counts anywhere",
       {L"x", L"--wrapper_script_flag=--debug",
        L"--wrapper_script_flag=\"--jvm_flag=-Da b\""},
       {},
       {L"-classpath", kCp, std::wstring(kAgent) + L"suspend=y,address=5005",
        L"-Xmx1g", L"-Dk=v w", L"-Da b", kMain, L"x"}},
      {"near misses of flags are program arguments",
       {L"--debugx", L"--singlejar"},
       {},
       {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", kMain, L"--debugx",
        L"--singlejar"}},
  };
  for (const CommandCase& c : cases) Check(c, DefaultClasspath());
}

// The order is JVM_FLAGS, the launch data's options, the temporary directory, then the command
// line's flags, with the main advice after them all. JVM_FLAGS is cut by the rule of
// SplitAtSeparatorTest: " -Da  -Db " gives an empty piece, -Da, an empty piece and -Db, and
// nothing for the trailing space.
TEST_F(JvmCommandTest, JvmOptionsFromFourSourcesInOrder) {
  // The space in the name shows that the option built from it reaches the JVM as one argument. The
  // directory has to exist, since a path that names nothing adds no option.
  const std::wstring tmpdir = temp().Sub(L"test tmp");
  MakeDirs(tmpdir);
  // This path exists but is no directory, so a check for existence alone would wrongly add the
  // option.
  const std::wstring file = temp().Sub(L"a file");
  ASSERT_TRUE(WriteFileBytes(file, "x"));
  const CommandCase cases[] = {
      {"every source",
       {L"--jvm_flag=-Dx", L"--main_advice=com.Advice", L"p"},
       {{L"JVM_FLAGS", L"-De1 -De2"}, {L"TEST_TMPDIR", tmpdir}},
       {L"-classpath", kCp, L"-De1", L"-De2", L"-Xmx1g", L"-Dk=v w",
        L"-Djava.io.tmpdir=" + tmpdir, L"-Dx", L"com.Advice", kMain, L"p"}},
      {"JVM_FLAGS empty is JVM_FLAGS unset",
       {},
       {{L"JVM_FLAGS", L""}},
       {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", kMain}},
      {"JVM_FLAGS cut at single spaces",
       {},
       {{L"JVM_FLAGS", L" -Da  -Db "}},
       {L"-classpath", kCp, L"", L"-Da", L"", L"-Db", L"-Xmx1g", L"-Dk=v w",
        kMain}},
      {"TEST_TMPDIR naming a file",
       {},
       {{L"TEST_TMPDIR", file}},
       {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", kMain}},
      {"TEST_TMPDIR naming nothing",
       {},
       {{L"TEST_TMPDIR", temp().Sub(L"missing")}},
       {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", kMain}},
      {"TEST_TMPDIR as a network path",
       {},
       {{L"TEST_TMPDIR", L"\\\\server\\share"}},
       {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", kMain}},
      {"TEST_TMPDIR as a Unix path",
       {},
       {{L"TEST_TMPDIR", L"/tmp"}},
       {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", kMain}},
      {"TEST_TMPDIR relative to a drive's directory",
       {},
       {{L"TEST_TMPDIR", L"C:tmp"}},
       {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", kMain}},
      {"--jvm_flags keeps empty pieces",
       {L"--jvm_flags=-Da  -Db"},
       {},
       {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", L"-Da", L"", L"-Db", kMain}},
      {"--jvm_flag loses one pair of quotes; a lone quote stays",
       {L"--jvm_flag=\"-Dx=a b\"", L"--jvm_flag=\""},
       {},
       {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", L"-Dx=a b", L"\"", kMain}},
  };
  for (const CommandCase& c : cases) Check(c, DefaultClasspath());
}

TEST_F(JvmCommandTest, ClasspathSources) {
  // The advice class path comes first and unchanged; the launch data's
  // entries go through Rlocation, empty pieces included.
  Check({"main advice class path",
         {L"--main_advice_classpath=adv dir/x.jar", L"--main_advice=Adv"},
         {},
         {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", L"Adv", kMain}},
        L"adv dir/x.jar;" + DefaultClasspath());

  const std::wstring deploy_jar = bin_ + L"\\app_deploy.jar";
  ASSERT_TRUE(WriteFileBytes(deploy_jar, "jar"));
  Check({"--singlejar takes the deploy jar alone",
         {L"--main_advice_classpath=adv.jar", L"--singlejar", L"x", L"--debug"},
         {},
         {L"-classpath", kCp, L"-Xmx1g", L"-Dk=v w", kMain, L"x", L"--debug"}},
        deploy_jar);
}

// Without a value from outside, the launcher sets the variable to its own path plus ".runfiles"; a
// value that is already set reaches the JVM unchanged.
TEST_F(JvmCommandTest, JavaRunfilesIsSetForTheJvm) {
  ASSERT_EQ(RunJava({}).exit_code, 0u);
  std::vector<RecordedRun> runs = RunsOf(java_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].env[L"JAVA_RUNFILES"], launcher_ + L".runfiles");

  // The first run's record has to go, or the count of one run below would include it.
  RemoveTree(RecordFile());
  ProcessOptions options;
  // The test makes no such directory, so the value must be handed on as text.
  options.set_env[L"JAVA_RUNFILES"] = L"C:\\given\\runfiles";
  ASSERT_EQ(RunJava({}, options).exit_code, 0u);
  runs = RunsOf(java_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].env[L"JAVA_RUNFILES"], L"C:\\given\\runfiles");
}

// 0xC0000005 is the status of a Windows access violation. It does not fit a signed 32-bit number,
// and cut to one byte it would be 5, so the case shows that all 32 bits get through.
TEST_F(JvmCommandTest, ExitCodeOfTheJvmPassesThrough) {
  for (uint32_t code : {0u, 7u, 0xC0000005u}) {
    SCOPED_TRACE(code);
    ProcessOptions options;
    options.set_env[kRecorderExitCodeVar] = std::to_wstring(code);
    ProcessResult result = RunJava({}, options);
    EXPECT_EQ(result.exit_code, code);
    EXPECT_EQ(result.stderr_bytes, "");
  }
}

// The request may come as a flag, as the start class in the launch data, or inside a wrapper flag,
// which works even after a program argument.
TEST_F(JvmCommandTest, PrintJavabinPrintsTheJvmPathOnly) {
  struct Case {
    const char* name;
    std::vector<std::wstring> arguments;
    const char* start_class;  // nullptr: the key is missing
  };
  const Case cases[] = {
      {"the flag, without a start class", {L"--print_javabin", L"x"}, nullptr},
      {"the start class --print_javabin", {}, "--print_javabin"},
      {"the flag through a wrapper flag",
       {L"x", L"--wrapper_script_flag=--print_javabin"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing else is read: the class path and JVM options may be missing.
    data_.erase("classpath");
    data_.erase("jvm_flags");
    // Erased on every turn because the second case stores a start class in data_, which the third
    // must not inherit.
    data_.erase("java_start_class");
    if (c.start_class != nullptr) {
      data_["java_start_class"] = FromUtf8(c.start_class);
    }
    ProcessResult result = RunJava(c.arguments);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.stdout_bytes, TextModeBytes(java_ + L"\n"));
    EXPECT_EQ(result.stderr_bytes, "");
    EXPECT_TRUE(Runs().empty());
  }
}

// Position decides here: after "x" the same flag is plain text for the program, and the JVM starts
// as usual.
TEST_F(JvmCommandTest, PrintJavabinAfterAProgramArgumentGoesToTheProgram) {
  ASSERT_EQ(RunJava({L"x", L"--print_javabin"}).exit_code, 0u);
  EXPECT_EQ(JvmArguments(), (std::vector<std::wstring>{
                                L"-classpath", DefaultClasspath(), L"-Xmx1g",
                                L"-Dk=v w", kMain, L"x", L"--print_javabin"}));
}

// A wrapper flag's value must itself be a launcher flag, even after a program argument, where a
// bare "x" would be accepted. The message quotes the whole argument, prefix included.
TEST_F(JvmCommandTest, FailuresEndTheRunBeforeAnythingStarts) {
  struct Case {
    const char* name;
    std::vector<std::wstring> arguments;
    const char* missing_key;  // nullptr: the launch data is complete
    std::wstring message;
  };
  const std::wstring deploy_jar = bin_ + L"\\app_deploy.jar";
  const Case cases[] = {
      {"unknown wrapper flag",
       {L"--wrapper_script_flag=--nosuchflag"},
       nullptr,
       L"invalid wrapper argument '--wrapper_script_flag=--nosuchflag'"},
      {"wrapper flag that is a program argument",
       {L"x", L"--wrapper_script_flag=x"},
       nullptr,
       L"invalid wrapper argument '--wrapper_script_flag=x'"},
      {"--singlejar without the deploy jar",
       {L"--singlejar"},
       nullptr,
       L"Option --singlejar was passed, but " + deploy_jar +
           L" does not exist.\n  (You may need to build it explicitly.)"},
      {"missing start class",
       {},
       "java_start_class",
       L"Cannot find key \"java_start_class\" from launch data.\n"},
      {"missing class path",
       {},
       "classpath",
       L"Cannot find key \"classpath\" from launch data.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept so that the erased key can be put back after the run; otherwise the missing class path
    // case would also lack the start class and could report that key instead.
    LaunchData complete = data_;
    if (c.missing_key != nullptr) data_.erase(c.missing_key);
    ProcessResult result = RunJava(c.arguments);
    data_ = complete;
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.stdout_bytes, "");
    EXPECT_EQ(result.stderr_bytes, LauncherErrorBytes(c.message));
    EXPECT_TRUE(Runs().empty());
  }
}

// An empty value is an error here, unlike --debug=, which switches debugging off. Text after the
// digits would be accepted, as in "8000abc", but "x1" has no digit at its start and 2147483648 is
// one above the largest limit.
TEST_F(JvmCommandTest, ClasspathLimitThatCannotBeReadEndsTheRun) {
  for (const wchar_t* value : {L"", L"abc", L"+", L" -", L"x1", L"2147483648",
                               L"-2147483649", L"99999999999999999999"}) {
    SCOPED_TRACE(ToUtf8(value));
    // Both spellings must give the same message, which names --classpath_limit and the bare value
    // and leaves out the wrapper prefix.
    for (const std::wstring& argument :
         {std::wstring(L"--classpath_limit=") + value,
          std::wstring(L"--wrapper_script_flag=--classpath_limit=") + value}) {
      ProcessResult result = RunJava({argument});
      EXPECT_EQ(result.exit_code, 1u);
      EXPECT_EQ(
          result.stderr_bytes,
          LauncherErrorBytes(
              std::wstring(L"Invalid value for --classpath_limit: ") + value));
      EXPECT_TRUE(Runs().empty());
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
