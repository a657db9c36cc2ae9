// Files and directories by path on real entries: existence tests, removals,
// relative paths, the long-name lookup, paths that end the run; and random
// names.
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "launcher/util/file_system.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace launcher {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempDir;

// Runs the path functions on real files in temporary directories and compares their answers with
// what is on disk. Calls that end the process or write to stderr are made in a child that runs the
// same test, while the parent checks its exit code and error text. Two of the long-name tests
// first ask whether the system resolves prefixed paths and are skipped if it does not. This helper
// compares paths ordinally, without regard to letter case or locale. The random names are checked
// for length, alphabet and spread.
bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

TEST(FileSystemTest, ExistenceTestsOnRealEntries) {
  TempDir dir;
  testing::MakeDirs(dir.Sub(L"sub dir"));
  ASSERT_TRUE(testing::WriteFileBytes(dir.Sub(L"sub dir\\file.txt"), "x"));
  // The two questions are not opposites: a missing entry, and a path that continues below a file,
  // are neither a file nor a directory.
  const struct {
    const char* name;
    std::wstring path;
    bool is_file;
    bool is_directory;
  } cases[] = {
      {"file", dir.Sub(L"sub dir\\file.txt"), true, false},
      {"file, slashes", dir.path() + L"/sub dir/file.txt", true, false},
      {"directory", dir.Sub(L"sub dir"), false, true},
      {"directory, trailing backslash", dir.Sub(L"sub dir\\"), false, true},
      {"missing", dir.Sub(L"missing.txt"), false, false},
      {"under a file", dir.Sub(L"sub dir\\file.txt\\x"), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.is_file, IsExistingFile(c.path.c_str())) << c.name;
    EXPECT_EQ(c.is_directory, IsExistingDirectory(c.path.c_str())) << c.name;
  }
}

TEST(FileSystemTest, RelativePathsAreResolvedAgainstTheCurrentDirectory) {
  TempDir dir;
  testing::MakeDirs(dir.Sub(L"Sub"));
  ASSERT_TRUE(testing::WriteFileBytes(dir.Sub(L"Sub\\File.txt"), "x"));
  // Declared after dir and so destroyed before it, because Windows does not delete a directory
  // that is a process's current one.
  ScopedCurrentDirectory in_dir(dir.path());
  ASSERT_TRUE(in_dir.changed());
  EXPECT_TRUE(IsExistingFile(L"Sub\\File.txt"));
  EXPECT_TRUE(IsExistingFile(L"Sub/../Sub/File.txt"));
  EXPECT_TRUE(IsExistingDirectory(L"Sub"));
  EXPECT_TRUE(IsExistingDirectory(L"."));
  // The file lies in Sub, so its bare name must not be found from here.
  EXPECT_FALSE(IsExistingFile(L"File.txt"));
  std::wstring absolute = ToAbsoluteWindowsPathOrExit(L"Sub\\File.txt");
  EXPECT_TRUE(SameTextIgnoringCase(L"\\\\?\\" + dir.Sub(L"Sub\\File.txt"),
                                   absolute))
      << absolute;
}

TEST(FileSystemTest, Removals) {
  TempDir dir;
  testing::MakeDirs(dir.Sub(L"full"));
  testing::MakeDirs(dir.Sub(L"empty"));
  ASSERT_TRUE(testing::WriteFileBytes(dir.Sub(L"full\\file.txt"), "x"));

  // The order of the steps matters: the full directory is refused, its file is removed, a second
  // removal of that file fails, and only then can the directory go. Removing something that is
  // already gone counts as a failure, for files and directories alike.
  EXPECT_FALSE(RemoveDirectoryAtPath(dir.Sub(L"full").c_str()));
  EXPECT_TRUE(RemoveFileAtPath(dir.Sub(L"full\\file.txt").c_str()));
  EXPECT_FALSE(testing::PathExists(dir.Sub(L"full\\file.txt")));
  EXPECT_FALSE(RemoveFileAtPath(dir.Sub(L"full\\file.txt").c_str()));
  EXPECT_TRUE(RemoveDirectoryAtPath(dir.Sub(L"full").c_str()));
  EXPECT_TRUE(RemoveDirectoryAtPath((dir.path() + L"/empty").c_str()));
  EXPECT_FALSE(testing::PathExists(dir.Sub(L"empty")));
  EXPECT_FALSE(RemoveDirectoryAtPath(dir.Sub(L"empty").c_str()));
}

TEST(FileSystemTest, UnconvertiblePathEndsTheRun) {
  // The child runs this same body. C:x is relative to the current directory of drive C, and the
  // call should end the process, so the lines after it run only if it returned.
  if (testing::IsTestChild()) {
    IsExistingFile(L"C:x");
    ADD_FAILURE() << "IsExistingFile returned";
    return;
  }
  testing::ProcessResult result = testing::RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  // A Google Test run with failures also returns 1, so it is the stderr text below that tells the
  // intended end from an ordinary failed test.
  EXPECT_EQ(1u, result.exit_code);
  EXPECT_EQ(
      "LAUNCHER ERROR: Couldn't convert C:x to absolute Windows path: "
      "working-directory relative paths are unsupported\r\n",
      result.stderr_bytes);
}

// Wine's GetLongPathNameW copies a path that begins with two backslashes
// without looking at it, so prefixed paths are neither resolved nor refused.
bool SystemResolvesPrefixedPaths(const TempDir& dir) {
  // A system that really looks the path up returns 0 for a missing entry, while one that just
  // copies the text returns a length. The caller's directory must therefore hold nothing named
  // "missing".
  const std::wstring missing = L"\\\\?\\" + dir.Sub(L"missing");
  return GetLongPathNameW(missing.c_str(), nullptr, 0) == 0;
}

