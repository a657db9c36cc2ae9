// Expansion of the message formats: "%s" is wide, "%hs" narrow UTF-8.
#include "launcher/util/message_format.h"

#include <string>

#include "gtest/gtest.h"

namespace kelvo {
namespace launcher {
namespace {

TEST(FormatMessageTextTest, ExpandsWideAndNarrowStrings) {
  EXPECT_EQ(L"Failed to normalize C:\\d\u00e9j\u00e0: no reason",
            FormatMessageText(L"Failed to normalize %s: %hs",
                              L"C:\\d\u00e9j\u00e0", "no reason"));
  // The narrow argument is UTF-8, not the ANSI code page.
  EXPECT_EQ(L"<\u00e9\u20ac\U0001F600>",
            FormatMessageText(L"<%hs>",
                              "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
  EXPECT_EQ(L"a\nb = x\nc = y",
            FormatMessageText(L"a\nb = %s\nc = %s", L"x", L"y"));
}

TEST(FormatMessageTextTest, EdgeCases) {
  struct Case {
    const char* name;
    std::wstring got;
    std::wstring want;
  } cases[] = {
      {"no conversions", FormatMessageText(L"plain text"), L"plain text"},
      {"empty format", FormatMessageText(L""), L""},
      {"percent sign", FormatMessageText(L"100%% of %s", L"x"), L"100% of x"},
      {"null wide", FormatMessageText(L"[%s]", static_cast<wchar_t*>(nullptr)),
       L"[(null)]"},
      {"null narrow", FormatMessageText(L"[%hs]", static_cast<char*>(nullptr)),
       L"[(null)]"},
      {"empty arguments", FormatMessageText(L"[%s|%hs]", L"", ""), L"[|]"},
      {"invalid UTF-8", FormatMessageText(L"[%hs]", "a\xff" "b"),
       L"[a\ufffdb]"},
      // Other conversions consume no argument and stay as written.
      {"other conversions", FormatMessageText(L"%d %ls %x %s", L"w"),
       L"%d %ls %x w"},
      {"trailing percent", FormatMessageText(L"50%"), L"50%"},
      {"lone h", FormatMessageText(L"%h%s", L"w"), L"%hw"},
      {"arguments hold percent signs",
       FormatMessageText(L"%s %hs", L"%s%%", "%hs"), L"%s%% %hs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, c.got) << c.name;
  }
}

}  // namespace
}  // namespace launcher
}  // namespace kelvo
