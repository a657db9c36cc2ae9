// Tests of the native file operations: error texts, the path guard, long
// paths, the mount-point reparse-data layout and junction creation.
#include "src/main/native/windows/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace native {
namespace {

using kelvo::testing::TempDir;
using kelvo::testing::ToUtf8;

// The access bits of this control code are zero (FILE_ANY_ACCESS), which is why ReadNames can
// issue it on a handle opened with no access rights.
constexpr DWORD kGetReparsePoint = 0x000900A8;  // FSCTL_GET_REPARSE_POINT

std::wstring FileError(int line, const char* operation,
                       const std::wstring& argument, const char* message) {
  return NativeErrorMessage(kFileSourceName, line, operation, argument,
                            message);
}

// The size check has to come first: with a tail longer than the text the subtraction would wrap
// around, and compare would throw for a start position past the end.
bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// ---- Native error texts ----

TEST(NativeErrorMessageTest, JoinsThePiecesInOrder) {
  EXPECT_STREQ("src/main/native/windows/file.cc", kFileSourceName);
  EXPECT_EQ(L"ERROR: src/main/native/windows/file.cc(173): GetLongPath(foo): "
            L"expected an absolute Windows path",
            NativeErrorMessage(kFileSourceName, 173, "GetLongPath", L"foo",
                               "expected an absolute Windows path"));
  EXPECT_EQ(L"ERROR: f(0): op(): ", NativeErrorMessage("f", 0, "op", L"", ""));
  EXPECT_EQ(L"ERROR: f(1000000): op(a b): m\r\n",
            NativeErrorMessage("f", 1000000, "op", L"a b", "m\r\n"));
}

TEST(NativeErrorMessageTest, ForCodeCarriesTheSystemText) {
  EXPECT_EQ(L"ERROR: f(7): op(x): ",
            NativeErrorMessageForCode("f", 7, "op", L"x", 0));
  EXPECT_EQ(L"ERROR: f(7): op(x): " + WindowsErrorText(ERROR_ACCESS_DENIED),
            NativeErrorMessageForCode("f", 7, "op", L"x",
                                      ERROR_ACCESS_DENIED));
}

TEST(WindowsErrorTextTest, GivesTheSystemTextWithItsLineEnd) {
  EXPECT_EQ(L"", WindowsErrorText(0));
  // The wording depends on the system's display language, so the checks look at its shape: it ends
  // in a line break, holds something besides line breaks and differs from the text of another
  // code.
  std::wstring denied = WindowsErrorText(ERROR_ACCESS_DENIED);
  EXPECT_TRUE(EndsWith(denied, L"\r\n")) << ToUtf8(denied);
  EXPECT_GT(denied.size(), 2u);
  EXPECT_NE(std::wstring::npos, denied.find_first_not_of(L"\r\n"));
  // The fallback text begins with these words, so their absence shows that the system's own text
  // was found.
  EXPECT_EQ(std::wstring::npos, denied.find(L"Error code ")) << ToUtf8(denied);
  EXPECT_NE(denied, WindowsErrorText(ERROR_FILE_NOT_FOUND));
}

// The code is printed as an unsigned decimal: 0x2000ABCD is 536870912 + 43981 = 536914893.
TEST(WindowsErrorTextTest, FallsBackToTheCodesWhenTheSystemHasNoText) {
  // Bit 29 marks an application-defined code, for which the system has no
  // text; the lookup then fails with ERROR_MR_MID_NOT_FOUND (317).
  EXPECT_EQ(L"Error code 536914893; cannot format message due to error code "
            L"317",
            WindowsErrorText(0x2000ABCDu));
}

// ---- Path guard and device prefix ----

struct PathCase {
  const char* name;
  const wchar_t* path;
  bool expected;
};

// An accepted path is a letter, a colon and a backslash, with at most a four-character device
// prefix in front. Dots are refused only where they make up a whole segment, so "a." and "..."
// pass. Anything that begins with "nul" in any letter case is accepted without a look at the rest,
// which is why "nul\x/y" passes in spite of its slash.
TEST(IsCanonicalAbsolutePathTest, Table) {
  const PathCase cases[] = {
      {"drive path", L"C:\\a\\b", true},
      {"drive root", L"C:\\", true},
      {"trailing backslash", L"C:\\a\\", true},
      {"segment starting with a dot", L"C:\\.git\\x", true},
      {"three dots are a name", L"C:\\a\\...\\b", true},
      {"dot inside a name", L"C:\\a.\\b..", true},
      {"question-mark prefix", L"\\\\?\\C:\\a", true},
      {"dot prefix", L"\\\\.\\C:\\a", true},
      {"object prefix", L"\\??\\C:\\a", true},
      {"null device", L"NUL", true},
      {"null device any case", L"nUl", true},
      {"null device with more", L"nul\\x/y", true},
      {"empty", L"", false},
      {"slash", L"C:/a", false},
      {"slash after prefix", L"\\\\?\\C:\\a/b", false},
      {"relative", L"a\\b", false},
      {"rooted without drive", L"\\a", false},
      {"drive without backslash", L"C:a", false},
      {"bare drive", L"C:", false},
      {"digit as drive", L"1:\\a", false},
      {"network prefix", L"\\\\?\\UNC\\server\\share", false},
      {"prefix alone", L"\\\\?\\", false},
      {"dot segment", L"C:\\a\\.\\b", false},
      {"dot-dot segment", L"C:\\a\\..\\b", false},
      {"ends in dot", L"C:\\a\\.", false},
      {"ends in dot-dot", L"C:\\a\\..", false},
      {"root dot", L"C:\\.", false},
      {"dot-dot after prefix", L"\\\\.\\C:\\..\\b", false},
      {"dot after prefix", L"\\\\?\\C:\\a\\.", false},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(c.expected, IsCanonicalAbsolutePath(c.path)) << c.name;
  }
}

// ---- GetLongPath ----

constexpr char kPrefixCopied[] =
    "this platform's GetLongPathNameW copies \\\\?\\ paths unresolved";

class GetLongPathTest : public ::testing::Test {
 protected:
  // The temporary folder's own path can hold short names (a short user
  // name); its long form comes straight from the system here.
  std::wstring LongForm(const std::wstring& path) {
    // Without a buffer the call returns the size needed, terminating NUL included; the second call
    // returns the count without the NUL, so n is the string's length. For a path that cannot be
    // resolved both calls return 0 and the result is empty.
    DWORD size = GetLongPathNameW(path.c_str(), nullptr, 0);
    std::vector<wchar_t> buffer(size + 1);
    DWORD n = GetLongPathNameW(path.c_str(), buffer.data(), size + 1);
    return std::wstring(buffer.data(), n);
  }

