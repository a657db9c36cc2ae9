// Running the child: the command line and its limit, the command listing, the
// runfiles environment, start failures and exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/launcher_fixture.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

using launcher::BuildCommandLine;
using launcher::kMaxCommandLineLength;

// Checks how a launcher builds and starts its child process. The first tests call the command line
// builder in this process; the fixture tests write a launcher copy from data_, start it with a
// recorder in the interpreter's place, and then compare exit code, output and what the recorder
// noted. Records of several runs in one test collect in the same record file, so a test that
// starts more than one child deletes that file before it asks for the only run. Input that must
// end the process is tried in a child copy of the test.
std::wstring Built(const std::wstring& executable,
                   const std::vector<std::wstring>& arguments) {
  // The buffer starts without any NUL: if the builder did not write its own terminator, the
  // returned string would run on into the '#' filler and the comparison would fail.
  std::vector<wchar_t> buffer(kMaxCommandLineLength + 1, L'#');
  BuildCommandLine(executable, arguments, buffer.data());
  return buffer.data();
}

TEST(BuildCommandLineTest, QuotesTheExecutableAndJoinsTheArguments) {
  // Each argument gets exactly one space before it, whatever it holds. So an empty argument leaves
  // two spaces in a row, and a single blank as the last argument leaves two at the end.
  EXPECT_EQ(Built(L"C:\\py\\python.exe", {L"-u", L"C:\\r\\main.py"}),
            L"\"C:\\py\\python.exe\" -u C:\\r\\main.py");
  // Arguments arrive in their final form: nothing is added or trimmed.
  EXPECT_EQ(Built(L"x", {L"", L"a b", L" "}), L"\"x\"  a b  ");
  // With no arguments there is no space after the closing quote.
  EXPECT_EQ(Built(L"x", {}), L"\"x\"");
}

TEST(BuildCommandLineTest, LongestCommandLineFitsOneMoreEndsTheRun) {
  // "x" in quotes, a space, and the rest of 32766 characters: CreateProcessW
  // counts the NUL in its limit of 32767.
  std::wstring longest = std::wstring(32766 - 4, L'a');
  if (IsTestChild()) {
    Built(L"x", {longest + L"a"});
    return;
  }
  EXPECT_EQ(Built(L"x", {longest}), L"\"x\" " + longest);
  ProcessResult child = RunThisTestAsChild();
  EXPECT_EQ(child.exit_code, 1u);
  // Echoed cut, as every echo: the whole line would be 32 KB.
  EXPECT_EQ(child.stderr_bytes,
            LauncherErrorBytes(L"Command line too long: " +
                               (L"\"x\" " + longest).substr(0, 512) +
                               L"[...]"));
}

// A Python launcher copy whose interpreter is a recorder.
class ChildProcessTest : public LauncherFixture {
 protected:
  void SetUp() override {
    launcher_ = temp().Sub(L"t.exe");
    program_ = temp().Sub(L"t");
    python_ = temp().Sub(L"tools\\python.exe");
    PlaceRecorder(python_);
    data_ = RecordingPythonData(python_);
  }

  // Writes the copy anew on each call, so a change to data_ takes effect with the next run.
  ProcessResult RunCopy(const std::vector<std::wstring>& arguments,
                        const ProcessOptions& options = ProcessOptions()) {
    MakeCopy(launcher_, data_);
    return Run(launcher_, arguments, options);
  }


  std::wstring launcher_;
  std::wstring program_;
  std::wstring python_;
  LaunchData data_;
};

TEST_F(ChildProcessTest, PrintLauncherCommandListsInsteadOfRunning) {
  // The flag stands between other arguments, yet it acts and is itself listed. Only the argument
  // with a blank comes out in quotes.
  ProcessResult result = RunCopy(
      {L"a", L"--print_launcher_command", L"b c", L"\u00fc\u65e5"});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.stdout_bytes,
            TextModeBytes(python_ + L"\n" + program_ +
                          L"\na\n--print_launcher_command\n\"b c\"\n"
                          L"\u00fc\u65e5\n"));
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_TRUE(Runs().empty());
}

TEST_F(ChildProcessTest, NearMissesOfThePrintFlagReachTheChild) {
  // One differs in case and the other has a suffix: the flag must match as a whole and exactly.
  const std::vector<std::wstring> arguments = {L"--Print_Launcher_Command",
                                               L"--print_launcher_command=1"};
  ProcessResult result = RunCopy(arguments);
  EXPECT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  EXPECT_EQ(result.stdout_bytes, "");
  RecordedRun run = OnlyRun();
  // The first two entries are the interpreter and the script path; the launcher's own arguments
  // start at index 2.
  EXPECT_EQ(std::vector<std::wstring>(run.argv.begin() + 2, run.argv.end()),
            arguments);
}

