// The Java launcher's pure text work: flag values, the splitting rule, the
// class path limit, the entry encoding and the jar manifest's bytes.
#include "launcher/java_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kelvo {
namespace launcher {
namespace {

TEST(ExtractFlagValueTest, TakesTheRestWithOnePairOfQuotesRemoved) {
  struct Case {
    const char* name;
    std::wstring argument;
    bool matches;
    std::wstring value;
  };
  const Case cases[] = {
      {"plain", L"--debug=8000", true, L"8000"},
      {"empty value", L"--debug=", true, L""},
      {"shorter than the prefix", L"--debug", false, L"untouched"},
      {"letter case counts", L"--Debug=1", false, L"untouched"},
      {"enclosing quotes go", L"--debug=\"a b\"", true, L"a b"},
      {"only one pair goes", L"--debug=\"\"x\"\"", true, L"\"x\""},
      {"two quotes give empty", L"--debug=\"\"", true, L""},
      {"a lone quote stays", L"--debug=\"", true, L"\""},
      {"quote at one end only", L"--debug=\"x", true, L"\"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring value = L"untouched";
    EXPECT_EQ(ExtractFlagValue(c.argument, "--debug=", &value), c.matches);
    EXPECT_EQ(value, c.value);
  }
}

// A separator at the very end closes the last piece and opens no new one: three spaces give three
// empty pieces, not four. An empty value gives no piece at all, while a single space gives one
// empty piece.
TEST(SplitAtSeparatorTest, KeepsEmptyPiecesExceptAfterATrailingSeparator) {
  struct Case {
    const char* name;
    std::wstring value;
    std::vector<std::wstring> pieces;
  };
  const Case cases[] = {
      {"empty value", L"", {}},
      {"one piece", L"a", {L"a"}},
      {"two words", L"a b", {L"a", L"b"}},
      {"two separators", L"a  b", {L"a", L"", L"b"}},
      {"leading separator", L" a", {L"", L"a"}},
      {"trailing separator", L"a ", {L"a"}},
      {"single separator", L" ", {L""}},
      {"only separators", L"   ", {L"", L"", L""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitAtSeparator(c.value, L' '), c.pieces);
  }
  EXPECT_EQ(SplitAtSeparator(L"a;;b;", L';'),
            (std::vector<std::wstring>{L"a", L"", L"b"}));
}

// Leading white space and one sign may come before the digits, and reading stops at the first
// character that is no digit. A value without a digit right after its sign, or outside the 32-bit
// range, is refused and not clamped.
TEST(ParseClasspathLimitTest, ReadsLikeTheRuntimeAndRefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    std::wstring value;
    bool ok;
    int32_t limit;
  };
  const Case cases[] = {
      {"digits", L"7000", true, 7000},
      {"zero", L"0", true, 0},
      {"minus one", L"-1", true, -1},
      {"trailing text stops the number", L"8000abc", true, 8000},
      {"leading white space and plus", L" \t\n+12", true, 12},
      {"leading zeros", L"007", true, 7},
      {"largest", L"2147483647", true, INT32_MAX},
      {"smallest", L"-2147483648", true, INT32_MIN},
      {"empty", L"", false, 99},
      {"letters", L"abc", false, 99},
      {"sign alone", L"-", false, 99},
      {"space after the sign", L"- 1", false, 99},
      {"two signs", L"+-1", false, 99},
      {"white space only", L"  ", false, 99},
      {"one above the largest", L"2147483648", false, 99},
      {"one below the smallest", L"-2147483649", false, 99},
      {"far too many digits", L"123456789012345678901234567890", false, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No accepted case expects 99, so a refused value that still stored a partial or clamped
    // number would show.
    int32_t limit = 99;
    EXPECT_EQ(ParseClasspathLimit(c.value, &limit), c.ok);
    EXPECT_EQ(limit, c.limit);
  }
}

// A length equal to the limit still fits. The limit -1 becomes the largest size_t when extended,
// so no length exceeds it.
TEST(ExceedsClasspathLimitTest, ComparesUnsignedWithTheLimitSignExtended) {
  EXPECT_FALSE(ExceedsClasspathLimit(7000, 7000));
  EXPECT_TRUE(ExceedsClasspathLimit(7001, 7000));
  EXPECT_FALSE(ExceedsClasspathLimit(0, 0));
  EXPECT_TRUE(ExceedsClasspathLimit(1, 0));
  EXPECT_FALSE(ExceedsClasspathLimit(std::numeric_limits<size_t>::max(), -1));
  EXPECT_FALSE(
      ExceedsClasspathLimit(std::numeric_limits<size_t>::max() / 2, INT32_MIN));
  // This length is INT32_MAX + 1; read as a signed 32-bit number it would be negative and pass as
  // short enough.
  EXPECT_TRUE(ExceedsClasspathLimit(2147483648u, INT32_MAX));
}

// Only a backslash yields a plain slash; a slash in the input becomes %2F, so directory separators
// must arrive as backslashes. Other characters outside the unreserved set become the escaped bytes
// of their UTF-8 form, and half a surrogate pair becomes U+FFFD, which is EF BF BD.
TEST(EncodeClassPathEntryTest, WritesAsciiUrlText) {
  struct Case {
    const char* name;
    std::wstring entry;
    std::string encoded;
  };
  const Case cases[] = {
      {"unreserved", L"Az09-._~", "Az09-._~"},
      {"backslash becomes slash", L"..\\lib\\a.jar", "../lib/a.jar"},
      {"slash is escaped", L"rel/a.jar", "rel%2Fa.jar"},
      {"space colon percent", L"a b:c%d", "a%20b%3Ac%25d"},
      {"other ascii", L"!#$&'()*+,;=?@[]^`{|}\"<>",
       "%21%23%24%26%27%28%29%2A%2B%2C%3B%3D%3F%40%5B%5D%5E%60%7B%7C%7D%22%3C%"
       "3E"},
      {"controls", std::wstring(L"\t\x7f\x01"), "%09%7F%01"},
      {"two-byte utf-8", L"\u00fc\u00c9", "%C3%BC%C3%89"},
      {"three-byte utf-8", L"\u20ac\u65e5", "%E2%82%AC%E6%97%A5"},
      {"surrogate pair", L"\U0001F600", "%F0%9F%98%80"},
      {"lone high surrogate", std::wstring(1, wchar_t(0xD83D)) + L"x",
       "%EF%BF%BDx"},
      {"lone low surrogate", std::wstring(1, wchar_t(0xDE00)), "%EF%BF%BD"},
      {"empty", L"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeClassPathEntry(c.entry), c.encoded);
  }
}

// The text is cut every 71 bytes, and each later piece gets a leading space, which brings a full
// continuation line to 72 bytes before its line end. The first line has no such space and stops at
// 71.
TEST(JarManifestBytesTest, CutsTheClassPathIntoLinesOf72) {
  const std::string head = "Manifest-Version: 1.0\r\n";
  const std::string t71 = "Class-Path:" + std::string(60, 'a');
  ASSERT_EQ(t71.size(), 71u);
  EXPECT_EQ(JarManifestBytes(t71), head + t71 + "\r\n");
  EXPECT_EQ(JarManifestBytes(t71 + "b"), head + t71 + "\r\n b\r\n");
  // A piece that begins with the space between two entries keeps it.
  const std::string t142 = t71 + " " + std::string(70, 'c');
  EXPECT_EQ(
      JarManifestBytes(t142 + " d"),
      head + t71 + "\r\n" + "  " + std::string(70, 'c') + "\r\n" + "  d\r\n");
  EXPECT_EQ(JarManifestBytes("Class-Path:"), head + "Class-Path:\r\n");
}

}  // namespace
}  // namespace launcher
}  // namespace kelvo
