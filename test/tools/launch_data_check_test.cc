// The make_launcher tool's checks and its files, in process. Portable: built
// for Windows and with the build host's compiler.
#include "tools/make_launcher/launch_data_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/launch_data_format.h"
#include "src/main/cpp/util/strings.h"
#include "tools/make_launcher/file_io.h"
#include "tools/make_launcher/launch_data_writer.h"
#include "tools/make_launcher/temporary_name.h"

namespace kelvo {
namespace tools {
namespace {

using namespace std::string_literals;

// The smallest file that passes the header check: "MZ", e_lfanew = 0x40,
// and "PE\0\0" there.
std::string TinyExecutable() {
  // "MZ" and 0x3A zeros make 0x3C bytes, the offset of the four-byte e_lfanew field. With that
  // field the header is 0x40 long, exactly where the signature then follows.
  std::string bytes = "MZ" + std::string(0x3A, '\0') + "\x40\0\0\0"s;
  // The s suffix keeps the embedded nulls, which a plain literal would lose on conversion. The
  // whole image is 64 + 4 + 16 = 84 bytes.
  return bytes + "PE\0\0"s + std::string(16, '\0');
}

std::string WithData(const std::string& image, const std::string& block) {
  // The trailer comes last and encodes the size of the block before it, so the data can be found
  // from the end of the file.
  return image + block + launcher::EncodeLaunchDataTrailer(block.size());
}

TEST(InspectLauncherImageTest, TellsBareLaunchersFromCopiesAndOtherFiles) {
  const std::string exe = TinyExecutable();
  const std::string data = "binary_type=Bash\0bash_bin_path=bash\0"s;
  // bare_size is the length without launch data. A good copy gives the 84 bytes of the image, but
  // a rejected block counts as part of the file: "a=1" gives 84 + 3 + 8 = 95. The trailer past the
  // start claims 85 bytes where 84 exist. For files that are not executables it is the whole
  // length. The huge pointer guards the range check, since 0xffffffff + 4 wraps to 3 in 32 bits.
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
    // The trace adds the case name to each failure below, which would otherwise show only the
    // values.
    SCOPED_TRACE(c.name);
    const LauncherImage image = InspectLauncherImage(c.bytes);
    EXPECT_EQ(image.is_executable, c.is_executable);
    EXPECT_EQ(image.carries_launch_data, c.carries_launch_data);
    EXPECT_EQ(image.bare_size, c.bare_size);
  }
}

// A small PE32+ file: headers of 0x200 bytes and one section of 0x200 bytes
// after them whose last bytes are text, not zeros, and, with `symbols`, a
// COFF symbol table of two symbols and a string table of `symbols` bytes.
std::string SmallExecutable(uint32_t symbols = 0) {
  std::string bytes(0x400, '\0');
  const auto put32 = [&bytes](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
  };
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put32(0x3C, 0x40);
  bytes.replace(0x40, 4, "PE\0\0"s);
  put32(0x44, 0x8664 | (1u << 16));  // machine, one section
  put32(0x54, 240u);                  // the optional header's size
  put32(0x58, 0x20B);                 // PE32+
  put32(0x58 + 60, 0x200);            // the headers' size
  put32(0x58 + 108, 16);              // data directories
  const size_t section = 0x58 + 240;
  bytes.replace(section, 5, ".text");
  put32(section + 8, 0x200);    // virtual size
  put32(section + 12, 0x1000);  // virtual address
  put32(section + 16, 0x200);   // raw size
  put32(section + 20, 0x200);   // raw offset
  bytes.replace(0x400 - 8, 8, "</data>\n");
  if (symbols != 0) {
    put32(0x4C, 0x400);  // the symbol table's offset
    put32(0x50, 2);      // its symbols
    bytes += std::string(2 * 18, 's');
    std::string strings(symbols, 't');
    for (int i = 0; i < 4; ++i) {
      strings[i] = static_cast<char>(symbols >> (8 * i));
    }
    bytes += strings;
  }
  return bytes;
}

// `bytes` signed as signing tools do: zeros to a multiple of 8, then the
// certificate table, its place and size in its data-directory entry, and a
// new checksum.
std::string Signed(std::string bytes) {
  bytes.append((8 - bytes.size() % 8) % 8, '\0');
  const std::string table = "\x10\0\0\0\0\x02\x02\0signature"s + "\x7f\x7f\x7f";
  const uint32_t at = static_cast<uint32_t>(bytes.size());
  const uint32_t size = static_cast<uint32_t>(table.size());
  for (int i = 0; i < 4; ++i) {
    bytes[0x58 + 144 + i] = static_cast<char>(at >> (8 * i));
    bytes[0x58 + 148 + i] = static_cast<char>(size >> (8 * i));
    bytes[0x58 + 64 + i] = '\x55';
  }
  return bytes + table;
}

// What removing a signature leaves: the table cut off, its entry and the
// checksum cleared, the padding kept.
std::string Unsigned(std::string bytes) {
  const size_t at = static_cast<unsigned char>(bytes[0x58 + 144]) |
                    static_cast<unsigned char>(bytes[0x58 + 145]) << 8;
  bytes.resize(at);
  bytes.replace(0x58 + 144, 8, 8, '\0');
  bytes.replace(0x58 + 64, 4, 4, '\0');
  return bytes;
}

// Where the launch data end by the file's layout: unsigned, signed, and
// with the signature removed again; blocks of each length modulo 8, so that
// signing pads each way; a file whose last bytes are text.
TEST(FindLaunchDataTest, EndsWhereTheLayoutSays) {
  const std::string exe = SmallExecutable();
  for (size_t extra = 0; extra < 8; ++extra) {
    SCOPED_TRACE("block of " + std::to_string(17 + extra) + " bytes");
    const std::string block =
        "binary_type=Bash" + std::string(extra, 'x') + "\0"s;
    const std::string copy = WithData(exe, block);
    const std::string padded = exe + LaunchDataTail(exe.size(), block);
    EXPECT_EQ(padded.size() % 8, 0u);
    const std::string signed_copy = Signed(copy);
    const size_t signed_at = signed_copy.size() - 20;
    struct Case {
      const char* name;
      std::string bytes;
      uint64_t end;
      uint64_t length;
    } cases[] = {
        {"copy", copy, copy.size(), block.size()},
        {"padded_copy", padded, padded.size(), padded.size() - exe.size() - 8},
        {"signed_copy", signed_copy, copy.size(), block.size()},
        {"signed_padded_copy", Signed(padded), padded.size(),
         padded.size() - exe.size() - 8},
        {"signature_removed", Unsigned(signed_copy), copy.size(), block.size()},
    };
    EXPECT_EQ(signed_at, (copy.size() + 7) / 8 * 8);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const LaunchDataPlace place = FindLaunchData(c.bytes);
      EXPECT_EQ(place.end, c.end);
      EXPECT_EQ(place.length, c.length);
      const LauncherImage image = InspectLauncherImage(c.bytes);
      EXPECT_TRUE(image.carries_launch_data);
      EXPECT_EQ(image.bare_size, exe.size());
    }
  }
  const std::string with_symbols = SmallExecutable(30);
  const struct {
    const char* name;
    std::string bytes;
  } bare[] = {
      {"bare_ending_in_text", exe},
      {"signed_bare", Signed(exe)},
      {"symbol_tables", with_symbols},
      // 1090 bytes: signing pads with 6 zeros, which removing it leaves.
      {"signed_symbol_tables", Signed(with_symbols)},
      {"signature_removed_again", Unsigned(Signed(with_symbols))},
  };
  for (const auto& c : bare) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindLaunchData(c.bytes).end, 0u);
    EXPECT_EQ(FindLaunchData(c.bytes).length, 0u);
    EXPECT_FALSE(InspectLauncherImage(c.bytes).carries_launch_data);
  }
  // Data after the symbol tables; data after bytes of another kind after
  // the image: the trailer is then the last 8 bytes, as before.
  const std::string block = "binary_type=Bash\0"s;
  const std::string after_symbols = WithData(with_symbols, block);
  EXPECT_EQ(InspectLauncherImage(after_symbols).bare_size, with_symbols.size());
  const std::string after_other = WithData(exe + "other", block);
  EXPECT_EQ(FindLaunchData(after_other).end, after_other.size());
  EXPECT_EQ(InspectLauncherImage(after_other).bare_size, exe.size() + 5);
}