TEST_F(ChildProcessTest, ExitCodePassesThroughWithAllBits) {
  // The last two values have the top bit set and would be negative as signed 32-bit numbers, so a
  // narrowing or sign change on the way would show.
  for (uint32_t code : {0u, 3u, 259u, 0xC0000005u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    ProcessOptions options;
    options.set_env[kRecorderExitCodeVar] = std::to_wstring(code);
    ProcessResult result = RunCopy({}, options);
    EXPECT_EQ(result.exit_code, code);
    EXPECT_EQ(result.stderr_bytes, "");
  }
  // The record file is not cleared in the loop, so five records prove that each code came from a
  // child that really started.
  EXPECT_EQ(Runs().size(), 5u);
}

TEST_F(ChildProcessTest, ChildStartsInTheLauncherCurrentDirectory) {
  const std::wstring dir = temp().Sub(L"work dir");
  MakeDirs(dir);
  ProcessOptions options;
  options.current_dir = dir;
  ASSERT_EQ(RunCopy({}, options).exit_code, 0u);
  EXPECT_EQ(OnlyRun().current_dir, dir);
}

// The system's text for ERROR_FILE_NOT_FOUND in the thread's language, its
// line ends (CR LF) as LF, the last one dropped: it ends the message's line.
std::wstring FileNotFoundReason() {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                     FORMAT_MESSAGE_ALLOCATE_BUFFER,
                 nullptr, ERROR_FILE_NOT_FOUND, 0x0400,
                 reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (text == nullptr) return L"";
  std::wstring reason = L"(error: 2): ";
  for (const wchar_t* c = text; *c != L'\0'; ++c) {
    if (!(c[0] == L'\r' && c[1] == L'\n')) reason += *c;
  }
  LocalFree(text);
  if (!reason.empty() && reason.back() == L'\n') reason.pop_back();
  return reason;
}

TEST_F(ChildProcessTest, InterpreterThatCannotStartGivesItsErrorCode) {
  // The bare name, which the search does not find. The caller's arguments
  // are echoed escaped and cut, so that none reaches the terminal as a
  // control sequence or forges a line of its own.
  data_["python_bin_path"] = L"python";
  const std::wstring reason = FileNotFoundReason();
  ASSERT_NE(reason, L"");
  // The system's text reaches the stream as UTF-8 in every language, each
  // line end one CR LF. CTest runs this test again under a Russian locale,
  // where the text is not ASCII (and the ANSI code page is not UTF-8).
  if (_wgetenv(L"KELVO_EXPECT_LOCALIZED_SYSTEM_TEXT") != nullptr) {
    ASSERT_TRUE(std::any_of(reason.begin(), reason.end(),
                            [](wchar_t c) { return c > 0x7f; }))
        << "the locale did not take: " << ToUtf8(reason);
  }
  const std::wstring command = L"\"python.exe\" " + program_;
  const std::wstring long_argument(600, L'a');
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    std::wstring echoed;  // the command line as the message shows it
  } cases[] = {
      {"plain", {L"a b"}, command + L" \"a b\""},
      {"terminal control", {L"\x1b[31mred"}, command + L" \\x1b[31mred"},
      {"forged error line",
       {L"\r\nLAUNCHER ERROR: forged"},
       command + L" \"\\x0d\\x0aLAUNCHER ERROR: forged\""},
      {"long, cut",
       {long_argument},
       (command + L" " + long_argument).substr(0, 512) + L"[...]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult result = RunCopy(c.arguments);
    EXPECT_EQ(result.exit_code, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(result.stderr_bytes,
              LauncherErrorBytes(L"Cannot launch process: " + c.echoed +
                                 L"\nReason: " + reason));
  }
  EXPECT_TRUE(Runs().empty());
}

// One row of the environment test: what lies beside the launcher, what it inherits and what its
// child must see. The comparison is of whole maps, so an extra variable fails a row just as a
// missing one does.
struct EnvironmentCase {
  const char* name;
  bool manifest_beside;
  // Written into the launch data as it stands; the rows show that no text but exactly "1" turns
  // symlinks on.
  const wchar_t* symlink_runfiles_enabled;
  // "%T%": the tree; "%F%": the tree with forward slashes; "%R%": the
  // launcher's runfiles directory.
  std::map<std::wstring, std::wstring> inherited;
  std::map<std::wstring, std::wstring> expected;
};

TEST_F(ChildProcessTest, RunfilesEnvironment) {
  const std::wstring manifest_slashed = L"%F%/t.exe.runfiles_manifest";
  // A manifest beside the launcher gives manifest mode unless symlinks are enabled. The last row
  // has none beside it and gets there through the MANIFEST file in the inherited RUNFILES_DIR.
  const EnvironmentCase cases[] = {
      {"directory mode", false, L"0", {}, {{L"RUNFILES_DIR", L"%R%"}}},
      {"manifest mode", true, L"0", {},
       {{L"RUNFILES_MANIFEST_ONLY", L"1"},
        {L"RUNFILES_MANIFEST_FILE", manifest_slashed}}},
      {"symlinks enabled", true, L"1", {}, {{L"RUNFILES_DIR", L"%R%"}}},
      {"true is not 1", true, L"true", {},
       {{L"RUNFILES_MANIFEST_ONLY", L"1"},
        {L"RUNFILES_MANIFEST_FILE", manifest_slashed}}},
      {"01 is not 1", true, L"01", {},
       {{L"RUNFILES_MANIFEST_ONLY", L"1"},
        {L"RUNFILES_MANIFEST_FILE", manifest_slashed}}},
      {"1 and a blank is not 1", true, L"1 ", {},
       {{L"RUNFILES_MANIFEST_ONLY", L"1"},
        {L"RUNFILES_MANIFEST_FILE", manifest_slashed}}},
      {"empty is not 1", true, L"", {},
       {{L"RUNFILES_MANIFEST_ONLY", L"1"},
        {L"RUNFILES_MANIFEST_FILE", manifest_slashed}}},
      {"inherited manifest variables stay beside RUNFILES_DIR", false, L"1",
       {{L"RUNFILES_MANIFEST_FILE", L"%T%\\elsewhere\\MANIFEST"},
        {L"RUNFILES_MANIFEST_ONLY", L"inherited"}},
       {{L"RUNFILES_DIR", L"%R%"},
        {L"RUNFILES_MANIFEST_FILE", L"%T%\\elsewhere\\MANIFEST"},
        {L"RUNFILES_MANIFEST_ONLY", L"inherited"}}},
      {"inherited RUNFILES_DIR stays in manifest mode", false, L"0",
       {{L"RUNFILES_DIR", L"%T%\\elsewhere"}},
       {{L"RUNFILES_DIR", L"%T%\\elsewhere"},
        {L"RUNFILES_MANIFEST_ONLY", L"1"},
        {L"RUNFILES_MANIFEST_FILE", L"%F%/elsewhere/MANIFEST"}}},
  };
  MakeDirs(temp().Sub(L"elsewhere"));
  ASSERT_TRUE(WriteFileBytes(temp().Sub(L"elsewhere\\MANIFEST"), "ws/a b\n"));
  // The child is expected to see this path in lower case throughout, while %T% and %F% keep the
  // case of the tree.
  const std::wstring runfiles = AsciiLower(temp().Sub(L"t.exe.runfiles"));
  auto expand = [&](std::wstring text) {
    const std::pair<const wchar_t*, std::wstring> tokens[] = {
        {L"%T%", temp().path()},
        {L"%F%", WithForwardSlashes(temp().path())},
        {L"%R%", runfiles}};
    for (const auto& token : tokens) {
      // The search starts over after each replacement, so it ends only as long as no replacement
      // contains its own token. Every token is 3 characters long, which the replace call relies
      // on.
      for (size_t at; (at = text.find(token.first)) != std::wstring::npos;) {
        text.replace(at, 3, token.second);
      }
    }
    return text;
  };
  for (const EnvironmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files may be left from the row before: an old record would add a second run, and an old
    // manifest would change the mode.
    DeleteFileW(RecordFile().c_str());
    const std::wstring beside = temp().Sub(L"t.exe.runfiles_manifest");
    DeleteFileW(beside.c_str());
    if (c.manifest_beside) {
      ASSERT_TRUE(WriteFileBytes(beside, "ws/a b\n"));
    }
    data_["symlink_runfiles_enabled"] = c.symlink_runfiles_enabled;
    ProcessOptions options;
    for (const auto& kv : c.inherited) {
      options.set_env[kv.first] = expand(kv.second);
    }
    ASSERT_EQ(RunCopy({}, options).exit_code, 0u);
    std::map<std::wstring, std::wstring> expected;
    for (const auto& kv : c.expected) expected[kv.first] = expand(kv.second);
    RecordedRun run = OnlyRun();
    // These three are dropped because the rows say nothing about them.
    run.env.erase(L"PATH");
    run.env.erase(L"TEST_TMPDIR");
    run.env.erase(L"JAVA_RUNFILES");
    EXPECT_EQ(run.env, expected);
  }
}

TEST_F(ChildProcessTest, CommandLineLimit) {
  // The child's command line without its last argument, learned from a run.
  ASSERT_EQ(RunCopy({L"x"}).exit_code, 0u);
  const std::wstring recorded = OnlyRun().command_line;
  ASSERT_EQ(recorded.back(), L'x');
  const std::wstring prefix = recorded.substr(0, recorded.size() - 1);

  // The longest command line that CreateProcessW takes reaches the child
  // whole, its last character included.
  DeleteFileW(RecordFile().c_str());
  const std::wstring longest(32766 - prefix.size(), L'x');
  ProcessResult result = RunCopy({longest});
  ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes.substr(0, 200);
  EXPECT_TRUE(OnlyRun().command_line == prefix + longest);

  DeleteFileW(RecordFile().c_str());
  result = RunCopy({longest + L"x"});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_TRUE(result.stderr_bytes ==
              LauncherErrorBytes(L"Command line too long: " +
                                 (prefix + longest).substr(0, 512) + L"[...]"))
      << result.stderr_bytes.size() << " bytes: "
      << result.stderr_bytes.substr(0, 200);
  EXPECT_TRUE(Runs().empty());
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
