// The system side of the path library on real directories: the current
// directory (also past 259 characters), creating, listing and walking trees,
// and the FATAL lines of conversions that fail.
#include "src/main/cpp/util/file_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/test_support.h"

namespace trune_util {
namespace {

using kelvo::testing::IsTestChild;
using kelvo::testing::Lower;
using kelvo::testing::MakeDirs;
using kelvo::testing::PathExists;
using kelvo::testing::RunThisTestAsChild;
using kelvo::testing::ScopedCurrentDirectory;
using kelvo::testing::TempDir;
using kelvo::testing::WriteFileBytes;

// Exercises the directory functions against the real file system: a test builds a small tree under
// a TempDir, calls the library, and compares the returned paths or flags with what is on disk.
// Calls that end the process run in a second copy of the same test, whose exit code and standard
// error the parent inspects. Tests that move the current directory declare the TempDir first, so
// the old directory is restored before the tree is removed. Listings are sorted before comparison,
// because the system promises no order.
const wchar_t kPrefix[] = L"\\\\?\\";

// A directory under `base` whose path is exactly `length` characters long,
// made of upper-case names so that lower-casing shows.
std::wstring MakeDirectoryOfLength(const std::wstring& base, size_t length) {
  // The length must be greater than that of base: the subtraction below is unsigned and would wrap
  // to a huge value otherwise.
  std::wstring path = base;
  // Each round adds 201 characters, a separator and 200 letters, which keeps a single name below
  // the 255 that NTFS allows. With a base of 50 and a length of 400, 350 are missing, so one round
  // gives 251; the 149 left are a separator and 148 letters.
  while (length - path.size() > 201) {
    path += L"\\" + std::wstring(200, L'D');
    // The prefix is needed because CreateDirectoryW refuses plain paths well before 260
    // characters. The result is ignored: when a test asks for several lengths under one base, the
    // upper directory may already be there from an earlier round.
    CreateDirectoryW((kPrefix + path).c_str(), nullptr);
  }
  path += L"\\" + std::wstring(length - path.size() - 1, L'E');
  CreateDirectoryW((kPrefix + path).c_str(), nullptr);
  return path;
}

TEST(CurrentDirectory, LowerCasedWithItsDrive) {
  TempDir temp;
  std::wstring work = temp.Sub(L"Mixed Case");
  MakeDirs(work);
  ScopedCurrentDirectory cwd(work);
  ASSERT_TRUE(cwd.changed());
  EXPECT_EQ(LowerCaseCurrentDirectoryW(), Lower(work));
  // The drive letter is expected in lower case too, as the first character of the lowered path.
  EXPECT_EQ(static_cast<wchar_t>(CurrentDriveLetter()), Lower(work)[0]);
}

TEST(CurrentDirectory, LongDirectoriesAtTheBuffersBoundary) {
  TempDir temp;
  // 259 characters fit the first buffer with their NUL; 260 need the second
  // call, sized exactly from the first one's answer.
  for (size_t length : {259u, 260u, 261u, 400u}) {
    SCOPED_TRACE(length);
    std::wstring directory = MakeDirectoryOfLength(temp.path(), length);
    ASSERT_EQ(directory.size(), length);
    // Lives for one round, so the old directory is back before the next, longer one is built and
    // entered.
    ScopedCurrentDirectory cwd(directory);
    if (!cwd.changed()) {
      // The skip returns from the whole test, so the longer lengths are not tried either.
      GTEST_SKIP() << "the system refuses a current directory of " << length
                   << " characters";
    }
    EXPECT_EQ(LowerCaseCurrentDirectoryW(), Lower(directory));
  }
}

TEST(MakeDirectoriesW, CreatesMissingParentsThenFindsThemThere) {
  TempDir temp;
  std::wstring target = temp.Sub(L"t\\a\\b");
  // Only t exists beforehand, which leaves a as a missing parent and b as the missing target.
  MakeDirs(temp.Sub(L"t"));
  EXPECT_TRUE(MakeDirectoriesW(target, 0755));
  EXPECT_TRUE(DirectoryExistsW(temp.Sub(L"t\\a")));
  EXPECT_TRUE(DirectoryExistsW(target));
  // A directory that already exists counts as success, unlike with a bare CreateDirectoryW.
  EXPECT_TRUE(MakeDirectoriesW(target, 0755));
}

TEST(MakeDirectoriesW, Results) {
  TempDir temp;
  ASSERT_TRUE(WriteFileBytes(temp.Sub(L"file"), "x"));
  // The first three characters are the drive, colon and separator, which relies on the temporary
  // path starting with a drive letter.
  const std::wstring drive_root = temp.path().substr(0, 3);
  // Adds 302 characters to the temporary path, so the total passes 260 while each name stays
  // within the limit for one component.
  const std::wstring long_path =
      temp.path() + L"\\" + std::wstring(150, L'l') + L"\\" +
      std::wstring(150, L'm');
  struct Case {
    const char* name;
    std::wstring path;
    bool result;
    std::wstring made;  // a directory that must exist afterwards
  };
  // A file in the way gives false, both as the target itself and as a parent. In the dots row,
  // d1\..\d2\.\d3 has to end up as d2\d3. An empty last column means that only the return value is
  // checked.
  const Case cases[] = {
      {"empty", L"", false, L""},
      {"drive_root", drive_root, true, L""},
      {"existing_file", temp.Sub(L"file"), false, L""},
      {"below_a_file", temp.Sub(L"file\\x"), false, L""},
      {"slashes_and_trailing_separator", temp.path() + L"/s1/s2/", true,
       temp.Sub(L"s1\\s2")},
      {"dots", temp.Sub(L"d1\\..\\d2\\.\\d3"), true, temp.Sub(L"d2\\d3")},
      {"prefixed", kPrefix + temp.Sub(L"p1\\p2"), true, temp.Sub(L"p1\\p2")},
      {"longer_than_max_path", long_path, true, long_path},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeDirectoriesW(c.path, 0755), c.result) << c.name;
    if (!c.made.empty()) {
      // With the prefix, the check also reaches the row that is over 300 characters long.
      EXPECT_TRUE(DirectoryExistsW(kPrefix + c.made)) << c.name;
    }
  }
}

TEST(MakeDirectoriesW, RelativeToTheCurrentDirectory) {
  TempDir temp;
  ScopedCurrentDirectory cwd(temp.path());
  ASSERT_TRUE(cwd.changed());
  EXPECT_TRUE(MakeDirectoriesW(L"rel\\sub", 0755));
  EXPECT_TRUE(DirectoryExistsW(temp.Sub(L"rel\\sub")));
}

TEST(MakeDirectoriesW, DriveRelativePathIsFatal) {
  // The child runs this same test body and takes this branch. Its exit with 0 is reached only if
  // the call returns, so a missing fatal error shows up as 0 instead of 36.
  if (IsTestChild()) {
    MakeDirectoriesW(L"C:foo", 0755);
    std::exit(0);
  }
  auto result = RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 36u);
  EXPECT_EQ(result.stderr_bytes,
            "FATAL: MakeDirectoriesW(C:foo): working-directory relative paths "
            "are unsupported\r\n");
}