// A signed input loses its signature: the bare launcher ends at the image's
// end, the certificate entry and the checksum are cleared, and the copy of
// it can be signed again.
TEST(FindLaunchDataTest, ASignedInputLosesItsSignature) {
  const std::string exe = SmallExecutable();
  const std::string block = "binary_type=Bash\0bash_bin_path=bash\0"s;
  for (const std::string& input :
       {Signed(exe + "\0"s), Signed(WithData(exe, "binary_type=Java\0"s))}) {
    const LauncherImage image = InspectLauncherImage(input);
    EXPECT_EQ(image.bare_size, exe.size());
    EXPECT_EQ(image.certificate_entry_at, 0x58u + 144);
    EXPECT_EQ(image.checksum_at, 0x58u + 64);
    EXPECT_EQ(BareLauncher(input, image), exe);
  }
  const LauncherImage unsigned_image = InspectLauncherImage(exe);
  EXPECT_EQ(unsigned_image.certificate_entry_at, 0u);
  EXPECT_EQ(BareLauncher(exe, unsigned_image), exe);
  const std::string copy = exe + LaunchDataTail(exe.size(), block);
  const std::string resigned = Signed(copy);
  EXPECT_EQ(resigned.size(), copy.size() + 20);  // no padding needed
  EXPECT_EQ(FindLaunchData(resigned).end, copy.size());
}

