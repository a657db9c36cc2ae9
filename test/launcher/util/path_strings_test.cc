// Path string helpers: the executable suffix, lower-cased normal forms,
// relative paths and drives.
#include <string>

#include "gtest/gtest.h"
#include "launcher/util/path_strings.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace launcher {
namespace {

// Checks functions that work on the text of paths, using tables of inputs and expected results;
// nothing is created on disk. Splitting a path accepts both slashes as separators, whereas the
// relative path knows only the backslash. The functions that can fail return a bool and write
// through a pointer, and their messages are gathered from a child run of the same test, whose
// stderr is compared as one text.
struct StringCase {
  const char* name;
  std::wstring input;
  std::wstring want;
};

TEST(ExeSuffixTest, EnsureExeSuffix) {
  // The suffix is recognised in any letter case and its spelling is kept, but only at the very
  // end. Without its dot, exe is an ordinary name and becomes exe.exe.
  const StringCase cases[] = {
      {"plain name", L"tool", L"tool.exe"},
      {"upper-case suffix kept", L"tool.EXE", L"tool.EXE"},
      {"mixed-case suffix kept", L"c:\\bin\\tool.ExE", L"c:\\bin\\tool.ExE"},
      {"empty", L"", L".exe"},
      {"three letters exe", L"exe", L"exe.exe"},
      {"suffix alone", L".exe", L".exe"},
      {"suffix in a directory only", L"c:\\a.exe\\tool",
       L"c:\\a.exe\\tool.exe"},
      {"other suffix", L"tool.ex", L"tool.ex.exe"},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(c.want, EnsureExeSuffix(c.input)) << c.name;
  }
}

TEST(ExeSuffixTest, StripExeSuffix) {
  // The suffix alone leaves an empty string, and a text shorter than the suffix, such as exe,
  // comes back whole.
  const StringCase cases[] = {
      {"mixed case", L"tool.Exe", L"tool"},
      {"lower case", L"c:\\bin\\tool.exe", L"c:\\bin\\tool"},
      {"suffix alone", L".exe", L""},
      {"not at the end", L"tool.exe.txt", L"tool.exe.txt"},
      {"no dot", L"toolexe", L"toolexe"},
      {"three letters exe", L"exe", L"exe"},
      {"empty", L"", L""},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(c.want, StripExeSuffix(c.input)) << c.name;
  }
}

TEST(CalculateRelativePathTest, Table) {
  const struct {
    const char* name;
    std::wstring path;
    std::wstring base;
    std::wstring want;
  } cases[] = {
      {"sibling", L"c:\\a\\c\\d", L"c:\\a\\b", L"..\\c\\d"},
      {"child", L"c:\\a\\b", L"c:\\a", L"b"},
      {"ancestor", L"c:\\a", L"c:\\a\\b\\c", L"..\\..\\"},
      {"shared name prefix", L"c:\\ab", L"c:\\ac", L"..\\ab"},
      {"equal", L"c:\\a\\b", L"c:\\a\\b", L""},
      {"base with trailing backslash", L"c:\\a\\b", L"c:\\a\\", L"b"},
      {"only the drive shared", L"c:\\x\\y", L"c:\\a\\b\\c",
       L"..\\..\\..\\x\\y"},
      {"letter case counts", L"c:\\A\\x", L"c:\\a", L"..\\A\\x"},
      {"slash is no separator", L"c:\\a/b", L"c:\\a", L"..\\a/b"},
      {"both relative", L"a\\b\\c", L"a", L"b\\c"},
      {"relative, nothing shared", L"x", L"y", L"..\\x"},
      {"both empty", L"", L"", L""},
  };
  for (const auto& c : cases) {
    // No case expects this value, so a call that returns true without writing is caught even where
    // the expected result is empty.
    std::wstring result = L"untouched";
    EXPECT_TRUE(CalculateRelativePath(c.path, c.base, &result)) << c.name;
    EXPECT_EQ(c.want, result) << c.name;
  }
}

TEST(OnSameDriveTest, ComparesDrivesWithoutDevicePrefixes) {
  // Device prefixes are passed over before comparing. Without drive letters the first characters
  // decide, so the two unc paths count as the same drive. Against u:\out the shared u is not
  // enough, since only one side has a drive.
  const struct {
    const char* name;
    std::wstring a;
    std::wstring b;
    bool same;
  } cases[] = {
      {"one drive", L"c:\\a\\x.jar", L"c:\\out\\bin", true},
      {"two drives", L"d:\\x.jar", L"c:\\out\\bin", false},
      {"launcher through a device prefix", L"c:\\a\\x.jar",
       L"\\\\?\\c:\\out\\bin", true},
      {"entry through a device prefix", L"\\\\?\\c:\\a\\x.jar",
       L"c:\\out", true},
      {"both prefixed, two drives", L"\\\\?\\d:\\x.jar",
       L"\\\\.\\c:\\out", false},
      {"no drive letter: first characters", L"\\\\?\\unc\\s\\x.jar",
       L"\\\\?\\unc\\s\\out", true},
      {"a drive and a network path", L"\\\\?\\unc\\s\\x.jar",
       L"u:\\out", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OnSameDrive(c.a, c.b), c.same) << c.name;
  }
}

TEST(ContainingDirectoryTest, KeepsTheBackslashOfADriveRoot) {
  const StringCase cases[] = {
      {"in a directory", L"d:\\m2\\x.jar", L"d:\\m2"},
      {"at a drive's root", L"d:\\x.jar", L"d:\\"},
      {"at the root through a prefix", L"\\\\?\\d:\\x.jar",
       L"\\\\?\\d:\\"},
      {"a directory's trailing backslash", L"d:\\m2\\", L"d:\\m2"},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(c.want, ContainingDirectory(c.input)) << c.name;
  }
}

TEST(NormalizeLowerCasePathTest, LowersAsciiOnly) {
  std::wstring result;
  ASSERT_TRUE(NormalizeLowerCasePath(L"C:/Foo//\u00c4BC\u0130/./Bar.TXT",
                                     &result));
  // The two non-ASCII capitals keep their case, while slashes turn into backslashes, the double
  // slash shrinks to one and the "." part disappears.
  EXPECT_EQ(L"c:\\foo\\\u00c4bc\u0130\\bar.txt", result);
}

TEST(PathStringsTest, FailuresReportTheirMessages) {
  // The child makes the failing calls so that the parent can capture what they print. Their order
  // here fixes the order of the messages expected below.
  if (testing::IsTestChild()) {
    std::wstring result;
    EXPECT_FALSE(CalculateRelativePath(L"a\\b", L"c:\\a", &result));
    EXPECT_FALSE(CalculateRelativePath(L"c:\\x", L"d:\\y", &result));
    // Drive letters are compared exactly.
    EXPECT_FALSE(CalculateRelativePath(L"C:\\x", L"c:\\y", &result));
    EXPECT_FALSE(NormalizeLowerCasePath(L"/usr/Bin", &result));
    return;
  }
  testing::ProcessResult child = testing::RunThisTestAsChild();
  ASSERT_TRUE(child.started);
  // These failures are reported but do not end the process, so 0 means that the child got through
  // all its calls and each returned false.
  EXPECT_EQ(0u, child.exit_code) << child.stdout_bytes;
  EXPECT_EQ(
      "LAUNCHER ERROR: Cannot calculate relative path from an absolute and a "
      "non-absolute path.\r\npath = a\\b\r\nbase = c:\\a\r\n"
      "LAUNCHER ERROR: Cannot calculate relative path from absolute path "
      "under different drives.\r\npath = c:\\x\r\nbase = d:\\y\r\n"
      "LAUNCHER ERROR: Cannot calculate relative path from absolute path "
      "under different drives.\r\npath = C:\\x\r\nbase = c:\\y\r\n"
      "LAUNCHER ERROR: Failed to normalize /usr/Bin: Unix-style paths are "
      "unsupported\r\n",
      child.stderr_bytes);
}

TEST(PathSplitTest, PathBaseName) {
  // The last separator of either kind decides. A trailing one leaves an empty name, and without
  // any the whole text is the name.
  const StringCase cases[] = {
      {"mixed separators", L"C:\\dir/file.txt", L"file.txt"},
      {"no separator", L"file.txt", L"file.txt"},
      {"trailing separator", L"C:\\dir\\", L""},
      {"slash only", L"a/b", L"b"},
      {"empty", L"", L""},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(c.want, PathBaseName(c.input)) << c.name;
  }
}

TEST(PathSplitTest, PathDirName) {
  // The last separator is dropped even at a root, so C:\file gives C:, where ContainingDirectory
  // would keep the backslash. Without a separator the whole path comes back: for file.txt this
  // function and PathBaseName give the same text, so a caller cannot tell from the result alone
  // that there was no directory.
  const StringCase cases[] = {
      {"file in directory", L"C:\\dir\\file.txt", L"C:\\dir"},
      {"file in root", L"C:\\file", L"C:"},
      {"separator at index 0", L"\\file", L""},
      {"no separator: whole path", L"file.txt", L"file.txt"},
      {"last of mixed separators", L"a\\b/c", L"a\\b"},
      {"trailing separator", L"C:\\dir\\", L"C:\\dir"},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(c.want, PathDirName(c.input)) << c.name;
  }
}

}  // namespace
}  // namespace launcher
}  // namespace kelvo