TEST(MakeDirectoriesW, NullDeviceHasNoDirnameAndIsFatal) {
  if (IsTestChild()) {
    MakeDirectoriesW(L"nul", 0755);
    std::exit(0);
  }
  auto result = RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 36u);
  // The path was given as nul but is reported as NUL, so the message carries the converted form.
  // What follows the error number is the system's wording, so only this start and the final line
  // end are compared.
  const std::string start = "FATAL: MakeDirectoriesW(NUL) could not find "
                            "dirname: (error: ";
  EXPECT_EQ(result.stderr_bytes.compare(0, start.size(), start), 0)
      << result.stderr_bytes;
  EXPECT_EQ(result.stderr_bytes.substr(result.stderr_bytes.size() - 2),
            "\r\n");
}

TEST(DirectoryExistsW, OnlyForDirectories) {
  TempDir temp;
  ASSERT_TRUE(WriteFileBytes(temp.Sub(L"file"), "x"));
  EXPECT_TRUE(DirectoryExistsW(temp.path()));
  EXPECT_TRUE(DirectoryExistsW(kPrefix + temp.path()));
  EXPECT_FALSE(DirectoryExistsW(temp.Sub(L"file")));
  EXPECT_FALSE(DirectoryExistsW(temp.Sub(L"missing")));
  EXPECT_FALSE(DirectoryExistsW(L""));
}