// Values that the launcher would refuse only when it runs are refused
// before a copy is written, with the key, the value escaped and what works;
// runfiles paths of other workspaces and the tab between JVM flags stay.
TEST(CheckLaunchDataKeysTest, RefusesWhatFailsOnlyAtRunTime) {
  const std::vector<std::string> python = {
      "binary_type=Python", "workspace_name=ws", "symlink_runfiles_enabled=0",
      "use_zip_file=0"};
  const std::vector<std::string> java = {
      "binary_type=Java",   "symlink_runfiles_enabled=0",
      "java_start_class=M", "jvm_flags=-Xmx1g\t-Da=b"};
  const auto with = [](std::vector<std::string> records,
                       std::vector<std::string> more) {
    records.insert(records.end(), more.begin(), more.end());
    return records;
  };
  const std::string python_fix =
      " when the launcher runs; give a runfiles path (such as "
      "ws/tools/python.exe) or a Windows path with a drive (C:\\...)";
  const std::string class_path_fix =
      " when the launcher runs; give a runfiles path (such as "
      "lib/app.jar;lib/dep.jar) or a Windows path with a drive (C:\\...)";
  const std::string good_java_paths[] = {"workspace_name=ws",
                                         "java_bin_path=ws/jdk/bin/java.exe",
                                         "classpath=lib/a.jar"};
  const auto java_with = [&](size_t replaced, const std::string& record) {
    std::vector<std::string> paths(std::begin(good_java_paths),
                                   std::end(good_java_paths));
    paths[replaced] = record;
    return with(java, paths);
  };
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::string error;  // "" when accepted
  } cases[] = {
      {"unix_path", with(python, {"python_bin_path=/usr/bin/python3"}),
       "python_bin_path=/usr/bin/python3: Unix-style paths are unsupported" +
           python_fix},
      {"two_separators", with(python, {"python_bin_path=\\\\host\\py.exe"}),
       "python_bin_path=\\\\host\\py.exe: network paths are unsupported" +
           python_fix},
      {"drive_without_separator", with(python, {"python_bin_path=C:py.exe"}),
       "python_bin_path=C:py.exe: working-directory relative paths are "
       "unsupported" + python_fix},
      {"bare_drive", with(python, {"python_bin_path=C:"}),
       "python_bin_path=C:: working-directory relative paths are "
       "unsupported" + python_fix},
      {"line_feed", with(python, {"python_bin_path=py\nthon"}),
       "python_bin_path=py\\x0athon: the value holds a control character, "
       "which no launcher value can; give it on one line without them"},
      {"escape_sequence_in_a_name",
       with(python, {"python_bin_path=python", "workspace_name=\x1b[2J"}),
       "workspace_name=\\x1b[2J: the value holds a control character, "
       "which no launcher value can; give it on one line without them"},
      {"c1_control", with(python, {"python_bin_path=py\xc2\x85"}),
       "python_bin_path=py\\u0085: the value holds a control character, "
       "which no launcher value can; give it on one line without them"},
      {"class_path_entry_unix",
       java_with(2, "classpath=lib/a.jar;/lib/b.jar"),
       "classpath entry /lib/b.jar: Unix-style paths are unsupported" +
           class_path_fix},
      {"jar_tool_unix", with(java_with(2, "classpath=a.jar"),
                             {"jar_bin_path=/usr/bin/jar"}),
       "jar_bin_path=/usr/bin/jar: Unix-style paths are unsupported when the "
       "launcher runs; give a runfiles path (such as jdk/bin/jar.exe) or a "
       "Windows path with a drive (C:\\...)"},
      {"java_empty_workspace", java_with(0, "workspace_name="),
       "workspace_name is empty: a Java launcher looks up its class path "
       "under it (\"Rlocation failed on /lib/app.jar\"); give the workspace "
       "name"},
      {"java_bare_name", java_with(1, "java_bin_path=java"),
       "java_bin_path=java: a Java launcher does not look for a JVM by its "
       "bare name; give a runfiles path (such as ws/jdk/bin/java.exe) or an "
       "absolute path"},
      {"java_bare_name_exe", java_with(1, "java_bin_path=java.exe"),
       "java_bin_path=java.exe: a Java launcher does not look for a JVM by "
       "its bare name; give a runfiles path (such as ws/jdk/bin/java.exe) or "
       "an absolute path"},
      // Accepted.
      {"other_workspace", with(python, {"python_bin_path=other_ws/py.exe"}),
       ""},
      {"windows_paths", with(python, {"python_bin_path=C:\\py\\py.exe"}), ""},
      {"device_prefix", with(python, {"python_bin_path=\\\\?\\C:\\py.exe"}),
       ""},
      {"bare_python", with(python, {"python_bin_path=python"}), ""},
      {"empty_workspace_of_python",
       {"binary_type=Python", "workspace_name=", "symlink_runfiles_enabled=0",
        "use_zip_file=0", "python_bin_path=python"},
       ""},
      {"java_one_segment_runfiles_path", java_with(1, "java_bin_path=jvm.exe"),
       ""},
      {"java_tabs_and_class_path",
       java_with(2, "classpath=lib/a.jar;../other/b.jar;C:\\c.jar"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(CheckLaunchDataKeys(c.records, &error), c.error.empty());
    EXPECT_EQ(error, c.error);
    // The launcher refuses these as it reads them too.
    error.clear();
    EXPECT_EQ(CheckLaunchDataKeys(c.records, &error,
                                  RecordCheck::kAsTheLauncherReads),
              c.error.empty());
    EXPECT_EQ(error, c.error);
  }
  // As the launcher reads them: keys it does not read and flags other than
  // 1 pass; a bad kind does not.
  std::string error;
  EXPECT_TRUE(CheckLaunchDataKeys(
      with(python, {"python_bin_path=python", "colour=red", "classpath=/x",
                    "use_zip_file=yes"}),
      &error, RecordCheck::kAsTheLauncherReads))
      << error;
  EXPECT_FALSE(CheckLaunchDataKeys({"binary_type=Python\r\nworkspace_name=ws"},
                                   &error, RecordCheck::kAsTheLauncherReads));
  EXPECT_EQ(error,
            "binary_type=Python\\x0d\\x0aworkspace_name=ws: the value must "
            "be one of Python, Bash, Java");
}

TEST(NearestKnownKeyTest, SuggestsOnlyPlausibleMisspellings) {
  // An empty `nearest` means no suggestion. Wrong case, a missing letter and two swapped letters
  // still find the key, and a correct key finds itself. "jar_bin" is 7 edits away from the 13
  // characters of "java_bin_path", more than half, and gets none.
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
      // Past runs of ASCII that are read eight bytes at a time.
      {"ascii_runs", std::string(23, 'a') + "\xc3\xa9" + std::string(9, 'b'),
       true},
      {"bad_after_ascii_runs", std::string(17, 'a') + "\x80", false},
      {"bad_inside_a_word", "abc\xff" "defgh" + std::string(8, 'i'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trune_util::IsWellFormedUtf8(c.text), c.valid) << c.name;
  }
}

// A new temporary directory, removed with its contents afterwards.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    // The counter is shared by all objects, so two directories made at the same clock reading
    // still differ; the clock separates one run from the next.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("kelvo-tool-test-" +
             std::to_string(
                 std::chrono::steady_clock::now().time_since_epoch().count()) +
             "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~ScopedTempDir() {
    // The overload with an error code reports failure without throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // The listing order is unspecified and is not sorted here, which is enough for the tests below
    // because each expects a single name.
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

// Temporary names: the output's name and 11 characters, 6 of them random,
// so that neither a process id coming round again nor a leftover file
// makes every run collide.
TEST(TemporaryNameBesideTest, ShortAndRandom) {
  const std::filesystem::path out = std::filesystem::path("dir") / "out.exe";
  std::set<std::string> names;
  for (int i = 0; i < 200; ++i) {
    const std::string name = TemporaryNameBeside(out).filename().string();
    ASSERT_EQ(name.size(), std::string("out.exe").size() + 11) << name;
    EXPECT_EQ(name.rfind("out.exe.", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
    EXPECT_EQ(name.substr(8, 6).find_first_not_of(
                  "0123456789abcdefghijklmnopqrstuvwxyz"),
              std::string::npos)
        << name;
    names.insert(name);
  }
  EXPECT_GT(names.size(), 195u);
  EXPECT_EQ(TemporaryNameBeside(out).parent_path(), out.parent_path());
}

TEST(WriteFileReplacingTest, ReplacesAWholeFileAndLeavesNothingElse) {
  ScopedTempDir dir;
  const std::filesystem::path file = dir.path() / "out.exe";
  std::string error, read;
  // The first text is the longer one, so bytes left over from it would show up after "second" if
  // the file were overwritten without being cut.
  ASSERT_TRUE(WriteFileReplacing(file, "a longer first version", &error))
      << error;
  ASSERT_TRUE(WriteFileReplacing(file, "second", &error)) << error;
  ASSERT_TRUE(ReadWholeFile(file, &read, &error)) << error;
  EXPECT_EQ(read, "second");
  // A leftover temporary file would appear as a second name.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.exe"});
}

TEST(WriteFileReplacingTest, AFailureKeepsTheOldFileAndGivesTheReason) {
  ScopedTempDir dir;
  std::string error;
  // Into a folder that does not exist: nothing can be created.
  EXPECT_FALSE(WriteFileReplacing(dir.path() / "no" / "out.exe", "x", &error));
  // rfind with position 0 matches only at the start, so this checks a prefix. The system's own
  // wording follows it and differs between platforms.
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
  // The one name shows that the temporary file was removed after the failed rename, and that the
  // earlier attempt did not create the folder "no".
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"folder.exe"});
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder.exe"));

  std::string read;
  // Reading reports a missing file in the same form: the action, the path, then the reason.
  EXPECT_FALSE(ReadWholeFile(dir.path() / "none", &read, &error));
  EXPECT_EQ(
      error.rfind("cannot open " + DescribePath(dir.path() / "none") + ": ", 0),
      0u)
      << error;
}

}  // namespace
}  // namespace tools
}  // namespace kelvo