  // Wine's GetLongPathNameW copies a path that begins with two backslashes
  // without looking at it, so nothing behind a device prefix is resolved.
  bool SystemResolvesPrefixedPaths() {
    // A system that looks the path up fails and returns 0, while one that merely copies it returns
    // a size. The probe relies on nothing named "missing" having been created in the folder.
    const std::wstring missing = L"\\\\?\\" + tmp_.Sub(L"missing");
    return GetLongPathNameW(missing.c_str(), nullptr, 0) == 0;
  }

  // The line-181 text for a path that does not exist.
  static bool IsNotFoundText(const std::wstring& text,
                             const std::wstring& path) {
    const std::wstring head = FileError(181, "GetLongPathNameW", path, "");
    return text == head + WindowsErrorText(ERROR_FILE_NOT_FOUND) ||
           text == head + WindowsErrorText(ERROR_PATH_NOT_FOUND);
  }

  // A result owner holding a known buffer, to see that it stays untouched.
  void Preset(std::unique_ptr<wchar_t[]>* owner) {
    // The owner releases its buffer with delete[], so this has to be an array allocation. The
    // explicit NUL lets EXPECT_STREQ read it as a string.
    owner->reset(new wchar_t[5]{L'k', L'e', L'e', L'p', L'\0'});
  }

