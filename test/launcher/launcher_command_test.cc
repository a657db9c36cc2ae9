// The command each launcher kind builds, checked in process: which program,
// which arguments in their final form, which variables and streams. No
// launcher copy runs; the end-to-end tests show what a child receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/bash_launcher.h"
#include "launcher/child_process.h"
#include "launcher/java_launcher.h"
#include "launcher/python_launcher.h"
#include "test/support/launcher_fixture.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

using launcher::ChildCommand;
using launcher::ChildStreams;
using launcher::LaunchInfo;

typedef std::vector<std::wstring> Words;
typedef std::vector<launcher::EnvironmentVariable> Variables;

// A launcher file at bin\t.exe in a temporary tree, with a runfiles manifest
// beside it; the variables that would steer the commands are unset.
class LauncherCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(temp_.Sub(L"bin"));
    MakeDirs(temp_.Sub(L"tools"));
    ASSERT_TRUE(WriteFileBytes(launcher_, ""));
    for (const wchar_t* tool : {L"python.exe", L"bash.exe", L"java.exe",
                                L"jar.exe"}) {
      ASSERT_TRUE(WriteFileBytes(Tool(tool), ""));
    }
    const std::string tools = ToUtf8(temp_.Sub(L"tools\\"));
    ASSERT_TRUE(WriteFileBytes(
        manifest_, "py/python.exe " + tools + "python.exe\n" +
                       "sh/bash.exe " + tools + "bash.exe\n" +
                       "jdk/java.exe " + tools + "java.exe\n" +
                       "ws/jdk/jar.exe " + tools + "jar.exe\n" +
                       "ws/lib/a.jar C:\\r\\a.jar\n" +
                       "ws/lib/b.jar C:\\r\\b.jar\n"));
  }

  std::wstring Tool(const wchar_t* name) const {
    return temp_.Sub(L"tools\\") + name;
  }

  // Builds the command of launcher kind `Kind` for the launch data (with the
  // workspace and symlink keys added) and the arguments after argv[0].
  template <typename Kind>
  ChildCommand Build(LaunchInfo info, const Words& arguments,
                     ChildCommand* jar_tool = nullptr) {
    info.emplace("workspace_name", L"ws");
    info.emplace("symlink_runfiles_enabled", L"0");
    Words argv_text = {launcher_};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<wchar_t*> argv;
    for (std::wstring& word : argv_text) argv.push_back(&word[0]);
    Kind launcher(info, launcher_, static_cast<int>(argv.size()), argv.data());
    ChildCommand command;
    EXPECT_TRUE(launcher.BuildCommand(&command));
    if (jar_tool != nullptr) *jar_tool = JarToolOf(launcher);
    return command;
  }

  static ChildCommand JarToolOf(const launcher::BinaryLauncherBase&) {
    return ChildCommand();
  }
  static ChildCommand JarToolOf(const launcher::JavaBinaryLauncher& java) {
    return java.GetJarToolCommand();
  }

  // What every command here hands on: the manifest, with forward slashes.
  Variables RunfilesVariables() const {
    return {{L"RUNFILES_MANIFEST_ONLY", L"1"},
            {L"RUNFILES_MANIFEST_FILE", WithForwardSlashes(manifest_)}};
  }

  TempDir temp_;
  const std::wstring launcher_ = temp_.Sub(L"bin\\t.exe");
  const std::wstring manifest_ = temp_.Sub(L"bin\\t.exe.runfiles_manifest");
  const std::wstring program_ = temp_.Sub(L"bin\\t");
  ScopedVariable manifest_variable_{L"RUNFILES_MANIFEST_FILE", nullptr};
  ScopedVariable dir_variable_{L"RUNFILES_DIR", nullptr};
  ScopedVariable java_runfiles_{L"JAVA_RUNFILES", nullptr};
  ScopedVariable jvm_flags_{L"JVM_FLAGS", nullptr};
  ScopedVariable test_tmpdir_{L"TEST_TMPDIR", nullptr};
};

