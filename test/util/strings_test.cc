// UTF-8 <-> UTF-16 conversion and the number texts of the library's messages.
#include "src/main/cpp/util/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace trune_util {
namespace {

struct ConversionCase {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};

TEST(StringConversion, BothDirections) {
  const ConversionCase cases[] = {
      {"empty", "", L""},
      {"ascii", "C:\\work\\a b.txt", L"C:\\work\\a b.txt"},
      {"latin1", "\xc3\xa9t\xc3\xa9", L"\u00e9t\u00e9"},
      {"cjk", "\xe4\xb8\xad\xe6\x96\x87", L"\u4e2d\u6587"},
      {"surrogate_pair", "\xf0\x9f\x98\x80", L"\U0001F600"},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CstringToWstring(c.utf8), c.utf16);
    EXPECT_EQ(WstringToCstring(c.utf16), c.utf8);
  }
}

TEST(StringConversion, StopsAtTheFirstNul) {
  EXPECT_EQ(CstringToWstring(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(WstringToCstring(std::wstring(L"\u00e9\0cd", 4)), "\xc3\xa9");
}

TEST(StringConversion, LongLatin1TextNeedsTheSecondConversion) {
  // Ten letters need twenty bytes, more than the first buffer of eleven.
  std::wstring letters(10, L'\u00fc');
  std::string utf8 = WstringToCstring(letters);
  ASSERT_EQ(utf8.size(), 20u);
  for (size_t i = 0; i < utf8.size(); i += 2) {
    EXPECT_EQ(utf8.substr(i, 2), "\xc3\xbc") << "at " << i;
  }
  EXPECT_EQ(CstringToWstring(utf8), letters);
}

// The conversions by hand at every length boundary of UTF-8, for a pair
// taken together and for lone surrogates, which keep their own three bytes
// and come back as they were.
TEST(Utf8ByHand, EncodesAndDecodesEveryForm) {
  const struct {
    const char* name;
    std::wstring text;
    std::string bytes;
  } cases[] = {
      {"ascii", L"a/\x7f", "a/\x7f"},
      {"two bytes", L"\x80\x7ff", "\xc2\x80\xdf\xbf"},
      {"three bytes", L"\x800\xfffd\xffff",
       "\xe0\xa0\x80\xef\xbf\xbd\xef\xbf\xbf"},
      {"pair", L"\xd83d\xde00", "\xf0\x9f\x98\x80"},
      {"highest pair", L"\xdbff\xdfff", "\xf4\x8f\xbf\xbf"},
      {"lone high, then ascii", L"\xd800x", "\xed\xa0\x80x"},
      {"lone low", L"\xdc00", "\xed\xb0\x80"},
      {"low before high is no pair", L"\xdc00\xd800",
       "\xed\xb0\x80\xed\xa0\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "<";
    AppendUtf8(c.text, &bytes);
    EXPECT_EQ(bytes, "<" + c.bytes);
    EXPECT_EQ(DecodeUtf8(c.bytes.c_str()), c.text);
  }
  // A byte sequence cut short by the NUL ends there.
  EXPECT_EQ(DecodeUtf8("\xe2\x82").size(), 1u);
}

// A call of the system's kind for a text that may change between calls:
// each call sees the next text of the list (the last one stays), and an
// empty entry fails.
TEST(GrowAndRetry, GrowsToTheSizeAskedForUntilTheTextFits) {
  const struct {
    const char* name;
    std::vector<std::wstring> texts;
    size_t first_size;
    std::wstring expected;  // empty: 0 comes back
    size_t calls;
  } cases[] = {
      {"fits the first buffer", {L"abc"}, 4, L"abc", 1},
      {"one unit short: its NUL does not fit", {L"abcd"}, 4, L"abcd", 2},
      {"size query first", {L"abc"}, 0, L"abc", 2},
      {"grew between the calls", {L"abcd", L"abcdefgh"}, 2, L"abcdefgh", 3},
      {"first call fails", {L""}, 4, L"", 1},
      {"second call fails", {L"abcdef", L""}, 2, L"", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t calls = 0;
    std::wstring text = L"old";
    const uint32_t n = GrowAndRetry(
        [&](wchar_t* buffer, uint32_t size) -> uint32_t {
          const std::wstring& now =
              c.texts[std::min(calls++, c.texts.size() - 1)];
          if (now.empty()) return 0;
          if (now.size() + 1 > size) return now.size() + 1;
          std::copy(now.begin(), now.end(), buffer);
          buffer[now.size()] = L'\0';
          return now.size();
        },
        c.first_size, &text);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(n, c.expected.size());
    if (!c.expected.empty()) {
      EXPECT_EQ(text, c.expected);
    }
  }
}

TEST(NumberText, Decimal) {
  EXPECT_EQ(DecimalText(0), "0");
  EXPECT_EQ(DecimalText(36), "36");
  EXPECT_EQ(DecimalText(UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(SignedDecimalText(-1), "-1");
  EXPECT_EQ(SignedDecimalText(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(SignedDecimalText(INT64_MAX), "9223372036854775807");
}

TEST(NumberText, EightHexDigits) {
  EXPECT_EQ(Hex8Text(0), "00000000");
  EXPECT_EQ(Hex8Text(0x57), "00000057");
  EXPECT_EQ(Hex8Text(0xC0000005u), "c0000005");
}

TEST(StringConversion, FailureLines) {
  EXPECT_EQ(CstringToWstringFailureLine(87, "a\xff"),
            "CstringToWstring: failed with error 87 (0x00000057), "
            "invalid input \"a\xff\"\n");
  // "%d" shows a code with the top bit set as a negative number.
  EXPECT_EQ(WstringToCstringFailureLine(0x80070057u, L"\u00e9"),
            L"WstringToCstring: failed with error -2147024809 (0x80070057), "
            L"invalid input \"\u00e9\"\n");
}

}  // namespace
}  // namespace trune_util
