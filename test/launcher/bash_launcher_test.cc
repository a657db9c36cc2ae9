// The Bash launcher: the choice of interpreter and its PATH entry, and the
// command string, whose words a POSIX shell must take literally.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/bash_launcher.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/launcher_fixture.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

TEST(QuoteShellWordTest, SingleQuotesEveryWord) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"", L"''"},
      {L"abc", L"'abc'"},
      {L"it's", L"'it'\\''s'"},
      {L"''", L"''\\'''\\'''"},
      {L"a \"b\" \\c $d `e`", L"'a \"b\" \\c $d `e`'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher::QuoteShellWord(c.first), c.second) << ToUtf8(c.first);
  }
}

// The command string inside the second child argument: the outer layer of
// escaping undone (quotes around it when it has a space; \\ and \" inside).
std::wstring InnerCommand(const std::wstring& outer) {
  std::wstring text = outer;
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') {
    text = text.substr(1, text.size() - 2);
  }
  std::wstring inner;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'\\') {
      const wchar_t next = i + 1 < text.size() ? text[i + 1] : L'\0';
      if (next == L'\\' || next == L'"') {
        c = text[++i];
      } else {
        ADD_FAILURE() << "a single backslash in " << ToUtf8(outer);
      }
    }
    inner += c;
  }
  return inner;
}

class BashLauncherTest : public LauncherFixture {
 protected:
  void SetUp() override {
    launcher_ = temp().Sub(L"my scripts\\t.exe");
    script_ = temp().Sub(L"my scripts\\t");
    bash_ = temp().Sub(L"bash bin\\bash.exe");
    PlaceRecorder(bash_);
    data_ = {{"binary_type", L"Bash"},
             {"workspace_name", L"ws"},
             {"symlink_runfiles_enabled", L"0"},
             {"bash_bin_path", bash_}};
  }

  ProcessResult RunCopy(const std::vector<std::wstring>& arguments,
                        const ProcessOptions& options = ProcessOptions()) {
    DeleteFileW(RecordFile().c_str());
    MakeCopy(launcher_, data_);
    return Run(launcher_, arguments, options);
  }


  // The second child argument as it stands in the raw command line, which is
  // the quoted interpreter, " -c " and that argument.
  std::wstring SecondArgument(const RecordedRun& run,
                              const std::wstring& interpreter) const {
    const std::wstring start = Quoted(interpreter) + L" -c ";
    EXPECT_EQ(run.command_line.substr(0, start.size()), start);
    return run.command_line.substr(
        std::min(start.size(), run.command_line.size()));
  }

  std::wstring launcher_;
  std::wstring script_;
  std::wstring bash_;
  LaunchData data_;
};

TEST_F(BashLauncherTest, MissingInterpreterKeyEndsTheRun) {
  data_.erase("bash_bin_path");
  ProcessResult result = RunCopy({});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.stderr_bytes,
            LauncherErrorBytes(
                L"Cannot find key \"bash_bin_path\" from launch data.\n"));
  EXPECT_TRUE(Runs().empty());
}

struct InterpreterCase {
  const char* name;
  std::wstring value;     // "%T%": the tree, "%R%": the runfiles directory
  std::wstring placed;    // a recorder put there for this case, in the tree
  std::wstring cwd;       // the launcher's current directory, in the tree
  const wchar_t* path;    // PATH given to the launcher; null: unset
  std::wstring started;   // the command line's first token, unquoted
  std::wstring child_path;
};