  TempDir tmp_;
};

TEST_F(GetLongPathTest, RejectsNonCanonicalPathsAndKeepsTheResult) {
  const wchar_t* paths[] = {L"C:/x", L"x", L"C:\\a\\..\\b", L""};
  for (const wchar_t* path : paths) {
    std::unique_ptr<wchar_t[]> result;
    Preset(&result);
    const wchar_t* before = result.get();
    EXPECT_EQ(FileError(173, "GetLongPath", path,
                        "expected an absolute Windows path"),
              GetLongPath(path, &result))
        << ToUtf8(path);
    EXPECT_EQ(before, result.get());
    EXPECT_STREQ(L"keep", result.get());
  }
  std::unique_ptr<wchar_t[]> result;
  EXPECT_EQ(FileError(173, "GetLongPath", L"",
                      "expected an absolute Windows path"),
            GetLongPath(nullptr, &result));
  EXPECT_EQ(nullptr, result.get());
}

// This needs no skip: the path is already in its long form, so a system that copies prefixed paths
// unresolved gives the same answer.
TEST_F(GetLongPathTest, ExistingLongPathComesBackWithOnePrefix) {
  const std::wstring path = LongForm(tmp_.path());
  // The prefix is added only where it is missing, so both spellings have to give the same
  // single-prefixed result.
  for (const std::wstring& given : {path, L"\\\\?\\" + path}) {
    std::unique_ptr<wchar_t[]> result;
    Preset(&result);
    EXPECT_EQ(L"", GetLongPath(given.c_str(), &result)) << ToUtf8(given);
    EXPECT_EQ(L"\\\\?\\" + path, result.get());
  }
}

TEST_F(GetLongPathTest, MissingPathGivesTheSystemTextAndKeepsTheResult) {
  if (!SystemResolvesPrefixedPaths()) GTEST_SKIP() << kPrefixCopied;
  // The first path lacks only its last component, the second lacks the parent as well, which
  // covers both codes that IsNotFoundText accepts.
  for (const std::wstring& path :
       {tmp_.Sub(L"missing"), tmp_.Sub(L"missing\\child")}) {
    std::unique_ptr<wchar_t[]> result;
    Preset(&result);
    const wchar_t* before = result.get();
    std::wstring text = GetLongPath(path.c_str(), &result);
    EXPECT_TRUE(IsNotFoundText(text, path)) << ToUtf8(text);
    EXPECT_EQ(before, result.get());
    EXPECT_STREQ(L"keep", result.get());
  }
}

TEST_F(GetLongPathTest, ResolvesShortNamesAndKeepsOnePrefix) {
  if (!SystemResolvesPrefixedPaths()) GTEST_SKIP() << kPrefixCopied;
  const std::wstring long_dir = tmp_.Sub(L"Long Directory Name");
  ASSERT_TRUE(CreateDirectoryW(long_dir.c_str(), nullptr));
  // The expected value comes from the system's answer for the unprefixed path, so it does not
  // depend on how prefixed paths are treated.
  const std::wstring expected = L"\\\\?\\" + LongForm(long_dir);
  ASSERT_TRUE(EndsWith(expected, L"\\Long Directory Name"));

  wchar_t short_buffer[MAX_PATH];
  // On success this returns the length without the NUL, but for a buffer that is too small it
  // returns the size needed. Hence both checks: 0 means failure, and MAX_PATH or more means that
  // the buffer holds no usable path.
  DWORD n = GetShortPathNameW(long_dir.c_str(), short_buffer, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  std::wstring input(short_buffer, n);
  // Index of the first character after the last backslash, where the directory's own name begins.
  const size_t last = input.rfind(L'\\') + 1;
  // Without short names on this volume the long name stands for itself. A
  // short name goes in lower case, so that the long name's letter case has
  // to come back from the file system.
  if (input.compare(last, std::wstring::npos, L"Long Directory Name") != 0) {
    std::transform(input.begin() + last, input.end(), input.begin() + last,
                   towlower);
  }

  for (const std::wstring& path : {input, L"\\\\?\\" + input}) {
    std::unique_ptr<wchar_t[]> result;
    Preset(&result);
    EXPECT_EQ(L"", GetLongPath(path.c_str(), &result)) << ToUtf8(path);
    // Long components above ours keep the letter case they were given in.
    EXPECT_EQ(0, _wcsicmp(expected.c_str(), result.get()))
        << ToUtf8(path) << " gave " << ToUtf8(result.get());
    // The comparison above ignores letter case for the whole path; this one does not, so the name
    // created here has to come back exactly as it was written.
    EXPECT_TRUE(EndsWith(result.get(), L"\\Long Directory Name"))
        << ToUtf8(result.get());
  }
}

TEST_F(GetLongPathTest, NulNamesGoToTheSystemWithoutPrefix) {
  // A path that only begins with the three letters passes the guard too; as
  // it goes to the system unprefixed, it is looked up relative to the
  // current directory, where it does not exist.
  const std::wstring path = L"nul-kelvo-missing\\x";
  std::unique_ptr<wchar_t[]> result;
  Preset(&result);
  std::wstring text = GetLongPath(path.c_str(), &result);
  EXPECT_TRUE(IsNotFoundText(text, path)) << ToUtf8(text);
  EXPECT_STREQ(L"keep", result.get());

  text = GetLongPath(L"NUL", &result);
  if (text.empty()) {
    EXPECT_NE(L'\\', result.get()[0]) << ToUtf8(result.get());
  } else {
    EXPECT_EQ(0u, text.find(FileError(181, "GetLongPathNameW", L"NUL", "")))
        << ToUtf8(text);
  }
}

// ---- Mount-point reparse data ----

size_t U16At(const std::vector<unsigned char>& buffer, size_t offset) {
  // Reads two bytes, low byte first, whatever the byte order of the machine: 0xF8 0x3F gives
  // 0x3FF8 = 16376. The offset is not checked, so offset + 1 has to lie inside the buffer.
  return buffer[offset] | (buffer[offset + 1] << 8);
}

TEST(MountPointReparseDataTest, WritesTheDocumentedLayout) {
  // The buffer starts out as 0xAB everywhere, so a byte that the function failed to write would
  // show up, both in the layout and in the tail, which has to be zeroed.
  std::vector<unsigned char> buffer(kReparseBufferSize, 0xAB);
  const size_t size = FillMountPointReparseData(L"c:\\t", buffer.data());
  const std::vector<unsigned char> expected = {
      0x03, 0x00, 0x00, 0xA0,  // ReparseTag
      0x24, 0x00,              // ReparseDataLength: 16 + 8 + 12
      0x00, 0x00,              // Reserved
      0x00, 0x00,              // SubstituteNameOffset
      0x10, 0x00,              // SubstituteNameLength: 2 * (4 + 4)
      0x12, 0x00,              // PrintNameOffset: after the NUL
      0x08, 0x00,              // PrintNameLength
      '\\', 0, '?', 0, '?', 0, '\\', 0, 'c', 0, ':', 0, '\\', 0, 't', 0, 0, 0,
      'c', 0, ':', 0, '\\', 0, 't', 0, 0, 0,
  };
  // For n = 4 characters the size is 4n + 28 = 44 bytes, and ReparseDataLength is 8 less, 36,
  // because it does not count the tag, the length itself and the reserved field.
  ASSERT_EQ(expected.size(), size);
  EXPECT_EQ(expected, std::vector<unsigned char>(buffer.begin(),
                                                 buffer.begin() + size));
  EXPECT_TRUE(std::all_of(buffer.begin() + size, buffer.end(),
                          [](unsigned char b) { return b == 0; }));
}

TEST(MountPointReparseDataTest, WritesCharactersLittleEndian) {
  std::vector<unsigned char> buffer(kReparseBufferSize);
  const size_t size =
      FillMountPointReparseData(L"c:\\\u00e9\u4e2d", buffer.data());
  // For n = 5: 16 bytes up to the path buffer, 2 * (5 + 4) + 2 = 20 for the substitute name with
  // its NUL and 2 * 5 + 2 = 12 for the print name with its NUL, 48 in all.
  ASSERT_EQ(4u * 5 + 28, size);  // 4n + 28
  const std::vector<unsigned char> last_two = {0xE9, 0x00, 0x2D, 0x4E};
  // Substitute name: "\??\c:\" then the two characters.
  EXPECT_EQ(last_two, std::vector<unsigned char>(buffer.begin() + 16 + 14,
                                                 buffer.begin() + 16 + 18));
  // Print name: "c:\" then the two characters, ending the data.
  EXPECT_EQ(last_two, std::vector<unsigned char>(buffer.begin() + size - 6,
                                                 buffer.begin() + size - 2));
}

// With n = 4089 the size 4n + 28 is exactly 16384, the whole buffer; one more character would need
// 16388. The numbers below follow from n: the substitute name takes 2 * (4089 + 4) = 8186 bytes,
// the print name starts after its NUL at 8188 and takes 2 * 4089 = 8178.
TEST(MountPointReparseDataTest, LongestTargetFillsTheWholeBuffer) {
  const std::wstring target =
      L"C:\\" + std::wstring(kMaxJunctionTargetLength - 3, L'x');
  ASSERT_EQ(4089u, target.size());
  std::vector<unsigned char> buffer(kReparseBufferSize, 0xAB);
  ASSERT_EQ(16384u, FillMountPointReparseData(target, buffer.data()));
  EXPECT_EQ(16376u, U16At(buffer, 4));    // ReparseDataLength
  EXPECT_EQ(8186u, U16At(buffer, 10));    // SubstituteNameLength
  EXPECT_EQ(8188u, U16At(buffer, 12));    // PrintNameOffset
  EXPECT_EQ(8178u, U16At(buffer, 14));    // PrintNameLength
  EXPECT_EQ(0u, U16At(buffer, 16 + 8186));      // substitute name's NUL
  EXPECT_EQ(size_t{L'C'}, U16At(buffer, 16 + 8188));  // print name's start
  EXPECT_EQ(size_t{L'x'}, U16At(buffer, 16380));  // its last character
  EXPECT_EQ(0u, U16At(buffer, 16382));          // and its NUL

  // A target one character too long has to be refused before anything is written: the size is 0
  // and the filler bytes are all still there.
  std::vector<unsigned char> untouched(kReparseBufferSize, 0xAB);
  EXPECT_EQ(0u, FillMountPointReparseData(target + L"x", untouched.data()));
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(),
                          [](unsigned char b) { return b == 0xAB; }));
}

