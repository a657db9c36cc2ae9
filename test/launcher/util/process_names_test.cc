// The application name that a child with a long path is started by.
#include <string>

#include "gtest/gtest.h"
#include "launcher/util/process_names.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace launcher {
namespace {

using testing::TempDir;

TEST(ProcessApplicationNameTest, NamesLongPathsInAFormTheSystemStarts) {
  TempDir dir;
  // Short enough, or not absolute: the command line names the program.
  EXPECT_EQ(ProcessApplicationName(dir.Sub(L"python.exe")), L"");
  EXPECT_EQ(ProcessApplicationName(std::wstring(300, L'r') + L".exe"), L"");

  // Deep files under long names, and under names of eight letters, which
  // are their own short names; and a deep file that does not exist.
  std::wstring long_names = dir.Sub(L"l");
  std::wstring own_short_names = dir.Sub(L"s");
  while (long_names.size() < 280) long_names += L"\\" + std::wstring(40, L'n');
  while (own_short_names.size() < 280) own_short_names += L"\\abcdefgh";
  for (std::wstring* path : {&long_names, &own_short_names}) {
    testing::MakeDirs(*path);
    *path += L"\\python.exe";
    ASSERT_TRUE(testing::WriteFileBytes(*path, "exe"));
  }
  EXPECT_EQ(ProcessApplicationName(own_short_names), L"\\\\?\\" + own_short_names);
  const std::wstring missing = own_short_names + L"x";
  EXPECT_EQ(ProcessApplicationName(missing), L"\\\\?\\" + missing);

  const std::wstring name = ProcessApplicationName(long_names);
  if (name == L"\\\\?\\" + long_names) {
    GTEST_SKIP() << "this volume keeps no short names";
  }
  EXPECT_LT(name.size(), static_cast<size_t>(MAX_PATH)) << testing::ToUtf8(name);
  // The short name leads to the same file.
  ASSERT_TRUE(testing::WriteFileBytes(long_names, "long names"));
  std::string bytes;
  EXPECT_TRUE(testing::ReadFileBytes(name, &bytes)) << testing::ToUtf8(name);
  EXPECT_EQ(bytes, "long names");
}

}  // namespace
}  // namespace launcher
}  // namespace kelvo
