// The make_launcher tool's checks and its files, in process. Portable: built
// for Windows and with the build host's compiler.
#include "tools/make_launcher/launch_data_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/launch_data_format.h"
#include "src/main/cpp/util/strings.h"
#include "tools/make_launcher/file_io.h"
#include "tools/make_launcher/launch_data_writer.h"

namespace kelvo {
namespace tools {
namespace {

using namespace std::string_literals;

// The smallest file that passes the header check: "MZ", e_lfanew = 0x40,
// and "PE\0\0" there.
std::string TinyExecutable() {
  std::string bytes = "MZ" + std::string(0x3A, '\0') + "\x40\0\0\0"s;
  return bytes + "PE\0\0"s + std::string(16, '\0');
}

std::string WithData(const std::string& image, const std::string& block) {
  return image + block + launcher::EncodeLaunchDataTrailer(block.size());
}

TEST(InspectLauncherImageTest, TellsBareLaunchersFromCopiesAndOtherFiles) {
  const std::string exe = TinyExecutable();
  const std::string data = "binary_type=Bash\0bash_bin_path=bash\0"s;
  struct Case {
    const char* name;
    std::string bytes;
    bool is_executable;
    bool carries_launch_data;
    uint64_t bare_size;
  } cases[] = {
      {"bare", exe, true, false, exe.size()},
      {"copy", WithData(exe, data), true, true, exe.size()},
      {"copy_of_nothing_but_data", WithData(exe, "binary_type=Java"), true,
       true, exe.size()},
      // Bytes that look like a trailer but give no data the launcher reads.
      {"trailer_past_the_start",
       exe + launcher::EncodeLaunchDataTrailer(exe.size() + 1), true, false,
       exe.size() + 8},
      {"data_without_binary_type", WithData(exe, "a=1"s), true, false,
       exe.size() + 3 + 8},
      {"data_that_does_not_parse", WithData(exe, "abc"s), true, false,
       exe.size() + 3 + 8},
      {"text", "twelve bytes", false, false, 12},
      {"empty", "", false, false, 0},
      {"mz_only", "MZ" + std::string(100, '\0'), false, false, 102},
      {"pe_pointer_at_the_end",
       "MZ" + std::string(0x3A, '\0') + "\x40\0\0\0PE\0"s, false, false, 0x43},
      {"pe_pointer_huge",
       "MZ" + std::string(0x3A, '\0') + "\xff\xff\xff\xffPE\0\0"s, false, false,
       0x44},
      {"no_pe_signature_there",
       "MZ" + std::string(0x3A, '\0') + "\x40\0\0\0NE\0\0"s, false, false,
       0x44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherImage image = InspectLauncherImage(c.bytes);
    EXPECT_EQ(image.is_executable, c.is_executable);
    EXPECT_EQ(image.carries_launch_data, c.carries_launch_data);
    EXPECT_EQ(image.bare_size, c.bare_size);
  }
}

TEST(NearestKnownKeyTest, SuggestsOnlyPlausibleMisspellings) {
  struct Case {
    const char* key;
    const char* nearest;
  } cases[] = {
      {"binary_typ", "binary_type"},
      {"binarytype", "binary_type"},
      {"BINARY_TYPE", "binary_type"},
      {"python_bin", "python_bin_path"},  // 5 of 15 characters
      {"pyhton_bin_path", "python_bin_path"},
      {"classpat", "classpath"},
      {"jvm_flag", "jvm_flags"},
      {"java_bin_path", "java_bin_path"},
      {"jar_bin", ""},
      {"colour", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestKnownKey(c.key), c.nearest) << c.key;
  }
}

// The check of make_launcher's records, as the host-built tool links it.
TEST(IsWellFormedUtf8Test, RefusesWhatTheLauncherWouldReplace) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"ascii", "binary_type=Python", true},
      {"empty", "", true},
      {"two_three_four_bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       true},
      {"highest", "\xf4\x8f\xbf\xbf", true},
      {"latin1", "caf\xe9", false},
      {"lone_continuation", "\x80", false},
      {"cut_short", "\xe2\x82", false},
      {"overlong_slash", "\xc0\xaf", false},
      {"overlong_three", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"past_10ffff", "\xf4\x90\x80\x80", false},
      {"bad_second_continuation", "\xe2\x82\x41", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trune_util::IsWellFormedUtf8(c.text), c.valid) << c.name;
  }
}

// A new temporary directory, removed with its contents afterwards.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("kelvo-tool-test-" +
             std::to_string(
                 std::chrono::steady_clock::now().time_since_epoch().count()) +
             "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

TEST(WriteFileReplacingTest, ReplacesAWholeFileAndLeavesNothingElse) {
  ScopedTempDir dir;
  const std::filesystem::path file = dir.path() / "out.exe";
  std::string error, read;
  ASSERT_TRUE(WriteFileReplacing(file, "a longer first version", &error))
      << error;
  ASSERT_TRUE(WriteFileReplacing(file, "second", &error)) << error;
  ASSERT_TRUE(ReadWholeFile(file, &read, &error)) << error;
  EXPECT_EQ(read, "second");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.exe"});
}

TEST(WriteFileReplacingTest, AFailureKeepsTheOldFileAndGivesTheReason) {
  ScopedTempDir dir;
  std::string error;
  // Into a folder that does not exist: nothing can be created.
  EXPECT_FALSE(WriteFileReplacing(dir.path() / "no" / "out.exe", "x", &error));
  EXPECT_EQ(
      error.rfind(
          "cannot create " + DescribePath(dir.path() / "no" / "out.exe"), 0),
      0u)
      << error;
  // A reason follows the path.
  EXPECT_GT(error.size(), error.find(".tmp: ") + 6) << error;

  // Over a folder: the rename fails, the folder stays, and the temporary
  // file is gone.
  std::filesystem::create_directory(dir.path() / "folder.exe");
  EXPECT_FALSE(WriteFileReplacing(dir.path() / "folder.exe", "x", &error));
  EXPECT_EQ(error.rfind("cannot rename the new copy to " +
                            DescribePath(dir.path() / "folder.exe") + ": ",
                        0),
            0u)
      << error;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"folder.exe"});
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder.exe"));

  std::string read;
  EXPECT_FALSE(ReadWholeFile(dir.path() / "none", &read, &error));
  EXPECT_EQ(
      error.rfind("cannot open " + DescribePath(dir.path() / "none") + ": ", 0),
      0u)
      << error;
}

}  // namespace
}  // namespace tools
}  // namespace kelvo