// Returns the whole buffer, while `*size` is the part in use. Callers pass that size on and not
// buffer.size(), as the size is what marks the end of the data.
std::vector<unsigned char> FilledFor(const std::wstring& target,
                                     size_t* size) {
  std::vector<unsigned char> buffer(kReparseBufferSize);
  *size = FillMountPointReparseData(target, buffer.data());
  return buffer;
}

TEST(ReparseDataPointsToTest, ComparesTheSubstituteNameWithoutCase) {
  struct Case {
    const char* name;
    const wchar_t* stored;
    const wchar_t* target;
    bool expected;
  };
  const Case cases[] = {
      {"same", L"C:\\Some\\Dir", L"C:\\Some\\Dir", true},
      {"other letter case", L"C:\\Some\\Dir", L"c:\\SOME\\dIR", true},
      {"stored one longer", L"C:\\Some\\Dirs", L"C:\\Some\\Dir", false},
      {"stored one shorter", L"C:\\Some\\Di", L"C:\\Some\\Dir", false},
      {"same length, other name", L"C:\\Some\\Dix", L"C:\\Some\\Dir", false},
      {"other drive", L"D:\\Some\\Dir", L"C:\\Some\\Dir", false},
  };
  for (const Case& c : cases) {
    size_t size = 0;
    std::vector<unsigned char> buffer = FilledFor(c.stored, &size);
    EXPECT_EQ(c.expected, ReparseDataPointsTo(buffer.data(), size, c.target))
        << c.name;
  }
}

