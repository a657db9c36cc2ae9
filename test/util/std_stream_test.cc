// The standard-stream writers: the bytes they produce for pipes and files, and
// that they reach the stream even when the process ends right after.
#include "src/main/cpp/util/std_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test/support/test_support.h"

namespace trune_util {
namespace {

using kelvo::testing::IsTestChild;
using kelvo::testing::RunThisTestAsChild;

struct TextModeCase {
  const char* name;
  std::wstring text;
  std::string bytes;
};

TEST(WideToTextModeUtf8, Bytes) {
  const TextModeCase cases[] = {
      {"empty", L"", ""},
      {"plain", L"abc", "abc"},
      {"line_feeds", L"a\nb\n", "a\r\nb\r\n"},
      // Every line feed gains a CR, as a text-mode stream does.
      {"existing_crlf", L"a\r\n", "a\r\r\n"},
      {"lone_cr", L"a\rb", "a\rb"},
      {"non_ascii", L"\u00e9\n\u4e2d", "\xc3\xa9\r\n\xe4\xb8\xad"},
      {"embedded_nul", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
      {"pair", L"\xd83d\xde00", "\xf0\x9f\x98\x80"},
      // A surrogate without its pair is not text: U+FFFD stands for it.
      {"lone_surrogates", L"a\xd800" L"b\xdc00",
       "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
  };
  for (const TextModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideToTextModeUtf8(c.text), c.bytes);
  }
}

TEST(StdStream, WritesTextModeBytesToPipesBeforeExit) {
  if (IsTestChild()) {
    WriteWideText(StdStream::kError, L"wide \u00e9\n");
    WriteNarrowText(StdStream::kError, "narrow \xc3\xa9\nend");
    WriteWideText(StdStream::kOutput, L"<out \u4e2d\n>");
    std::exit(3);
  }
  auto result = RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 3u);
  EXPECT_EQ(result.stderr_bytes,
            "wide \xc3\xa9\r\nnarrow \xc3\xa9\r\nend");
  // The test framework writes its own lines to the standard output too.
  EXPECT_NE(result.stdout_bytes.find("<out \xe4\xb8\xad\r\n>"),
            std::string::npos)
      << result.stdout_bytes;
}

}  // namespace
}  // namespace trune_util
