// Argument escaping and path splitting; the Windows form is proved by a round
// trip through the system's command-line parser and a real child's argv.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "launcher/util/escaping.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
// After windows.h, which leaves it out in its lean form.
#include <shellapi.h>
#include "test/support/test_support.h"

namespace kelvo {
namespace launcher {
namespace {

// Checks the two argument escapers against fixed tables and then undoes the Windows form with real
// parsers. The tables pair one input with one expected text. The two round trips share one list of
// difficult arguments, escape and join it into a command line, and require the parsed words to
// equal the list again. One of them parses in this process, the other starts a recorder program
// and reads back the argv it wrote. The list holds no program name, since the first parsed word is
// dropped before comparing.
struct StringCase {
  const char* name;
  std::wstring input;
  std::wstring want;
};

TEST(EscapeBashArgumentTest, Table) {
  // A space brings the surrounding quotes, and so does the empty argument, which would otherwise
  // vanish as a word. Backslashes and double quotes are escaped whether or not the word is quoted,
  // so a\b becomes a\\b.
  const StringCase cases[] = {
      {"empty", L"", L"\"\""},
      {"plain", L"abc", L"abc"},
      {"space", L"a b", L"\"a b\""},
      {"backslash with space", L"C:\\x y", L"\"C:\\\\x y\""},
      {"backslash without space", L"a\\b", L"a\\\\b"},
      {"quote without space", L"a\"b", L"a\\\"b"},
      {"quotes with space", L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {"tab is ordinary", L"a\t\\b", L"a\t\\\\b"},
      {"non-ASCII", L"d\u00e9j\u00e0 vu", L"\"d\u00e9j\u00e0 vu\""},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(c.want, EscapeBashArgument(c.input)) << c.name;
  }
}

TEST(EscapeWindowsArgumentTest, Table) {
  // Backslashes are doubled only where a double quote follows them, be it one of the argument's
  // own or the closing one. So a\"b becomes "a\\\"b", two for the backslash and one for the quote,
  // while the pair in a\\b c stays a pair.
  const StringCase cases[] = {
      {"empty", L"", L"\"\""},
      {"no space or quote", L"C:\\dir\\x", L"C:\\dir\\x"},
      {"space, backslashes single", L"C:\\my dir\\x", L"\"C:\\my dir\\x\""},
      {"quote", L"a\"b", L"\"a\\\"b\""},
      {"backslash before quote", L"a\\\"b", L"\"a\\\\\\\"b\""},
      {"trailing backslash", L"a b\\", L"\"a b\\\\\""},
      {"trailing backslash run", L"a b\\\\", L"\"a b\\\\\\\\\""},
      {"backslash run inside", L"a\\\\b c", L"\"a\\\\b c\""},
      {"lone quote", L"\"", L"\"\\\"\""},
      {"non-ASCII", L"d\u00e9j\u00e0", L"d\u00e9j\u00e0"},
      // White space other than the space is quoted too.
      {"tab", L"a\tb", L"\"a\tb\""},
      {"line feed", L"a\nb", L"\"a\nb\""},
      {"vertical tab", L"a\vb", L"\"a\vb\""},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(c.want, EscapeWindowsArgument(c.input)) << c.name;
  }
}

// Arguments that are hard to get through a Windows command line intact.
const std::vector<std::wstring>& HardArguments() {
  // A badly escaped trailing backslash would make the closing quote literal and merge the argument
  // with the next one, so a mistake also shows in the neighbours.
  static const std::vector<std::wstring> arguments = {
      L"plain",
      L"two words",
      L"",
      L"a\"b",
      L"\"",
      L"\"\"",
      L"a\\\"b",
      L"a\\\\\"b",
      L"trailing\\",
      L"in quotes\\",
      L"in quotes\\\\",
      L"C:\\Program Files\\dir\\",
      L"\\",
      L"\\\"",
      L"\" \"",
      L"a\\\\b c",
      L"\\\\server\\share dir",
      L" leading and trailing ",
      L"a\tb",
      L"\t",
      L"line\nfeed",
      L"vertical\vtab",
      L"d\u00e9j\u00e0 vu \u65e5\u672c \U0001F600",
  };
  return arguments;
}

// The arguments as a launcher passes them on: escaped, joined by one space.
std::wstring EscapedArgumentList() {
  std::wstring list;
  for (const std::wstring& argument : HardArguments()) {
    // The space comes before each argument, so the list can be appended directly to a quoted
    // program name.
    list += L' ';
    list += EscapeWindowsArgument(argument);
  }
  return list;
}

TEST(EscapeWindowsArgumentTest, RoundTripThroughCommandLineToArgvW) {
  std::wstring command_line = L"\"C:\\x\\prog.exe\"" + EscapedArgumentList();
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(command_line.c_str(), &argc);
  ASSERT_NE(nullptr, argv);
  // The array and its strings are one block that the caller must free. The strings are copied into
  // parsed while the owner still holds it.
  trune_util::AutoLocalMemory owner;
  *owner.Receive() = argv;
  std::vector<std::wstring> parsed(argv + 1, argv + argc);
  EXPECT_EQ(HardArguments(), parsed) << command_line;
}

TEST(EscapeWindowsArgumentTest, RoundTripThroughChildArgv) {
  testing::TempDir dir;
  testing::ProcessOptions options;
  // The output path travels in the environment, so the command line holds just the program and the
  // arguments under test.
  options.set_env[testing::kRecorderOutVar] = dir.Sub(L"runs.txt");
  std::wstring command_line =
      testing::Quoted(testing::TestBinary(L"recorder.exe")) +
      EscapedArgumentList();
  testing::ProcessResult result = testing::RunProcess(command_line, options);
  ASSERT_TRUE(result.started);
  ASSERT_EQ(0u, result.exit_code) << result.stderr_bytes;
  std::vector<testing::RecordedRun> runs =
      testing::ReadRecordedRuns(dir.Sub(L"runs.txt"));
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(command_line, runs[0].command_line);
  // An empty argv would make begin() + 1 below invalid, so the test stops here.
  ASSERT_FALSE(runs[0].argv.empty());
  std::vector<std::wstring> parsed(runs[0].argv.begin() + 1,
                                   runs[0].argv.end());
  EXPECT_EQ(HardArguments(), parsed);
}

}  // namespace
}  // namespace launcher
}  // namespace kelvo