// Records every entry it is given.
class RecordingConsumer : public DirectoryEntryConsumerW {
 public:
  void Consume(const std::wstring& path, bool is_directory) override {
    entries.emplace_back(path, is_directory);
  }
  // Sorts a copy, which leaves the order of arrival in entries intact. Pairs compare by path
  // first, then by the directory flag.
  std::vector<std::pair<std::wstring, bool>> Sorted() const {
    auto sorted = entries;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  std::vector<std::pair<std::wstring, bool>> entries;
};

TEST(ForEachDirectoryEntryW, EntriesWithoutDotsOrPrefix) {
  TempDir temp;
  const std::wstring d = temp.Sub(L"d");
  MakeDirs(d + L"\\sub");
  ASSERT_TRUE(WriteFileBytes(d + L"\\f1", "1"));
  // Listed in sorted order, since it is compared with Sorted(). The paths carry no prefix,
  // whichever form the directory was given in.
  const std::vector<std::pair<std::wstring, bool>> expected = {
      {d + L"\\f1", false}, {d + L"\\sub", true}};

  std::wstring slashes = d;
  std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
  // Different spellings of one directory, which must all give the same two entries. The last,
  // d\sub\..\., reduces to d.
  const std::pair<const char*, std::wstring> forms[] = {
      {"plain", d},
      {"prefixed", kPrefix + d},
      {"dot_prefixed", L"\\\\.\\" + d},
      {"prefixed_trailing_separator", kPrefix + d + L"\\"},
      {"slashes_and_trailing_separator", slashes + L"/"},
      {"dots", d + L"\\sub\\..\\."},
  };
  for (const auto& form : forms) {
    RecordingConsumer consumer;
    ForEachDirectoryEntryW(form.second, &consumer);
    EXPECT_EQ(consumer.Sorted(), expected) << form.first;
  }
}

TEST(ForEachDirectoryEntryW, RelativePathsAreListedRelative) {
  TempDir temp;
  MakeDirs(temp.Sub(L"d\\sub"));
  ScopedCurrentDirectory cwd(temp.path());
  ASSERT_TRUE(cwd.changed());
  RecordingConsumer consumer;
  // Entries are built on the path as the caller gave it, so d yields d\sub and not an absolute
  // path.
  ForEachDirectoryEntryW(L"d", &consumer);
  const std::vector<std::pair<std::wstring, bool>> expected = {
      {L"d\\sub", true}};
  EXPECT_EQ(consumer.Sorted(), expected);
}

TEST(ForEachDirectoryEntryW, DriveRootHasOneSeparator) {
  TempDir temp;
  const std::wstring root = temp.path().substr(0, 3);  // e.g. "C:\"
  RecordingConsumer consumer;
  ForEachDirectoryEntryW(root, &consumer);
  // Without this an empty listing would pass, as the loop would check nothing.
  ASSERT_FALSE(consumer.entries.empty());
  for (const auto& entry : consumer.entries) {
    EXPECT_EQ(entry.first.compare(0, 3, root), 0) << entry.first.c_str();
    // Guards the index below: a name must follow the three characters of the root. Joining root
    // and name with another separator would put a backslash at index 3.
    ASSERT_GT(entry.first.size(), 3u);
    EXPECT_NE(entry.first[3], L'\\') << entry.first.c_str();
  }
}

TEST(ForEachDirectoryEntryW, NothingToList) {
  TempDir temp;
  // One consumer serves all five calls, so a single entry from any of them fails the test. For the
  // empty directory this also covers the system's own "." and ".." entries.
  RecordingConsumer consumer;
  ForEachDirectoryEntryW(temp.Sub(L"missing"), &consumer);
  ForEachDirectoryEntryW(L"", &consumer);
  ForEachDirectoryEntryW(L"NUL", &consumer);
  ForEachDirectoryEntryW(L"/dev/null", &consumer);
  MakeDirs(temp.Sub(L"empty"));
  ForEachDirectoryEntryW(temp.Sub(L"empty"), &consumer);
  EXPECT_TRUE(consumer.entries.empty());
}

TEST(ForEachDirectoryEntryW, UnconvertiblePathIsFatal) {
  if (IsTestChild()) {
    RecordingConsumer consumer;
    // The message ends with the last-error text, so it is cleared first to make that text a
    // predictable "success".
    SetLastError(0);
    ForEachDirectoryEntryW(L"//server/share", &consumer);
    std::exit(0);
  }
  auto result = RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 36u);
  EXPECT_EQ(result.stderr_bytes,
            "FATAL: ForEachDirectoryEntryW(//server/share): AsWindowsPath "
            "failed: success\r\n");
}

TEST(CollectFilesUnderW, DepthFirstFilesOnly) {
  TempDir temp;
  const std::wstring d = temp.Sub(L"d");
  MakeDirs(d + L"\\sub\\deeper");
  MakeDirs(d + L"\\empty");
  for (const wchar_t* file :
       {L"a1", L"a2", L"sub\\b1", L"sub\\b2", L"sub\\deeper\\c1"}) {
    ASSERT_TRUE(WriteFileBytes(d + L"\\" + file, "x"));
  }
  // An entry already present shows whether the function appends.
  std::vector<std::wstring> files = {L"kept"};
  CollectFilesUnderW(d, &files);

  // The kept entry and five files; the directories, including the empty one, add no entry of their
  // own.
  ASSERT_EQ(files.size(), 6u);
  EXPECT_EQ(files[0], L"kept");  // the array is appended to, not replaced
  std::vector<std::wstring> sorted(files.begin() + 1, files.end());
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::wstring> expected = {
      d + L"\\a1", d + L"\\a2", d + L"\\sub\\b1", d + L"\\sub\\b2",
      d + L"\\sub\\deeper\\c1"};
  EXPECT_EQ(sorted, expected);

  // Pre-order: everything under sub comes together, where sub was listed.
  std::vector<size_t> under_sub;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].compare(0, d.size() + 5, d + L"\\sub\\") == 0) {
      under_sub.push_back(i);
    }
  }
  ASSERT_EQ(under_sub.size(), 3u);
  // Three indexes in a row span two, for example 3, 4 and 5. If a1 or a2 came between them the
  // span would be at least 3. Where the group starts is left open, as it depends on the listing
  // order.
  EXPECT_EQ(under_sub.back() - under_sub.front(), 2u);
}

TEST(CollectFilesUnderW, MissingDirectoryAddsNothing) {
  TempDir temp;
  std::vector<std::wstring> files = {L"kept"};
  CollectFilesUnderW(temp.Sub(L"missing"), &files);
  EXPECT_EQ(files, std::vector<std::wstring>{L"kept"});
  // Collecting must not create the directory it was asked about.
  EXPECT_FALSE(PathExists(temp.Sub(L"missing")));
}

}  // namespace
}  // namespace trune_util
