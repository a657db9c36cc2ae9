// The launcher's own environment: reading values of any length whole, and
// setting values, with the message that ends a run for one that cannot be set.
#include <string>

#include "gtest/gtest.h"
#include "launcher/util/environment.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace launcher {
namespace {

TEST(EnvironmentTest, ReadEnvironmentVariable) {
  const wchar_t kName[] = L"KELVO_LAUNCHER_UTIL_TEST_VAR";
  const struct {
    const char* name;
    std::wstring value;
  } cases[] = {
      {"plain", L"value"},
      {"non-ASCII", L"d\u00e9j\u00e0 \u65e5\u672c"},
      {"longest value", std::wstring(32766, L'x')},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetEnvironmentVariableW(kName, c.value.c_str())) << c.name;
    std::wstring value = L"old";
    EXPECT_TRUE(ReadEnvironmentVariable(kName, &value)) << c.name;
    EXPECT_EQ(c.value, value) << c.name;
  }

  // An empty variable reads exactly as an unset one: false, output kept.
  ASSERT_TRUE(SetEnvironmentVariableW(kName, L""));
  std::wstring value = L"old";
  EXPECT_FALSE(ReadEnvironmentVariable(kName, &value));
  EXPECT_EQ(L"old", value);
  ASSERT_TRUE(SetEnvironmentVariableW(kName, nullptr));
  EXPECT_FALSE(ReadEnvironmentVariable(kName, &value));
  EXPECT_EQ(L"old", value);
}

// A child's environment block may hold values longer than any that
// SetEnvironmentVariableW stores; each is read whole. (Wine's own lookup
// keeps only the length modulo 32768 of a longer value, so the rows stop at
// the first length past the buffer of the first read.)
TEST(EnvironmentTest, LongValuesOfTheEnvironmentBlockAreReadWhole) {
  const size_t kLengths[] = {32766, 32767};
  auto name = [](size_t length) {
    return L"KELVO_LAUNCHER_UTIL_TEST_LONG_" + std::to_wstring(length);
  };
  if (testing::IsTestChild()) {
    for (size_t length : kLengths) {
      std::wstring value;
      EXPECT_TRUE(ReadEnvironmentVariable(name(length).c_str(), &value)) << length;
      EXPECT_TRUE(value == std::wstring(length, L'v'))
          << length << ": " << value.size() << " characters";
    }
    return;
  }
  testing::ProcessOptions options;
  for (size_t length : kLengths) {
    options.set_env[name(length)] = std::wstring(length, L'v');
  }
  testing::ProcessResult result = testing::RunThisTestAsChild(options);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(0u, result.exit_code) << result.stdout_bytes;
}

TEST(EnvironmentTest, WriteEnvironmentVariable) {
  const wchar_t kName[] = L"KELVO_LAUNCHER_UTIL_TEST_WRITE";
  WriteEnvironmentVariableOrExit(kName, L"a b");
  std::wstring value;
  EXPECT_TRUE(ReadEnvironmentVariable(kName, &value));
  EXPECT_EQ(L"a b", value);
  // An empty value sets the variable empty; it is not removed.
  WriteEnvironmentVariableOrExit(kName, L"");
  EXPECT_EQ(1u, GetEnvironmentVariableW(kName, nullptr, 0));
  // The longest value that a variable can hold.
  WriteEnvironmentVariableOrExit(kName, std::wstring(32766, L'x'));
  EXPECT_EQ(32767u, GetEnvironmentVariableW(kName, nullptr, 0));
  SetEnvironmentVariableW(kName, nullptr);
}

TEST(EnvironmentTest, ValueThatCannotBeSetEndsTheRun) {
  if (testing::IsTestChild()) {
    WriteEnvironmentVariableOrExit(L"PATH", std::wstring(32767, L'x'));
    ADD_FAILURE() << "WriteEnvironmentVariable returned";
    return;
  }
  testing::ProcessResult result = testing::RunThisTestAsChild();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(1u, result.exit_code);
  EXPECT_EQ(
      "LAUNCHER ERROR: Cannot set environment variable PATH: its value has "
      "32767 characters, more than the 32766 that a variable can hold\r\n",
      result.stderr_bytes);
}

}  // namespace
}  // namespace launcher
}  // namespace kelvo