// Mount-point data laid out by hand: the four name fields, then the path
// buffer as given.
std::vector<unsigned char> HandMade(size_t substitute_offset,
                                    size_t substitute_length,
                                    const std::wstring& path_buffer) {
  // The vector starts out zeroed, so ReparseDataLength and both print name fields stay 0. A match
  // on such data has to rest on the substitute name's fields and on the size passed in.
  std::vector<unsigned char> data(16 + 2 * path_buffer.size());
  // With the zeros between them these two bytes are the mount-point tag 0xA0000003, low byte
  // first.
  data[0] = 0x03;
  data[3] = 0xA0;
  // Offset and length count bytes, and the offset starts at the path buffer, byte 16 of the data.
  // Neither is checked against path_buffer, so that a test can describe a name that lies outside
  // it.
  data[8] = static_cast<unsigned char>(substitute_offset & 0xff);
  data[9] = static_cast<unsigned char>(substitute_offset >> 8);
  data[10] = static_cast<unsigned char>(substitute_length & 0xff);
  data[11] = static_cast<unsigned char>(substitute_length >> 8);
  for (size_t i = 0; i < path_buffer.size(); ++i) {
    data[16 + 2 * i] = static_cast<unsigned char>(path_buffer[i] & 0xff);
    data[17 + 2 * i] = static_cast<unsigned char>(path_buffer[i] >> 8);
  }
  return data;
}