constexpr char kPrefixCopied[] =
    "this platform's GetLongPathNameW copies \\\\?\\ paths unresolved";

TEST(ToLongWindowsPathTest, GivesTheAbsolutePathWithoutPrefix) {
  TempDir dir;
  testing::MakeDirs(dir.Sub(L"Long Directory Name"));
  std::wstring long_path = dir.Sub(L"Long Directory Name\\long file name.txt");
  ASSERT_TRUE(testing::WriteFileBytes(long_path, "x"));
  ScopedCurrentDirectory in_dir(dir.path());
  ASSERT_TRUE(in_dir.changed());
  // The forward slash and the "." part must both be gone from the result, as well as the path
  // being made absolute.
  std::wstring result =
      ToLongWindowsPath(L"Long Directory Name/./long file name.txt");
  EXPECT_TRUE(SameTextIgnoringCase(long_path, result))
      << testing::ToUtf8(result);
}

TEST(ToLongWindowsPathTest, ExpandsShortNames) {
  TempDir dir;
  if (!SystemResolvesPrefixedPaths(dir)) GTEST_SKIP() << kPrefixCopied;
  testing::MakeDirs(dir.Sub(L"Long Directory Name"));
  std::wstring long_path = dir.Sub(L"Long Directory Name\\long file name.txt");
  ASSERT_TRUE(testing::WriteFileBytes(long_path, "x"));
  wchar_t short_path[MAX_PATH];
  // On success this is the length without the terminator; when the buffer is too small it is the
  // size needed. Hence n must lie above 0 and below MAX_PATH before short_path is used.
  DWORD n = GetShortPathNameW(long_path.c_str(), short_path, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  std::wstring result = ToLongWindowsPath(short_path);
  EXPECT_TRUE(SameTextIgnoringCase(long_path, result))
      << "short: " << testing::ToUtf8(short_path)
      << "\nresult: " << testing::ToUtf8(result);
}

TEST(ToLongWindowsPathTest, ShareInDeviceFormEndsTheRunAsAShare) {
  // Refused before the lookup, as "\\server\share" is: no stripped
  // "UNC\..." text may come back as a relative path.
  const wchar_t kPath[] = L"\\\\?\\UNC\\server\\share\\tool.exe";
  if (testing::IsTestChild()) {
    ToLongWindowsPath(kPath);
    ADD_FAILURE() << "ToLongWindowsPath returned";
    return;
  }
  testing::ProcessResult result = testing::RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(1u, result.exit_code) << result.stdout_bytes;
  EXPECT_EQ(
      "LAUNCHER ERROR: Couldn't convert \\\\?\\UNC\\server\\share\\tool.exe "
      "to absolute Windows path: network paths are unsupported\r\n",
      result.stderr_bytes);
}

TEST(ToLongWindowsPathTest, MissingPathIsReportedWithTheSystemText) {
  // Parent and child agree on this path; it does not exist.
  const std::wstring given =
      testing::TestBinDir() + L"/no such dir\\.\\file.txt";
  const std::wstring absolute =
      testing::TestBinDir() + L"\\no such dir\\file.txt";
  if (testing::IsTestChild()) {
    EXPECT_EQ(absolute, ToLongWindowsPath(given));
    return;
  }
  TempDir dir;
  if (!SystemResolvesPrefixedPaths(dir)) GTEST_SKIP() << kPrefixCopied;
  testing::ProcessResult result = testing::RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(0u, result.exit_code) << result.stdout_bytes;
  const std::string expected_start =
      "LAUNCHER ERROR: Failed to get long path for " + testing::ToUtf8(given) +
      ": ERROR: src/main/native/windows/file.cc(181): "
      "GetLongPathNameW(\\\\?\\" +
      testing::ToUtf8(absolute) + "): ";
  const std::string& text = result.stderr_bytes;
  ASSERT_GT(text.size(), expected_start.size() + 5) << text;
  EXPECT_EQ(expected_start, text.substr(0, expected_start.size()));
  // The system's text ends in CR LF, which ends the message's line: one
  // CR LF, no empty line after it.
  EXPECT_EQ(".\r\n", text.substr(text.size() - 3)) << text;
  EXPECT_EQ(std::string::npos, text.find("\r\r")) << text;
}

TEST(MakeRandomAlnumStringTest, LettersAndDigitsOfTheAlphabet) {
  const std::wstring alphabet =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  EXPECT_EQ(L"", MakeRandomAlnumString(0));
  std::wstring name = MakeRandomAlnumString(10);
  ASSERT_EQ(10u, name.size());
  EXPECT_EQ(std::wstring::npos, name.find_first_not_of(alphabet))
      << testing::ToUtf8(name);
  // Two names of ten characters out of 62 agree by chance about once in 8e17 pairs.
  EXPECT_NE(name, MakeRandomAlnumString(10));
  // Every character of the alphabet is reachable: missing one in 6200 draws
  // has a chance of about 1e-41.
  std::wstring many = MakeRandomAlnumString(6200);
  // The set drops repeats, so its size is the number of different characters drawn, and all 62
  // must appear.
  std::set<wchar_t> seen(many.begin(), many.end());
  EXPECT_EQ(alphabet.size(), seen.size());
  EXPECT_EQ(std::wstring::npos, many.find_first_not_of(alphabet));
}

}  // namespace
}  // namespace launcher
}  // namespace kelvo
