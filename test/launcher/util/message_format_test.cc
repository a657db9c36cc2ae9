// Expansion of the message formats: "%s" is wide, "%hs" narrow UTF-8.
#include "launcher/util/message_format.h"

#include <string>

#include "gtest/gtest.h"

namespace kelvo {
namespace launcher {
namespace {

TEST(FormatMessageTextTest, ExpandsWideAndNarrowStrings) {
  EXPECT_EQ(L"Failed to normalize C:\\d\u00e9j\u00e0: no reason",
            FormatMessageText("Failed to normalize %s: %hs",
                              L"C:\\d\u00e9j\u00e0", "no reason"));
  // The narrow argument is UTF-8, not the ANSI code page.
  EXPECT_EQ(L"<\u00e9\u20ac\U0001F600>",
            FormatMessageText("<%hs>",
                              "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
  EXPECT_EQ(L"a\nb = x\nc = y",
            FormatMessageText("a\nb = %s\nc = %s", L"x", L"y"));
}

TEST(FormatMessageTextTest, EdgeCases) {
  struct Case {
    const char* name;
    std::wstring got;
    std::wstring want;
  } cases[] = {
      {"no conversions", FormatMessageText("plain text"), L"plain text"},
      {"empty format", FormatMessageText(""), L""},
      {"percent sign", FormatMessageText("100%% of %s", L"x"), L"100% of x"},
      {"null wide", FormatMessageText("[%s]", static_cast<wchar_t*>(nullptr)),
       L"[(null)]"},
      {"null narrow", FormatMessageText("[%hs]", static_cast<char*>(nullptr)),
       L"[(null)]"},
      {"empty arguments", FormatMessageText("[%s|%hs]", L"", ""), L"[|]"},
      {"invalid UTF-8", FormatMessageText("[%hs]", "a\xff" "b"),
       L"[a\ufffdb]"},
      // One U+FFFD for the longest start of a well-formed sequence, one for
      // each byte that starts none (a surrogate's bytes are three of them).
      {"cut short", FormatMessageText("[%hs]", "a\xe2\x82" "b\xf0\x9f"),
       L"[a\ufffdb\ufffd]"},
      {"overlong and surrogate",
       FormatMessageText("[%hs]", "\xc0\xaf|\xed\xa0\x80"),
       L"[\ufffd\ufffd|\ufffd\ufffd\ufffd]"},
      // Other conversions consume no argument and stay as written.
      {"other conversions", FormatMessageText("%d %ls %x %s", L"w"),
       L"%d %ls %x w"},
      {"trailing percent", FormatMessageText("50%"), L"50%"},
      {"lone h", FormatMessageText("%h%s", L"w"), L"%hw"},
      {"arguments hold percent signs",
       FormatMessageText("%s %hs", L"%s%%", "%hs"), L"%s%% %hs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, c.got) << c.name;
  }
}

TEST(EchoTextTest, EscapesWhatIsNotPlainText) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    // A std::string can hold a NUL byte. The row with \0 needs the s suffix for that, as a plain
    // literal would end the text there.
    std::string bytes;
    std::wstring echo;
  } cases[] = {
      {"plain text and paths stay", "ws/a b C:\\x\\y.exe",
       L"ws/a b C:\\x\\y.exe"},
      {"characters outside ASCII stay",
       "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80",
       L"caf\u00e9 \u65e5 \U0001F600"},
      {"escape sequence", "\x1b[31mred\x1b[0m", L"\\x1b[31mred\\x1b[0m"},
      {"C0 controls, DEL and NUL", "a\tb\rc\x7f\0d"s,
       L"a\\x09b\\x0dc\\x7f\\x00d"},
      {"C1 control (CSI)", "\xc2\x9b" "2J", L"\\u009b2J"},
      {"bytes that are not UTF-8", "\xff\xfe" "a\x80", L"\\xff\\xfea\\x80"},
      {"sequence cut short", "x\xe6\x97", L"x\\xe6\\x97"},
      {"overlong form", "\xc0\xaf", L"\\xc0\\xaf"},
      {"surrogate in UTF-8", "\xed\xa0\x80", L"\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", L"\\xf4\\x90\\x80\\x80"},
      {"empty", "", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EchoText(c.bytes), c.echo) << c.name;
  }

  // Wide text: a surrogate without its pair is escaped, a pair is kept.
  const std::wstring_view wide = L"a\x1b" L"\xd800" L"b\xdc00" L"\U0001F600";
  // The b keeps d800 and dc00 apart; side by side they would form a valid pair and be kept.
  EXPECT_EQ(EchoText(wide), L"a\\x1b\\ud800b\\udc00\U0001F600");

  // A long echo is cut after kMaxEchoLength characters, counted as
  // characters (not bytes, not escapes).
  const std::string exact(kMaxEchoLength, 'x');
  EXPECT_EQ(EchoText(exact), std::wstring(kMaxEchoLength, L'x'));
  std::string long_bytes;
  // The <= gives one character more than the limit, at two bytes each. A cut that counted bytes
  // would keep only about half of them.
  for (size_t i = 0; i <= kMaxEchoLength; ++i) long_bytes += "\xc3\xa9";
  EXPECT_EQ(EchoText(long_bytes),
            std::wstring(kMaxEchoLength, L'\u00e9') + kEchoCutMarker);
  // Each character grows to four here, so a limit on the output's length would keep only a quarter
  // of them.
  EXPECT_EQ(EchoText(std::string(kMaxEchoLength + 1, '\x01')),
            [] {
              std::wstring escapes;
              for (size_t i = 0; i < kMaxEchoLength; ++i) escapes += L"\\x01";
              return escapes + kEchoCutMarker;
            }());
  // The wide overload has the same limit, and the marker is the same for seven characters too many
  // as for one.
  EXPECT_EQ(EchoText(std::wstring(kMaxEchoLength + 7, L'w')),
            std::wstring(kMaxEchoLength, L'w') + kEchoCutMarker);
  // The trace's lines are escaped alike but never cut.
  EXPECT_EQ(EchoText(std::wstring(kMaxEchoLength + 7, L'\x85'), kEchoUncut),
            [] {
              // All characters must appear, the seven over the limit included, with no marker
              // after them.
              std::wstring escapes;
              for (size_t i = 0; i < kMaxEchoLength + 7; ++i) {
                escapes += L"\\u0085";
              }
              return escapes;
            }());
}

}  // namespace
}  // namespace launcher
}  // namespace kelvo