TEST(ReparseDataPointsToTest, FollowsTheOffsetAndStaysInsideTheData) {
  const std::wstring target = L"C:\\d";
  // The system may store the print name first.
  std::vector<unsigned char> print_first =
      HandMade(10, 16, std::wstring(L"C:\\d\0\\??\\C:\\d\0", 14));
  // The print name takes 5 characters with its NUL, so the substitute name starts at byte 10 and
  // is 8 characters, 16 bytes, long. The count of 14 given to the string is needed to keep the
  // NULs inside the literal.
  EXPECT_TRUE(ReparseDataPointsTo(print_first.data(), print_first.size(),
                                  target));

  size_t size = 0;
  std::vector<unsigned char> buffer = FilledFor(target, &size);
  // The substitute name of 8 characters ends 16 bytes into the path buffer, at byte 32. Data cut
  // off right there still matches, as neither the NUL nor the print name is needed; one byte less
  // does not. A size of 15 is too short even for the name fields.
  const size_t substitute_end = 16 + 16;
  EXPECT_TRUE(ReparseDataPointsTo(buffer.data(), substitute_end, target));
  EXPECT_FALSE(ReparseDataPointsTo(buffer.data(), substitute_end - 1, target));
  EXPECT_FALSE(ReparseDataPointsTo(buffer.data(), 15, target));
  EXPECT_FALSE(ReparseDataPointsTo(buffer.data(), 0, target));
  EXPECT_FALSE(ReparseDataPointsTo(nullptr, 0, target));

  // Offsets and lengths that reach past the data, exactly sized so that a
  // read beyond it would leave the vector.
  std::vector<unsigned char> far_offset =
      HandMade(0xFFFF, 16, L"\\??\\C:\\d");
  // The data is 32 bytes long. The offset and length add up to 65551, which would wrap to 15 in 16
  // bits, so the range check has to work in a wider type.
  EXPECT_FALSE(ReparseDataPointsTo(far_offset.data(), far_offset.size(),
                                   target));
  // Starting at byte 2, the 16 bytes end at 18, two past the 16 bytes of the path buffer.
  std::vector<unsigned char> past_end = HandMade(2, 16, L"\\??\\C:\\d");
  EXPECT_FALSE(ReparseDataPointsTo(past_end.data(), past_end.size(), target));
  // A length other than 2(n + 4) bytes, with all the characters there.
  std::vector<unsigned char> odd_length = HandMade(0, 17, L"\\??\\C:\\d!");
  // The ninth character makes the path buffer 18 bytes, so 17 bytes lie inside the data and only
  // the length check can refuse them.
  EXPECT_FALSE(ReparseDataPointsTo(odd_length.data(), odd_length.size(),
                                   target));
}

// ---- CreateJunction ----

TEST(CreateJunctionTest, RejectsNonCanonicalArguments) {
  struct Case {
    const char* name;
    const wchar_t* junction_name;
    const wchar_t* junction_target;
    int line;
  };
  const Case cases[] = {
      {"relative name", L"j", L"C:\\t", 223},
      {"name with a slash", L"C:\\x/j", L"C:\\t", 223},
      {"empty name", L"", L"C:\\t", 223},
      {"target with dot-dot", L"C:\\j", L"C:\\a\\..\\t", 231},
      {"relative target", L"C:\\j", L"t", 231},
  };
  for (const Case& c : cases) {
    const bool bad_name = c.line == 223;
    std::wstring error;
    EXPECT_EQ(Error, CreateJunction(c.junction_name, c.junction_target, &error))
        << c.name;
    EXPECT_EQ(FileError(c.line, "CreateJunction",
                        bad_name ? c.junction_name : c.junction_target,
                        bad_name ? "expected an absolute Windows path for "
                                   "junction_name"
                                 : "expected an absolute Windows path for "
                                   "junction_target"),
              error)
        << c.name;
    EXPECT_EQ(Error, CreateJunction(c.junction_name, c.junction_target, nullptr))
        << c.name;
  }
}