TEST_F(LauncherCommandTest, Python) {
  struct Case {
    const char* name;
    std::wstring python_bin_path;
    const wchar_t* use_zip_file;
    Words arguments;
    std::wstring executable;
    Words expected_arguments;
  };
  const Case cases[] = {
      {"runfiles interpreter, arguments escaped", L"py/python.exe", L"0",
       {L"a b", L"", L"say \"hi\""}, Tool(L"python.exe"),
       {program_, L"\"a b\"", L"\"\"", L"\"say \\\"hi\\\"\""}},
      {"bare name left to the system's search", L"python", L"0", {L"x"},
       L"python.exe", {program_, L"x"}},
      {"zip archive beside the launcher", L"python.exe", L"1", {},
       L"python.exe", {program_ + L".zip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildCommand command = Build<launcher::PythonBinaryLauncher>(
        {{"python_bin_path", c.python_bin_path},
         {"use_zip_file", c.use_zip_file}},
        c.arguments);
    EXPECT_EQ(command.executable, c.executable);
    EXPECT_EQ(command.arguments, c.expected_arguments);
    EXPECT_EQ(command.environment, RunfilesVariables());
    EXPECT_EQ(command.streams, ChildStreams::kLaunchers);
  }
}

TEST_F(LauncherCommandTest, Bash) {
  ScopedVariable path(L"PATH", L"C:\\old");
  // The script and each argument single-quoted, then the whole command
  // escaped once more, which doubles every backslash.
  std::wstring script_path = program_;
  for (size_t i = 0; (i = script_path.find(L'\\', i)) != std::wstring::npos;
       i += 2) {
    script_path.insert(i, 1, L'\\');
  }
  const std::wstring script =
      L"\"'" + script_path + L"' 'a b' 'it'\\\\''s'\"";
  struct Case {
    const char* name;
    std::wstring bash_bin_path;
    std::wstring executable;
    Variables extra_environment;
  };
  const Case cases[] = {
      {"runfiles interpreter: its folder goes first on PATH", L"sh/bash.exe",
       Tool(L"bash.exe"), {{L"PATH", temp_.Sub(L"tools") + L";C:\\old"}}},
      {"bare name: PATH stays", L"bash", L"bash.exe", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildCommand command = Build<launcher::BashBinaryLauncher>(
        {{"bash_bin_path", c.bash_bin_path}}, {L"a b", L"it's"});
    EXPECT_EQ(command.executable, c.executable);
    EXPECT_EQ(command.arguments, (Words{L"-c", script}));
    Variables environment = RunfilesVariables();
    environment.insert(environment.end(), c.extra_environment.begin(),
                       c.extra_environment.end());
    EXPECT_EQ(command.environment, environment);
  }
}

TEST_F(LauncherCommandTest, Java) {
  const LaunchInfo info = {{"java_bin_path", L"jdk/java.exe"},
                           {"jar_bin_path", L"jdk/jar.exe"},
                           {"classpath", L"lib/a.jar;lib/b.jar"},
                           {"jvm_flags", L"-Xmx1g\t-Dx=a b"},
                           {"java_start_class", L"Main"}};
  Variables environment = RunfilesVariables();
  environment.emplace_back(L"JAVA_RUNFILES", launcher_ + L".runfiles");

  // Launcher flags before the first program argument; the class path on the
  // command line.
  ChildCommand jar_tool;
  const ChildCommand command = Build<launcher::JavaBinaryLauncher>(
      info, {L"--jvm_flag=-Dy=2", L"--main_advice=Advice", L"p1", L"--debug"},
      &jar_tool);
  EXPECT_EQ(command.executable, Tool(L"java.exe"));
  EXPECT_EQ(command.arguments,
            (Words{L"-classpath", L"C:\\r\\a.jar;C:\\r\\b.jar", L"-Xmx1g",
                   L"\"-Dx=a b\"", L"-Dy=2", L"Advice", L"Main", L"p1",
                   L"--debug"}));
  EXPECT_EQ(command.environment, environment);
  EXPECT_EQ(jar_tool.executable, L"");

  // Over the limit: the jar tool's step makes the classpath jar first, its
  // listing sent to the null device, and the JVM takes the jar.
  const ChildCommand over_limit = Build<launcher::JavaBinaryLauncher>(
      info, {L"--classpath_limit=10", L"p1"}, &jar_tool);
  ASSERT_EQ(over_limit.arguments.size(), 6u);
  const std::wstring& jar = over_limit.arguments[1];
  EXPECT_EQ(jar.rfind(program_ + L"-", 0), 0u) << ToUtf8(jar);
  EXPECT_EQ(jar.substr(jar.size() - 14), L"-classpath.jar");
  EXPECT_EQ(over_limit.arguments[5], L"p1");
  EXPECT_EQ(jar_tool.executable, Tool(L"jar.exe"));
  ASSERT_EQ(jar_tool.arguments.size(), 3u);
  EXPECT_EQ(jar_tool.arguments[0], L"cvfm");
  EXPECT_EQ(jar_tool.arguments[1], jar);
  const std::wstring& jar_manifest = jar_tool.arguments[2];
  EXPECT_EQ(jar_manifest,
            jar.substr(0, jar.size() - 14) + L".jar_manifest");
  // Written by the launcher, and removed with it: it never ran the jar tool.
  EXPECT_FALSE(PathExists(jar_manifest));
  EXPECT_EQ(jar_tool.environment, environment);
  EXPECT_EQ(jar_tool.streams, ChildStreams::kNullDevice);
}

// Each kind names, from its launch data alone, every runfiles path that
// building its command looks up, the jar tool's too: only their entries are
// kept, and a lookup of another path ends the run with an internal error.
// The builds run in a child, where that error would show.
TEST_F(LauncherCommandTest, EveryLookupWasNamedBeforeTheRead) {
  if (IsTestChild()) {
    Build<launcher::PythonBinaryLauncher>(
        {{"python_bin_path", L"py/python.exe"}, {"use_zip_file", L"0"}}, {});
    Build<launcher::BashBinaryLauncher>({{"bash_bin_path", L"sh/bash.exe"}},
                                        {});
    const LaunchInfo java = {{"java_bin_path", L"jdk/java.exe"},
                             {"jar_bin_path", L"jdk/jar.exe"},
                             {"classpath", L"lib/a.jar;lib/b.jar"},
                             {"jvm_flags", L""},
                             {"java_start_class", L"Main"}};
    ChildCommand jar_tool;
    Build<launcher::JavaBinaryLauncher>(java, {}, &jar_tool);
    Build<launcher::JavaBinaryLauncher>(java, {L"--classpath_limit=10"},
                                        &jar_tool);
    EXPECT_EQ(jar_tool.executable, Tool(L"jar.exe"));
    return;
  }
  const ProcessResult result = RunThisTestAsChild();
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.stderr_bytes, "");
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
