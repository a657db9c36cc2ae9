// The string side of path handling: tables of hard cases for the canonical
// form, roots, splits, device prefixes and the accepted path forms.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "src/main/cpp/util/path_windows.h"
#include "test/support/test_support.h"

namespace trune_util {
namespace {

using kelvo::testing::Lower;
using kelvo::testing::MakeDirs;
using kelvo::testing::ScopedCurrentDirectory;
using kelvo::testing::TempDir;

// Runs the path functions over tables of named rows, so that a failure prints the row's name. The
// plain string functions come first: canonical form, trailing dots, absolute and root forms,
// splitting and device prefixes. The conversions that depend on the current directory come last
// and share a fixture, which enters a mixed-case directory and keeps its lower-cased path and
// drive for the expected values. Failing conversions must also leave their outputs alone.
struct PathCase {
  const char* name;
  std::wstring input;
  std::wstring expected;
};

TEST(CanonicalizeWindowsPath, Table) {
  // A ".." removes the name before it, and without a drive any surplus is kept: in foo\..\..\bar
  // the first cancels foo and the second stays, giving ..\bar. After a drive the surplus is
  // dropped, so c:\foo\..\.. ends at c:\. A path that cancels out completely is empty, but a "."
  // as the last segment after that gives ".". A drive counts only as the first segment and only
  // with an ASCII letter.
  const PathCase cases[] = {
      {"empty", L"", L""},
      {"bare_drive_becomes_root", L"c:", L"c:\\"},
      {"dotdot_stops_at_drive", L"c:\\..", L"c:\\"},
      {"dotdots_past_drive", L"c:\\foo\\..\\..", L"c:\\"},
      {"dotdot_then_name_after_drive", L"C:\\..\\x", L"C:\\x"},
      {"separators_mixed_and_repeated", L"C:/foo//bar/", L"C:\\foo\\bar"},
      {"all_gone_is_empty", L"foo\\..", L""},
      {"all_gone_then_dot", L"foo\\..\\.", L"."},
      {"leading_dot_goes", L"./foo", L"foo"},
      {"only_dots", L"./.", L"."},
      {"dot_then_dotdot", L"./..", L".."},
      {"leading_dotdot_kept", L"../foo", L"..\\foo"},
      {"dotdot_beyond_start", L"foo\\..\\..\\bar", L"..\\bar"},
      {"dotdots_pile_up", L"..\\..", L"..\\.."},
      {"inner_dot_dropped", L"a/./b/.", L"a\\b"},
      {"prefix_dropped", L"\\\\?\\C:\\a", L"C:\\a"},
      {"dot_prefix_dropped", L"\\\\.\\c:\\a\\..\\b", L"c:\\b"},
      {"nt_prefix_dropped", L"\\??\\c:\\x", L"c:\\x"},
      {"leading_separator_dropped", L"\\foo", L"foo"},
      {"drive_only_as_first_segment", L"x\\c:\\..", L"x"},
      {"non_ascii_letter_is_no_drive", L"\u00e9:\\..", L""},
      {"dots_inside_names_kept", L"a\\...\\.b\\b.", L"a\\...\\.b\\b."},
      {"case_kept", L"C:\\Foo\\BAR", L"C:\\Foo\\BAR"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(CanonicalizeWindowsPath(c.input), c.expected) << c.name;
  }
}

// Rows measured against the system's own resolution (GetFullPathNameW).
TEST(DropTrailingDotsAndSpaces, Table) {
  // Directories and the last name follow different rules. A directory loses one final dot, so
  // dir.. becomes dir., and keeps its final spaces. The last name loses its whole tail of dots and
  // spaces, so "b. . " becomes b. A name followed by a separator is treated as a directory even at
  // the end of the path. Segments made only of dots are left as they are.
  const PathCase cases[] = {
      {"empty", L"", L""},
      {"directory_dot", L"C:\\dir.\\app.exe", L"C:\\dir\\app.exe"},
      {"one_dot_of_a_directory", L"C:\\dir..\\x", L"C:\\dir.\\x"},
      {"directory_space_kept", L"C:\\dir \\x", L"C:\\dir \\x"},
      {"directory_dot_then_space_kept", L"C:\\dir. \\x", L"C:\\dir. \\x"},
      {"directory_space_then_dot", L"C:\\a\\ .\\b", L"C:\\a\\ \\b"},
      {"last_dots_and_spaces", L"C:\\a\\b. . ", L"C:\\a\\b"},
      {"last_followed_by_separator", L"C:\\a\\b.\\", L"C:\\a\\b\\"},
      {"last_space_before_separator_kept", L"C:\\a\\b \\", L"C:\\a\\b \\"},
      {"slashes", L"C:/a./b.", L"C:/a/b"},
      {"spaces_only_last", L"C:\\a\\  ", L"C:\\a\\"},
      {"space_alone", L" ", L""},
      {"dots_only_kept", L"C:\\a\\...\\..\\.\\...", L"C:\\a\\...\\..\\.\\..."},
      {"dotdot_with_space_is_a_name", L"C:\\a\\.. \\b", L"C:\\a\\.. \\b"},
      {"relative", L"x.\\y ", L"x\\y"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(DropTrailingDotsAndSpaces(c.input), c.expected) << c.name;
  }
}

TEST(MatchesAbsoluteForm, AbsoluteAndRoot) {
  struct Case {
    const char* name;
    std::wstring path;
    bool absolute;
    bool root;
  };
  // A root is an absolute path with nothing after its first separator, with or without a device
  // prefix. Here c:x and c: are not absolute, as they depend on the current directory of that
  // drive. A device prefix makes even a bare drive absolute, though not a root, and two
  // backslashes are absolute but no root either.
  const Case cases[] = {
      {"empty", L"", false, false},
      {"backslash", L"\\", true, true},
      {"slash", L"/", true, true},
      {"rooted", L"\\x", true, false},
      {"slash_rooted", L"/x", true, false},
      {"drive_root", L"c:\\", true, true},
      {"drive_root_slash", L"c:/", true, true},
      {"drive_path", L"c:\\x", true, false},
      {"drive_slash_path", L"c:/x", true, false},
      {"drive_relative", L"c:x", false, false},
      {"bare_drive", L"c:", false, false},
      {"relative", L"x", false, false},
      {"parent_relative", L"..\\x", false, false},
      {"prefixed_root", L"\\\\?\\c:\\", true, true},
      {"prefixed_path", L"\\\\?\\c:\\x", true, false},
      {"prefixed_unc", L"\\\\?\\unc\\x", true, false},
      {"prefixed_bare_drive", L"\\\\?\\c:", true, false},
      {"two_backslashes", L"\\\\", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathIsAbsolute(c.path), c.absolute) << c.name;
    EXPECT_EQ(PathIsRoot(c.path), c.root) << c.name;
  }
}

TEST(SplitWindowsPath, Table) {
  struct Case {
    const char* name;
    std::wstring path;
    std::wstring directory;
    std::wstring last;
  };
  const Case cases[] = {
      {"empty", L"", L"", L""},
      {"drive_root", L"c:\\", L"c:\\", L""},
      {"under_drive_root", L"c:\\foo", L"c:\\", L"foo"},
      {"two_levels", L"c:\\foo\\bar", L"c:\\foo", L"bar"},
      {"trailing_separator", L"c:\\foo\\", L"c:\\foo", L""},
      {"slashes", L"c:/foo/bar", L"c:/foo", L"bar"},
      {"under_prefixed_root", L"\\\\?\\c:\\foo", L"\\\\?\\c:\\", L"foo"},
      {"prefixed_two_levels", L"\\\\?\\c:\\a\\b", L"\\\\?\\c:\\a", L"b"},
      {"under_separator", L"\\foo", L"\\", L"foo"},
      {"no_separator", L"foo", L"", L"foo"},
      {"index_2_but_no_root", L"ab\\c", L"ab", L"c"},
  };
  for (const Case& c : cases) {
    // The first part is the directory, the second the last name. Slashes in the directory are not
    // converted.
    auto split = SplitWindowsPath(c.path);
    EXPECT_EQ(split.first, c.directory) << c.name;
    EXPECT_EQ(split.second, c.last) << c.name;
  }
}

TEST(IsNullDevicePath, Names) {
  // A null pointer is a permitted argument and simply is not the null device.
  EXPECT_FALSE(IsNullDevicePath(nullptr));
  EXPECT_FALSE(IsNullDevicePath(L""));
  EXPECT_TRUE(IsNullDevicePath(L"/dev/null"));
  EXPECT_TRUE(IsNullDevicePath(L"NUL"));
  EXPECT_TRUE(IsNullDevicePath(L"nul"));
  EXPECT_TRUE(IsNullDevicePath(L"nUl"));
  // The whole string has to match: something after the name, as in NUL.txt or /dev/null/x, makes
  // it an ordinary path. Letter case is ignored for NUL, and /dev/null is known only with forward
  // slashes.
  EXPECT_FALSE(IsNullDevicePath(L"/dev/null/x"));
  EXPECT_FALSE(IsNullDevicePath(L"/dev/nul"));
  EXPECT_FALSE(IsNullDevicePath(L"\\dev\\null"));
  EXPECT_FALSE(IsNullDevicePath(L"NU"));
  EXPECT_FALSE(IsNullDevicePath(L"NUL.txt"));
  EXPECT_FALSE(IsNullDevicePath(L"NULL"));
}

TEST(DevicePrefix, DetectAndSkip) {
  struct Case {
    const char* name;
    const wchar_t* text;
    bool prefixed;
  };
  // A prefix is exactly four characters, written with backslashes. The prefix alone qualifies, and
  // skipping it then leads to the terminating NUL. Three characters are too few, and a network
  // path such as \\server\share has no prefix.
  const Case cases[] = {
      {"question_mark", L"\\\\?\\c:\\a", true},
      {"dot", L"\\\\.\\c:\\a", true},
      {"nt", L"\\??\\c:\\a", true},
      {"prefix_alone", L"\\??\\", true},
      {"too_short", L"\\\\?", false},
      {"empty", L"", false},
      {"slashes", L"//?/c:/a", false},
      {"unc", L"\\\\server\\share", false},
      {"one_question_mark", L"\\?\\\\c:", false},
      {"drive", L"c:\\a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasDevicePrefix(c.text), c.prefixed) << c.name;
    // A pointer into the same buffer, four characters on or not at all.
    EXPECT_EQ(SkipDevicePrefix(c.text), c.text + (c.prefixed ? 4 : 0))
        << c.name;
  }
}

TEST(WithDevicePrefixTest, Table) {
  struct Case {
    const char* name;
    const wchar_t* path;
    const wchar_t* expected;
  };
  // The prefix is put in front without changing the rest, so even a relative path gets it. The
  // empty string, paths that already have one of the three prefixes, and text starting with nul in
  // any case stay as they are. Two backslashes alone are no prefix: \\? is too short and is
  // prefixed like any other text.
  const Case cases[] = {
      {"drive path", L"C:\\a", L"\\\\?\\C:\\a"},
      {"relative path", L"a", L"\\\\?\\a"},
      {"empty", L"", L""},
      {"null device", L"NUL", L"NUL"},
      {"null device lower case with more", L"nul\\x", L"nul\\x"},
      {"question-mark prefix", L"\\\\?\\C:\\a", L"\\\\?\\C:\\a"},
      {"dot prefix", L"\\\\.\\C:\\a", L"\\\\.\\C:\\a"},
      {"object prefix", L"\\??\\C:\\a", L"\\??\\C:\\a"},
      {"no prefix: letter", L"\\\\x\\C:\\a", L"\\\\?\\\\\\x\\C:\\a"},
      {"no prefix: too short", L"\\\\?", L"\\\\?\\\\\\?"},
  };
  for (const Case& c : cases) {
    // The wide string around the expected text makes this a comparison of contents.
    EXPECT_EQ(std::wstring(c.expected), WithDevicePrefix(c.path)) << c.name;
  }
}

TEST(AddDevicePrefixIfLong, AtTheBoundary) {
  // Three characters of root and 256 letters make 259, the longest path that fits MAX_PATH, 260,
  // together with its NUL.
  std::wstring short_path = L"c:\\" + std::wstring(256, L'a');  // 259
  std::wstring unchanged = short_path;
  AddDevicePrefixIfLong(&short_path);
  EXPECT_EQ(short_path, unchanged);

  // Slashes and dots stay: nothing but the prefix is added.
  std::wstring long_path = L"c:/./" + std::wstring(255, L'a');  // 260
  // Five characters and 255 letters make 260, the first length that needs the prefix.
  AddDevicePrefixIfLong(&long_path);
  EXPECT_EQ(long_path, L"\\\\?\\c:/./" + std::wstring(255, L'a'));

  // At 307 characters this is well past the limit, but it already has a prefix and must not get a
  // second one.
  std::wstring prefixed = L"\\??\\c:\\" + std::wstring(300, L'a');
  unchanged = prefixed;
  AddDevicePrefixIfLong(&prefixed);
  EXPECT_EQ(prefixed, unchanged);
}

// The current directory is TEMP\Work\Dir, so that lower-casing shows.
class InWorkDirectory : public ::testing::Test {
 protected:
  // The directory must exist before it can be entered. If entering fails, the assertion ends the
  // setup and gtest does not run the test body, so no row is compared against the wrong directory.
  void SetUp() override {
    work_ = temp_.Sub(L"Work\\Dir");
    MakeDirs(work_);
    // Held by pointer because the directory to enter is known only at this point, after the
    // fixture has been constructed.
    cwd_.reset(new ScopedCurrentDirectory(work_));
    ASSERT_TRUE(cwd_->changed());
    lower_work_ = Lower(work_);
    drive_ = lower_work_.substr(0, 1);
  }

  // Must stay declared ahead of cwd_. Members are destroyed in reverse order, and Windows does not
  // remove a directory while it is the current one of a process.
  TempDir temp_;
  std::wstring work_;
  std::unique_ptr<ScopedCurrentDirectory> cwd_;  // gone before temp_
  std::wstring lower_work_;  // how the library sees the directory
  std::wstring drive_;       // its drive letter, lower-cased
};

// One row for either conversion function. When ok is false the result column is ignored, and when
// it is true the reason column is, because the loops then expect the untouched marker instead.
struct ConversionCase {
  const char* name;
  std::wstring input;
  bool ok;
  std::wstring result;  // when ok
  std::string reason;   // when not
};

// These reasons are compared in full, and the fatal messages of the directory functions can end
// with the same text, so a change of wording affects both.
const char kNetwork[] = "network paths are unsupported";
const char kDriveRelative[] =
    "working-directory relative paths are unsupported";
const char kUnix[] = "Unix-style paths are unsupported";

TEST_F(InWorkDirectory, AsWindowsPath) {
  // The form decides the outcome: \foo is taken as rooted on the current drive, while /foo is
  // refused as Unix style. Relative paths stay relative and are only canonicalized. A path with a
  // device prefix comes back unchanged, even with ".." in it, unless its first segment is UNC in
  // any case, which is a network path; UNCx is a different name and passes.
  const ConversionCase cases[] = {
      {"empty", L"", true, L"", ""},
      {"dev_null", L"/dev/null", true, L"NUL", ""},
      {"nul", L"NUL", true, L"NUL", ""},
      {"nul_lower", L"nul", true, L"NUL", ""},
      {"dev_null_below_is_unix", L"/dev/null/x", false, L"", kUnix},
      {"drive_path", L"C:/foo//bar/", true, L"C:\\foo\\bar", ""},
      {"rooted_at_current_drive", L"\\foo", true, drive_ + L":\\foo", ""},
      {"current_drive_root", L"\\", true, drive_ + L":\\", ""},
      {"relative_stays_relative", L"foo/./bar/..", true, L"foo", ""},
      {"prefixed_unchanged", L"\\\\?\\C:\\a\\..\\b", true,
       L"\\\\?\\C:\\a\\..\\b", ""},
      {"unc", L"\\\\server\\share", false, L"", kNetwork},
      {"device_unc", L"\\\\?\\UNC\\server\\share", false, L"", kNetwork},
      {"dot_device_unc", L"\\\\.\\unc\\server", false, L"", kNetwork},
      {"nt_device_unc_alone", L"\\??\\Unc", false, L"", kNetwork},
      {"device_uncx_is_no_share", L"\\\\?\\UNCx\\y", true,
       L"\\\\?\\UNCx\\y", ""},
      {"slash_unc", L"//server", false, L"", kNetwork},
      {"mixed_unc", L"\\/server", false, L"", kNetwork},
      {"bare_drive", L"C:", false, L"", kDriveRelative},
      {"drive_relative", L"C:foo", false, L"", kDriveRelative},
      {"slash_root", L"/", false, L"", kUnix},
      {"unix", L"/usr/bin", false, L"", kUnix},
  };
  for (const ConversionCase& c : cases) {
    // Both outputs start with a marker, so a write to the wrong one is noticed: success must leave
    // the reason alone, and failure the result.
    std::wstring result = L"untouched";
    std::string reason = "untouched";
    bool ok = AsWindowsPath(c.input, &result, &reason);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(result, c.ok ? c.result : L"untouched") << c.name;
    EXPECT_EQ(reason, c.ok ? "untouched" : c.reason) << c.name;
  }
}

TEST_F(InWorkDirectory, MakeAbsoluteWindowsPath) {
  // Relative inputs are resolved against the lower-cased current directory, so the expected values
  // start from that form.
  const std::wstring here = L"\\\\?\\" + lower_work_;
  // Dropping the four characters of \dir leaves the path ending in \work, so ..\x is expected as
  // work\x.
  const std::wstring parent = here.substr(0, here.size() - 4);  // "\dir"
  const ConversionCase cases[] = {
      {"empty", L"", true, L"", ""},
      {"nul_without_prefix", L"NUL", true, L"NUL", ""},
      {"dev_null_without_prefix", L"/dev/null", true, L"NUL", ""},
      {"relative", L"foo", true, here + L"\\foo", ""},
      {"dot", L".", true, here, ""},
      {"empty_after_canonicalizing", L"foo\\..", true, here, ""},
      {"parent", L"..\\x", true, parent + L"\\x", ""},
      {"relative_with_slashes", L"a/b/../c", true, here + L"\\a\\c", ""},
      {"case_kept", L"C:\\Foo", true, L"\\\\?\\C:\\Foo", ""},
      {"rooted", L"\\Foo", true, L"\\\\?\\" + drive_ + L":\\Foo", ""},
      {"dot_prefix_replaced", L"\\\\.\\C:\\a\\..\\b", true, L"\\\\?\\C:\\b",
       ""},
      {"nt_prefix_replaced", L"\\??\\C:\\a", true, L"\\\\?\\C:\\a", ""},
      {"prefix_kept_and_canonical", L"\\\\?\\C:\\a\\.\\b\\", true,
       L"\\\\?\\C:\\a\\b", ""},
      {"drive_relative", L"C:foo", false, L"", kDriveRelative},
      {"network", L"//server/share", false, L"", kNetwork},
      {"device_network", L"\\\\?\\UNC\\server\\share\\app.exe", false, L"",
       kNetwork},
      {"unix", L"/tmp", false, L"", kUnix},
      {"trailing_dot_of_a_directory", L"C:\\dir.\\app.exe", true,
       L"\\\\?\\C:\\dir\\app.exe", ""},
      {"trailing_dots_and_spaces_at_the_end", L"C:\\a\\b. . ", true,
       L"\\\\?\\C:\\a\\b", ""},
      {"relative_with_trailing_dot", L"d./x.", true, here + L"\\d\\x", ""},
      {"prefixed_taken_literally", L"\\\\?\\C:\\a.\\b ", true,
       L"\\\\?\\C:\\a.\\b ", ""},
  };
  for (const ConversionCase& c : cases) {
    std::wstring result = L"untouched";
    std::string reason = "untouched";
    bool ok = MakeAbsoluteWindowsPath(c.input, &result, &reason);
    EXPECT_EQ(ok, c.ok) << c.name;
    // Comparing the result on failure as well shows that no half-converted path is left behind for
    // the caller.
    EXPECT_EQ(result, c.ok ? c.result : L"untouched") << c.name;
    EXPECT_EQ(reason, c.ok ? "untouched" : c.reason) << c.name;
  }
}

TEST_F(InWorkDirectory, ReasonMayBeAbsent) {
  std::wstring result = L"untouched";
  // Callers that need no explanation pass null for the reason. The refusal is still reported
  // through the return value, and the result stays as it was after both calls.
  EXPECT_FALSE(AsWindowsPath(L"C:foo", &result, nullptr));
  EXPECT_FALSE(MakeAbsoluteWindowsPath(L"/x", &result, nullptr));
  EXPECT_EQ(result, L"untouched");
}

}  // namespace
}  // namespace trune_util