TEST(CreateJunctionTest, RefusesTargetsLongerThan4089Characters) {
  const std::wstring target = L"C:\\" + std::wstring(4087, L'a');
  ASSERT_EQ(4090u, target.size());
  const std::wstring expected =
      FileError(266, "CreateJunction", target, "target path is too long");
  for (const std::wstring& given : {target, L"\\\\?\\" + target}) {
    std::wstring error;
    EXPECT_EQ(TargetTooLong, CreateJunction(L"C:\\j", given, &error));
    EXPECT_EQ(expected, error);
    EXPECT_EQ(TargetTooLong, CreateJunction(L"C:\\j", given, nullptr));
  }
}

TEST(CreateJunctionTest, MissingParentIsNotFound) {
  TempDir tmp;
  const std::wstring name = tmp.Sub(L"missing\\j");
  // The longest target passes the length check and reaches the system.
  const std::wstring longest = L"C:\\" + std::wstring(4086, L'a');
  for (const std::wstring& target :
       {tmp.path(), longest, L"\\\\?\\" + longest}) {
    std::wstring error;
    // This outcome is told by the result alone; the error text stays empty.
    EXPECT_EQ(NotFound, CreateJunction(name, target, &error));
    EXPECT_EQ(L"", error);
  }
  EXPECT_EQ(NotFound, CreateJunction(L"\\\\?\\" + name, tmp.path(), nullptr));
  // The missing parent must not be created along the way.
  EXPECT_FALSE(kelvo::testing::PathExists(tmp.Sub(L"missing")));
}

TEST(CreateJunctionTest, ExistingDirectoryOrFileIsNotAJunction) {
  TempDir tmp;
  const std::wstring dir = tmp.Sub(L"dir");
  const std::wstring file = tmp.Sub(L"file.txt");
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  ASSERT_TRUE(kelvo::testing::WriteFileBytes(file, "content"));
  for (const std::wstring& name : {dir, L"\\\\?\\" + dir, file}) {
    std::wstring error;
    EXPECT_EQ(ExistsNotJunction, CreateJunction(name, tmp.path(), &error))
        << ToUtf8(name);
    EXPECT_EQ(L"", error);
  }
  // The directory must not have been turned into a reparse point. If it were gone, the call would
  // return INVALID_FILE_ATTRIBUTES with all bits set, and the mask would leave both flags, so that
  // fails too.
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY,
            GetFileAttributesW(dir.c_str()) &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  std::string bytes;
  ASSERT_TRUE(kelvo::testing::ReadFileBytes(file, &bytes));
  EXPECT_EQ("content", bytes);
}

// Tests that need the platform to make real junctions. Where it cannot
// (Wine answers FSCTL_SET_REPARSE_POINT with ERROR_NOT_SUPPORTED), they skip.
class RealJunctionTest : public ::testing::Test {
 protected:
  static bool CannotMakeJunctions(JunctionResult result,
                                  const std::wstring& error,
                                  const std::wstring& name) {
    return result == Error &&
           error == NativeErrorMessageForCode(
                        kFileSourceName, 450, "DeviceIoControl",
                        trune_util::WithDevicePrefix(name), ERROR_NOT_SUPPORTED);
  }

  // The substitute and print names of the reparse point `name`.
  static bool ReadNames(const std::wstring& name, std::wstring* substitute,
                        std::wstring* print) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens the junction itself and not what it points to, so this
    // works even when the target does not exist. FILE_FLAG_BACKUP_SEMANTICS is required to open a
    // directory at all.
    trune_util::AutoHandle h(CreateFileW(
        name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.IsValid()) return false;
    std::vector<unsigned char> data(kReparseBufferSize);
    DWORD returned = 0;
    // The four name fields end at byte 16, so a shorter answer is refused before they are read. On
    // any failure both output strings are left as they were.
    if (!DeviceIoControl(h.Get(), kGetReparsePoint, nullptr, 0, data.data(),
                         static_cast<DWORD>(data.size()), &returned,
                         nullptr) ||
        returned < 16) {
      return false;
    }
    // Offsets count from the path buffer at byte 16 and lengths are in bytes without the NUL:
    // offset 0 with length 16 gives the 8 characters that start at byte 16.
    auto name_at = [&data](size_t offset, size_t length) {
      std::wstring text;
      for (size_t i = 0; i < length / 2; ++i) {
        text.push_back(static_cast<wchar_t>(U16At(data, 16 + offset + 2 * i)));
      }
      return text;
    };
    *substitute = name_at(U16At(data, 8), U16At(data, 10));
    *print = name_at(U16At(data, 12), U16At(data, 14));
    return true;
  }