TEST_F(BashLauncherTest, ChoiceOfInterpreterAndPath) {
  const InterpreterCase cases[] = {
      {"absolute interpreter: its folder goes first on PATH",
       L"%T%\\bash bin\\bash.exe", L"", L"", L"C:\\old;C:\\older",
       L"%T%\\bash bin\\bash.exe", L"%T%\\bash bin;C:\\old;C:\\older"},
      {"absolute interpreter without PATH", L"%T%\\bash bin\\bash.exe", L"",
       L"", nullptr, L"%T%\\bash bin\\bash.exe", L"%T%\\bash bin;"},
      {"bare name left to the system's search, PATH unchanged", L"bash",
       L"my scripts\\bash.exe", L"", L"C:\\old", L"bash.exe", L"C:\\old"},
      {"bare name with suffix found in the current directory", L"bash.EXE",
       L"work\\bash.EXE", L"work", L"C:\\old", L"bash.EXE",
       L"bash.EXE;C:\\old"},
      {"runfiles path", L"ws/bin/bash.exe",
       L"my scripts\\t.exe.runfiles\\ws\\bin\\bash.exe", L"", L"C:\\old",
       L"%R%/ws/bin/bash.exe", L"%R%/ws/bin;C:\\old"},
      {"missing interpreter falls back to the bare name",
       L"%T%\\none\\bash.exe", L"my scripts\\bash.exe", L"", L"C:\\old",
       L"bash.exe", L"C:\\old"},
  };
  const std::wstring runfiles =
      AsciiLower(temp().Sub(L"my scripts\\t.exe.runfiles"));
  auto expand = [&](std::wstring text) {
    const std::pair<const wchar_t*, std::wstring> tokens[] = {
        {L"%T%", temp().path()}, {L"%R%", runfiles}};
    for (const auto& token : tokens) {
      for (size_t at; (at = text.find(token.first)) != std::wstring::npos;) {
        text.replace(at, 3, token.second);
      }
    }
    return text;
  };
  MakeDirs(temp().Sub(L"work"));
  for (const InterpreterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring placed = c.placed.empty() ? L"" : temp().Sub(c.placed);
    if (!placed.empty()) PlaceRecorder(placed);
    data_["bash_bin_path"] = expand(c.value);
    ProcessOptions options;
    if (!c.cwd.empty()) options.current_dir = temp().Sub(c.cwd);
    if (c.path != nullptr) {
      options.set_env[L"PATH"] = c.path;
    } else {
      options.unset_env.push_back(L"PATH");
    }
    ProcessResult result = RunCopy({}, options);
    EXPECT_EQ(result.exit_code, 0u) << result.stderr_bytes;
    RecordedRun run = OnlyRun();
    // The started path, whose folders may be spelled in lower case.
    EXPECT_EQ(AsciiLower(run.program),
              AsciiLower(placed.empty() ? bash_ : placed));
    SecondArgument(run, expand(c.started));
    EXPECT_EQ(run.env[L"PATH"], expand(c.child_path));
    if (!placed.empty()) DeleteFileW(placed.c_str());
  }
}

// Started by its name without ".exe", the launcher still names the script
// beside it, quietly: the long name is looked up for the existing file.
TEST_F(BashLauncherTest, StartedWithoutExeSuffix) {
  MakeCopy(launcher_, data_);
  ProcessResult result = Run(script_, {});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(InnerCommand(SecondArgument(OnlyRun(), bash_)),
            L"'" + script_ + L"'");
}

struct CommandCase {
  const char* name;
  std::vector<std::wstring> arguments;
  std::wstring inner;  // "%S%": the script path
};

// The command strings of these cases, and the words that the script must
// receive from them, are also handed to a real bash by a Linux-side test
// (bash_words_check.sh), which sets KELVO_BASH_WORDS_DIR.
const CommandCase kCommandCases[] = {
    {"no arguments", {}, L"'%S%'"},
    {"hostile arguments",
     {L"$(echo pwned)", L"a;b", L"*", L"it's", L"a\"b", L"C:\\x y", L"",
      L"--filter=*x*", L"`id`", L"a|b&c>d", L"$HOME", L"~", L"tab\there",
      L"line\nfeed", L"\\", L"\u00fc\u65e5\u672c",
      L"--print_launcher_command"},
     L"'%S%' '$(echo pwned)' 'a;b' '*' 'it'\\''s' 'a\"b' 'C:\\x y' '' "
     L"'--filter=*x*' '`id`' 'a|b&c>d' '$HOME' '~' 'tab\there' "
     L"'line\nfeed' '\\' '\u00fc\u65e5\u672c' '--print_launcher_command'"},
    {"only single quotes", {L"'", L"''"}, L"'%S%' ''\\''' ''\\'''\\'''"},
};

TEST_F(BashLauncherTest, ArgumentsAreLiteralWordsOfTheCommand) {
  const wchar_t* words_dir = _wgetenv(L"KELVO_BASH_WORDS_DIR");
  int index = 0;
  for (const CommandCase& c : kCommandCases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options;
    options.set_env[kRecorderExitCodeVar] = L"3";
    ProcessResult result = RunCopy(c.arguments, options);
    // The child's code comes back, and the flag went to the script.
    EXPECT_EQ(result.exit_code, 3u) << result.stderr_bytes;
    EXPECT_EQ(result.stdout_bytes, "");
    RecordedRun run = OnlyRun();
    std::wstring expected = c.inner;
    expected.replace(expected.find(L"%S%"), 3, script_);
    const std::wstring inner = InnerCommand(SecondArgument(run, bash_));
    EXPECT_EQ(inner, expected);

    if (words_dir != nullptr) {
      std::string words = ToUtf8(script_) + '\0';
      for (const std::wstring& argument : c.arguments) {
        words += ToUtf8(argument) + '\0';
      }
      const std::wstring base =
          std::wstring(words_dir) + L"\\" + std::to_wstring(index++);
      ASSERT_TRUE(WriteFileBytes(base + L".inner", ToUtf8(inner)));
      ASSERT_TRUE(WriteFileBytes(base + L".words", words));
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