  TempDir tmp_;
};

constexpr char kNoJunctions[] =
    "this platform cannot make junctions: DeviceIoControl failed with error "
    "50 (ERROR_NOT_SUPPORTED)";

TEST_F(RealJunctionTest, CreatesAJunctionToTheTarget) {
  const std::wstring target = tmp_.Sub(L"target");
  const std::wstring name = tmp_.Sub(L"j");
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  // Reading this file through the junction further down shows that the system really follows the
  // link, beyond the stored names being right.
  ASSERT_TRUE(kelvo::testing::WriteFileBytes(target + L"\\f.txt", "through"));

  std::wstring error;
  JunctionResult result = CreateJunction(name, target, &error);
  // This has to come before the assertion on the result, which would otherwise fail on a platform
  // without junctions.
  if (CannotMakeJunctions(result, error, name)) GTEST_SKIP() << kNoJunctions;
  ASSERT_EQ(Success, result) << ToUtf8(error);
  EXPECT_EQ(L"", error);

  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT,
            GetFileAttributesW(name.c_str()) &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  std::wstring substitute, print;
  ASSERT_TRUE(ReadNames(name, &substitute, &print));
  EXPECT_EQ(L"\\??\\" + target, substitute);
  EXPECT_EQ(target, print);
  std::string bytes;
  ASSERT_TRUE(kelvo::testing::ReadFileBytes(name + L"\\f.txt", &bytes));
  EXPECT_EQ("through", bytes);

  // A prefixed target is stored without its prefix, and need not exist; a
  // prefixed name is used as it is.
  const std::wstring absent = tmp_.Sub(L"absent");
  const std::wstring second = L"\\\\?\\" + tmp_.Sub(L"j2");
  // No skip check is needed here, since the first junction has already shown that the platform can
  // make them.
  ASSERT_EQ(Success, CreateJunction(second, L"\\\\?\\" + absent, &error))
      << ToUtf8(error);
  ASSERT_TRUE(ReadNames(second, &substitute, &print));
  EXPECT_EQ(L"\\??\\" + absent, substitute);
  EXPECT_EQ(absent, print);
}

TEST_F(RealJunctionTest, ConfirmsAnExistingJunctionOnlyForItsTarget) {
  // None of these directories is created: a junction can be made to a target that does not exist,
  // and the later comparisons use the stored name only.
  const std::wstring target = tmp_.Sub(L"Some\\Long\\Dir");
  const std::wstring name = tmp_.Sub(L"j");
  std::wstring error;
  JunctionResult result = CreateJunction(name, target, &error);
  if (CannotMakeJunctions(result, error, name)) GTEST_SKIP() << kNoJunctions;
  ASSERT_EQ(Success, result) << ToUtf8(error);

  std::wstring upper = target;
  std::transform(upper.begin(), upper.end(), upper.begin(), towupper);
  struct Case {
    const char* name;
    std::wstring target;
    JunctionResult expected;
  };
  // The first three rows name the stored target in other spellings and have to count as success;
  // the rows that differ by one character catch a comparison of a common beginning only.
  const Case cases[] = {
      {"same target", target, Success},
      {"other letter case", upper, Success},
      {"same target with a prefix", L"\\\\?\\" + target, Success},
      {"one character more", target + L"x", ExistsWithOtherTarget},
      {"one character less", target.substr(0, target.size() - 1),
       ExistsWithOtherTarget},
      {"other target", tmp_.Sub(L"other"), ExistsWithOtherTarget},
  };
  for (const Case& c : cases) {
    std::wstring text;
    // Every row calls again with the name of the same existing junction, and neither outcome sets
    // an error text.
    EXPECT_EQ(c.expected, CreateJunction(name, c.target, &text)) << c.name;
    EXPECT_EQ(L"", text) << c.name;
  }
}

}  // namespace
}  // namespace native
}  // namespace kelvo
