// The launcher base: the common launch-data keys, where the runfiles manifest
// is looked for, how it is read, and Rlocation in manifest and directory
// mode, asked only for the paths that were named before the read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/util/file_system.h"
#include "launcher/util/path_strings.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/colliding_keys.h"
#include "test/support/launcher_fixture.h"
#include "test/support/manifest_bytes.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

using launcher::ManifestEntries;
using launcher::ManifestSummary;

std::wstring AbsoluteOf(const std::wstring& path) {
  return launcher::ToAbsoluteWindowsPathOrExit(path.c_str());
}

// ---- Parsing the manifest's bytes ----

struct ParseCase {
  const char* name;
  std::string bytes;
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  bool ok;
  std::wstring bad_line;
};

// Each case is read with the keys it should give wanted, and one more that
// no line holds, through the reader's own buffer and through one of a byte:
// a buffer may end anywhere, within a line ending, a character or a byte
// order mark.
void ExpectParse(const ParseCase& c) {
  SCOPED_TRACE(c.name);
  std::vector<std::wstring> wanted = {L"ws/absent"};
  for (const auto& entry : c.entries) wanted.push_back(entry.first);
  for (const size_t buffer_size : {launcher::kManifestBufferSize, size_t{1}}) {
    SCOPED_TRACE(buffer_size == 1 ? "a byte at a time" : "whole");
    const ManifestRead read =
        ReadManifestBytes(c.bytes, wanted, buffer_size, buffer_size);
    EXPECT_EQ(read.ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(read.bad_line, c.bad_line);
    }
    EXPECT_EQ(read.entries, Entries(c.entries.begin(), c.entries.end()));
    EXPECT_EQ(read.lines, ReferenceManifest(c.bytes).lines);
  }
}

TEST(LoadManifestTest, SplitsLinesAndReportsTheBadOne) {
  const ParseCase cases[] = {
      {"lf", "ws/bin/tool C:\\out\\bin\\tool.exe\n",
       {{L"ws/bin/tool", L"C:\\out\\bin\\tool.exe"}}, true, L""},
      {"crlf drops the cr", "a x\r\nb y\r\n", {{L"a", L"x"}, {L"b", L"y"}},
       true, L""},
      {"only one cr before lf", "a x\r\r\n", {{L"a", L"x\r"}}, true, L""},
      {"lone cr stays", "a x\ry\n", {{L"a", L"x\ry"}}, true, L""},
      {"last line without lf", "a x\nb y", {{L"a", L"x"}, {L"b", L"y"}}, true,
       L""},
      {"split at the first space", "ws/data/my file C:\\x\n",
       {{L"ws/data/my", L"file C:\\x"}}, true, L""},
      {"empty real path", "ws/empty \n", {{L"ws/empty", L""}}, true, L""},
      {"first line wins", "a 1\na 2\n", {{L"a", L"1"}}, true, L""},
      // Keys compare as their UTF-16 text: different invalid bytes that
      // convert alike are one key, and so is U+FFFD written out.
      {"invalid bytes that convert alike",
       "ws/\xff 1\nws/\xfe 2\nws/\xef\xbf\xbd 3\n", {{L"ws/\ufffd", L"1"}},
       true, L""},
      {"non-ascii", "ws/\xc3\xbcn\xc3\xaf \xe6\x97\xa5\xe6\x9c\xac x\n",
       {{L"ws/\u00fcn\u00ef", L"\u65e5\u672c x"}}, true, L""},
      {"nul ends the line's text", std::string("a b\0c\nd e\n", 10),
       {{L"a", L"b"}, {L"d", L"e"}}, true, L""},
      {"empty file", "", {}, true, L""},
      // An empty line has nothing to echo: its number stands there.
      {"blank line in the middle", "a x\n\nb y\n", {{L"a", L"x"}}, false,
       L"2 (an empty line)"},
      {"blank line at the end", "a x\n\n", {{L"a", L"x"}}, false,
       L"2 (an empty line)"},
      {"blank crlf line", "a x\r\n\r\n", {{L"a", L"x"}}, false,
       L"2 (an empty line)"},
      {"only a line feed", "\n", {}, false, L"1 (an empty line)"},
      // A carriage return alone ends no line, and a bad line says so.
      {"lines ending in cr alone", "a x\rb y\r", {{L"a", L"x\rb y\r"}}, true,
       L""},
      {"cr-only lines without a space", "a\rb\r", {}, false,
       L"a\\x0db\\x0d (a carriage return without a line feed ends no "
       L"line)"},
      {"no space", "a x\nnospace\nb y\n", {{L"a", L"x"}}, false, L"nospace"},
      // A bad line is shown with control characters and bytes that are
      // not UTF-8 escaped, its NUL and what follows it included.
      {"a tab is no space", "a\tx\n", {}, false, L"a\\x09x"},
      {"space only after a nul", std::string("ab\0 c\n", 6), {}, false,
       L"ab\\x00 c"},
      {"escape sequence and bad bytes", "\x1b[2J\xff\xfe\n", {}, false,
       L"\\x1b[2J\\xff\\xfe"},
      // A byte order mark that an editor wrote first is skipped; anywhere
      // else it is part of the path.
      {"byte order mark", "\xef\xbb\xbfws/a x\n\xef\xbb\xbfws/b y\n",
       {{L"ws/a", L"x"}, {L"\ufeffws/b", L"y"}}, true, L""},
      {"byte order mark alone", "\xef\xbb\xbf", {}, true, L""},
  };
  for (const ParseCase& c : cases) ExpectParse(c);
}

// A line that begins with a space holds an escaped logical path and real
// path, apart at the next space.
TEST(LoadManifestTest, EscapedLines) {
  const ParseCase cases[] = {
      {"every escape in both halves", " ws/a\\sb\\nc\\bd C:\\be\\nf g\n",
       {{L"ws/a b\nc\\d", L"C:\\e\nf g"}}, true, L""},
      {"real path with spaces", " ws/my\\sdata.txt C:\\bout\\bmy data.txt",
       {{L"ws/my data.txt", L"C:\\out\\my data.txt"}}, true, L""},
      {"empty real path, crlf", " ws/a\\sb \r\n", {{L"ws/a b", L""}}, true,
       L""},
      {"empty logical path", "  C:\\bx\n", {{L"", L"C:\\x"}}, true, L""},
      {"non-ascii and invalid bytes",
       " ws/\xc3\xbc\\s\xff \xe6\x97\xa5\\bz\n",
       {{L"ws/\u00fc \ufffd", L"\u65e5\\z"}}, true, L""},
      {"escaped line first", " ws/k first\nws/k second\n",
       {{L"ws/k", L"first"}}, true, L""},
      {"ordinary line first", "ws/k first\n ws/k second\n",
       {{L"ws/k", L"first"}}, true, L""},
      {"unknown escape", "a x\n ws/a\\q b\nc y\n", {{L"a", L"x"}}, false,
       L" ws/a\\q b"},
      {"space escape in the real path", " ws/a C:\\sx\n", {}, false,
       L" ws/a C:\\sx"},
      {"backslash ending the logical path", " ws/a\\ b\n", {}, false,
       L" ws/a\\ b"},
      {"backslash ending the real path", " ws/a b\\\r\n", {}, false,
       L" ws/a b\\"},
      {"no second space", " ws/a\n", {}, false, L" ws/a"},
      {"only a space", " \n", {}, false, L" "},
  };
  for (const ParseCase& c : cases) ExpectParse(c);
}

// Each line converts exactly as the library's CstringToWstring converts it,
// invalid and unusual UTF-8 included, whether it is the file's last line or
// another follows it: Wine's decoder treats a sequence cut short by the end
// of its input unlike one cut short by a line end or a NUL.
TEST(LoadManifestTest, ConvertsLikeCstringToWstring) {
  const std::string halves[] = {
      "plain",
      "\xff\xfe",                 // bytes that never occur in UTF-8
      "\xc3",                     // a sequence cut short by the line end
      "\xe6\x97",                 // the same, three bytes long
      "\xf0\x9f",                 // the same, four bytes long
      "\xf4\x90\x80",             // cut short, and above U+10FFFF
      "\xc0\xaf",                 // an overlong form of '/'
      "\xed\xa0\x80",             // an encoded surrogate
      "\xf0\x9f\x98\x80",         // outside the BMP: two UTF-16 units
      "\xf4\x90\x80\x80",         // above U+10FFFF
      "a\xe6\x97\xa5\xff" "b",    // valid and invalid mixed
  };
  for (const std::string& key : halves) {
    for (const std::string& value : halves) {
      for (const std::string end : {"", "\n", "\r\n"}) {
        const std::string line = key + " " + value;
        const std::string bytes = end.empty() ? line : line + end + "z y" + end;
        SCOPED_TRACE(::testing::PrintToString(bytes));
        const std::wstring wide = trune_util::CstringToWstring(line);
        const size_t space = wide.find(L' ');
        ASSERT_NE(space, std::wstring::npos);
        Entries expected = {{wide.substr(0, space), wide.substr(space + 1)}};
        if (!end.empty()) expected.emplace(L"z", L"y");
        const ManifestRead read =
            ReadManifestBytes(bytes, {wide.substr(0, space), L"z"});
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.entries, expected);
      }
    }
  }
}

// ---- The edges of a stream ----

// Appends lines that bring `bytes` to `size` bytes.
void PadTo(std::string* bytes, size_t size) {
  for (;;) {
    const std::string key = "ws/pad" + std::to_string(bytes->size()) + " ";
    const size_t room = size - bytes->size() - key.size() - 1;
    bytes->append(key).append(room < 100 ? room : 40, 'p').append("\n");
    if (room < 100) return;
  }
}

// Each file is read through buffers of every size from one byte up, in
// reads of any size, every key of the whole-file read wanted: the same
// entries, the same line count and the same first error as reading the
// whole file at once. The file's size taken at the start is all that is
// read, whether the file has grown since or ends sooner.
TEST(ReadManifestTest, StreamGivesWhatTheWholeFileGives) {
  std::string plain;
  PadTo(&plain, 5000);
  plain += "ws/a b\nws/c d";
  std::string crlf;
  for (int i = 0; i < 300; ++i) {
    crlf += "ws/crlf" + std::to_string(i) + " C:\\r\\" + std::to_string(i) +
            "\r\n";
  }
  const std::string byte_order_mark = "\xef\xbb\xbf" + plain;
  std::string escaped = plain;
  escaped += "\n ws/e\\sx C:\\by z\r\n  C:\\bempty\n ws/\xc3\xbc\\s\xff \\b\n";
  std::string duplicates = "ws/dup first\n" + plain + "\nws/dup second\r\n";
  std::string empty_line_near_the_end = plain + "\nws/x y\n\nws/after z\n";
  std::string bad_line_near_the_end = plain + "\n" + "ws/\x1b[2J\n";
  std::string three_megabytes = "ws/s t\nws/long " +
                                std::string(3 << 20, 'z') +
                                "\r\nws/after c\n";
  std::string short_keys = "a b\nc d\n e\\sf g\nhi j\n" + plain;
  std::string nul_and_utf8 = plain + "\nws/nul a\0b\nws/\xe6\x97\xa5 \xff\n";
  nul_and_utf8 += "ws/\xef\xbf\xbd 2\nws/cut \xe6\x97";
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"plain, no line feed at the end", plain},
      {"cr lf", crlf},
      {"a byte order mark", byte_order_mark},
      {"escaped lines", escaped},
      {"duplicates near the end", duplicates},
      {"an empty line near the end", empty_line_near_the_end},
      {"a bad line near the end", bad_line_near_the_end},
      {"a 3 MB line", three_megabytes},
      {"keys shorter than a word", short_keys},
      {"a nul, utf-8 and bytes that are not", nul_and_utf8},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const ManifestRead whole = ReferenceManifest(file.bytes);
    std::vector<std::wstring> wanted = KeysOf(whole.entries);
    wanted.push_back(L"ws/absent");
    for (const size_t buffer_size :
         {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{16}, size_t{17},
          size_t{4096}, launcher::kManifestBufferSize}) {
      for (const size_t max_read : {SIZE_MAX, size_t{5}}) {
        SCOPED_TRACE(::testing::Message() << "a buffer of " << buffer_size
                                          << ", reads of " << max_read);
        const ManifestRead read =
            ReadManifestBytes(file.bytes, wanted, buffer_size, max_read);
        EXPECT_EQ(read.ok, whole.ok);
        EXPECT_EQ(read.bad_line, whole.bad_line);
        EXPECT_EQ(read.lines, whole.lines);
        EXPECT_EQ(read.lone_carriage_return, whole.lone_carriage_return);
        EXPECT_TRUE(read.entries == whole.entries);
      }
    }
    // Grown since its size was taken, the bytes after it are not read;
    // shrunk below it, the text ends where the bytes do.
    const size_t half = file.bytes.size() / 2;
    const ManifestRead prefix = ReferenceManifest(file.bytes.substr(0, half));
    const std::vector<std::wstring> prefix_wanted = KeysOf(prefix.entries);
    for (const bool grown : {true, false}) {
      SCOPED_TRACE(grown ? "grown" : "shrunk");
      ManifestBytesInMemory source(file.bytes.data(),
                                   grown ? file.bytes.size() : half, 5);
      ManifestEntries entries;
      entries.Want(prefix_wanted);
      ManifestSummary summary;
      std::wstring bad_line;
      const launcher::ManifestLoadResult result = launcher::ReadManifest(
          &source, grown ? half : file.bytes.size(), 64, &entries, &summary,
          &bad_line);
      EXPECT_EQ(result == launcher::ManifestLoadResult::kLoaded, prefix.ok);
      EXPECT_EQ(bad_line, prefix.bad_line);
      EXPECT_EQ(summary.lines, prefix.lines);
      EXPECT_EQ(entries.kept(), prefix.entries.size());
    }
  }
}

TEST(LoadManifestFileTest, BadLineInALaterBufferEndsTheRun) {
  constexpr wchar_t kManifestVar[] = L"KELVO_TEST_MANIFEST";
  if (IsTestChild()) {
    ManifestEntries entries;
    ManifestSummary summary;
    const std::wstring path = _wgetenv(kManifestVar);
    launcher::LoadManifestFile(path, AbsoluteOf(path), &entries, &summary);
    return;
  }
  std::string bytes;
  PadTo(&bytes, launcher::kManifestBufferSize + 100);
  bytes += "ws/ok x\r\nno_space\r\nws/b y\r\n";
  TempDir temp;
  ProcessOptions options;
  options.set_env[kManifestVar] = temp.Sub(L"MANIFEST");
  ASSERT_TRUE(WriteFileBytes(options.set_env[kManifestVar], bytes));
  ProcessResult result = RunThisTestAsChild(options);
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.stderr_bytes,
            LauncherErrorBytes(L"Wrong MANIFEST format at line: no_space"));
}

TEST(LoadManifestFileTest, KeysThatCollideUnderTheUnseededHashAreFound) {
  // 20,000 keys on one slot and tag of the unseeded hash (seed 0): a table
  // that held them all under it would probe through all the keys before
  // each.
  constexpr int kSlotBits = 20;
  const std::vector<std::string> keys = CollidingKeys(20000, kSlotBits);
  ASSERT_EQ(keys.size(), 20000u);
  std::string bytes;
  std::vector<std::wstring> wide_keys;
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint64_t unseeded = launcher::ManifestKeyHash(keys[i], 0);
    ASSERT_EQ(unseeded & ((1u << kSlotBits) - 1), 0u) << keys[i];
    ASSERT_EQ(unseeded >> 56, 0x80u) << keys[i];
    bytes += keys[i] + " C:\\real\\" + std::to_string(i) + "\n";
    wide_keys.push_back(FromUtf8(keys[i]));
  }
  TempDir temp;
  const std::wstring path = temp.Sub(L"MANIFEST");
  ASSERT_TRUE(WriteFileBytes(path, bytes));

  // A launch wants a few paths: the flood's lines probe a small table.
  {
    ManifestEntries entries;
    entries.Want({wide_keys[19999], L"flood/absent"});
    ManifestSummary summary;
    launcher::LoadManifestFile(path, AbsoluteOf(path), &entries, &summary);
    EXPECT_EQ(summary.lines, keys.size());
    std::wstring value;
    ASSERT_TRUE(entries.Find(wide_keys[19999], &value));
    EXPECT_EQ(value, L"C:\\real\\19999");
    EXPECT_FALSE(entries.Find(L"flood/absent", &value));
    EXPECT_EQ(entries.seed(), 0u);
  }
  // Every key wanted: so many are seeded, each table anew.
  ManifestEntries entries;
  wide_keys.push_back(L"flood/absent");
  entries.Want(wide_keys);
  ManifestSummary summary;
  launcher::LoadManifestFile(path, AbsoluteOf(path), &entries, &summary);
  ASSERT_EQ(entries.kept(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    std::wstring value;
    ASSERT_TRUE(entries.Find(wide_keys[i], &value)) << keys[i];
    ASSERT_EQ(value, L"C:\\real\\" + std::to_wstring(i));
  }
  std::wstring absent;
  EXPECT_FALSE(entries.Find(L"flood/absent", &absent));
  ManifestEntries other;
  other.Want(wide_keys);
  EXPECT_NE(entries.seed(), 0u);
  EXPECT_NE(other.seed(), entries.seed());
}

// ---- Rlocation, in process ----

class ProbeLauncher : public launcher::BinaryLauncherBase {
 public:
  // Takes argv[0] as the path of its file, as the entry does for an argv[0]
  // that names one (these need not exist: only the derived paths count).
  ProbeLauncher(const launcher::LaunchInfo& info, int argc, wchar_t* argv[],
                const std::vector<launcher::RunfilesPath>& wanted = {})
      : BinaryLauncherBase(info, launcher::EnsureExeSuffix(argv[0]), argc,
                           argv, wanted) {}
  using BinaryLauncherBase::GetRunfiles;
  bool BuildCommand(launcher::ChildCommand*) override { return false; }
};

const launcher::LaunchInfo kProbeInfo = {
    {"workspace_name", L"ws"}, {"symlink_runfiles_enabled", L"0"}};

struct RlocationCase {
  const char* name;
  std::wstring path;
  bool has_workspace_name;
  std::wstring expected;
};

// The paths of the cases, as a kind would name them before the read.
template <size_t n>
std::vector<launcher::RunfilesPath> WantedOf(const RlocationCase (&cases)[n]) {
  std::vector<launcher::RunfilesPath> wanted;
  for (const RlocationCase& c : cases) {
    wanted.push_back({c.path, c.has_workspace_name});
  }
  return wanted;
}

class RlocationTest : public ::testing::Test {
 protected:
  // The runfiles variables as this test wants them, whatever ctest passed.
  ScopedVariable manifest_variable_{L"RUNFILES_MANIFEST_FILE", nullptr};
  ScopedVariable dir_variable_{L"RUNFILES_DIR", nullptr};
  TempDir temp_;
};

TEST_F(RlocationTest, ManifestMode) {
  const std::wstring manifest = temp_.Sub(L"MANIFEST");
  ASSERT_TRUE(WriteFileBytes(manifest,
                             "ws/bin/tool C:\\ws\\tool.exe\n"
                             "bin/tool C:\\bare\\tool.exe\n"
                             "other/lib/x C:\\other\\x\n"
                             "ws/..\\x C:\\dotdot\\x\n"));
  ScopedVariable variable(L"RUNFILES_MANIFEST_FILE", manifest.c_str());
  const RlocationCase cases[] = {
      {"workspace put in front", L"bin/tool", false, L"C:\\ws\\tool.exe"},
      {"path with workspace", L"bin/tool", true, L"C:\\bare\\tool.exe"},
      {"parent step drops the workspace", L"../other/lib/x", false,
       L"C:\\other\\x"},
      {"parent step with the flag", L"../other/lib/x", true, L"C:\\other\\x"},
      {"parent step with a backslash is a plain path", L"..\\x", false,
       L"C:\\dotdot\\x"},
      {"absolute path is not looked up", L"C:\\abs\\x", false, L"C:\\abs\\x"},
  };
  std::wstring argv0 = temp_.Sub(L"bin\\t.exe");
  wchar_t* argv[] = {&argv0[0], nullptr};
  ProbeLauncher probe(kProbeInfo, 1, argv, WantedOf(cases));
  for (const RlocationCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe.GetRunfiles().Rlocation(c.path, c.has_workspace_name),
              c.expected);
  }
}

TEST_F(RlocationTest, DirectoryMode) {
  // An empty manifest leaves the launcher in directory mode.
  MakeDirs(temp_.Sub(L"bin"));
  ASSERT_TRUE(WriteFileBytes(temp_.Sub(L"bin\\t.exe.runfiles_manifest"), ""));
  const std::wstring runfiles = AsciiLower(temp_.Sub(L"bin\\t.exe.runfiles"));

  const RlocationCase cases[] = {
      {"workspace put in front", L"bin/tool", false,
       runfiles + L"/ws/bin/tool"},
      {"path with workspace", L"bin/tool", true, runfiles + L"/bin/tool"},
      {"parent step", L"../other/x", false, runfiles + L"/other/x"},
      {"absolute path unchanged", L"C:\\Abs\\X", false, L"C:\\Abs\\X"},
  };
  std::wstring argv0 = temp_.Sub(L"bin\\t");
  wchar_t* argv[] = {&argv0[0], nullptr};
  ProbeLauncher probe(kProbeInfo, 1, argv, WantedOf(cases));
  for (const RlocationCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe.GetRunfiles().Rlocation(c.path, c.has_workspace_name),
              c.expected);
  }
}

TEST_F(RlocationTest, ManifestMissEndsTheRun) {
  // The fixture clears the runfiles variables, in the child too.
  constexpr wchar_t kManifestVar[] = L"KELVO_TEST_MANIFEST";
  if (IsTestChild()) {
    ScopedVariable manifest(L"RUNFILES_MANIFEST_FILE", _wgetenv(kManifestVar));
    std::wstring argv0 = L"t.exe";
    wchar_t* argv[] = {&argv0[0], nullptr};
    ProbeLauncher probe(kProbeInfo, 1, argv, {{L"bin/missing", false}});
    probe.GetRunfiles().Rlocation(L"bin/missing");
    return;
  }
  const std::wstring manifest = temp_.Sub(L"MANIFEST");
  ASSERT_TRUE(WriteFileBytes(manifest, "ws/bin/tool C:\\tool.exe\n"));
  ProcessOptions options;
  options.set_env[kManifestVar] = manifest;
  ProcessResult result = RunThisTestAsChild(options);
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.stderr_bytes,
            LauncherErrorBytes(L"Rlocation failed on ws/bin/missing, path "
                               L"doesn't exist in MANIFEST file " +
                               WithForwardSlashes(manifest) +
                               L" (from the inherited "
                               L"RUNFILES_MANIFEST_FILE)"));
}

// Only the entries of the paths named before the read are kept, so a lookup
// of another path could miss where the manifest has it: a fault of the
// launcher's own, reported as such in both modes, never as a missing entry.
TEST_F(RlocationTest, LookupOfAPathNotNamedIsAnInternalError) {
  constexpr wchar_t kManifestVar[] = L"KELVO_TEST_MANIFEST";
  if (IsTestChild()) {
    const wchar_t* manifest = _wgetenv(kManifestVar);
    ScopedVariable variable(
        L"RUNFILES_MANIFEST_FILE",
        manifest != nullptr && *manifest != L'\0' ? manifest : nullptr);
    std::wstring argv0 = temp_.Sub(L"t.exe");
    wchar_t* argv[] = {&argv0[0], nullptr};
    ProbeLauncher probe(kProbeInfo, 1, argv,
                        {{L"bin/tool", false}, {L"ws/named", true}});
    probe.GetRunfiles().Rlocation(L"bin/tool");
    probe.GetRunfiles().Rlocation(L"named", true);
    return;
  }
  const std::wstring manifest = temp_.Sub(L"MANIFEST");
  ASSERT_TRUE(WriteFileBytes(manifest, "ws/bin/tool C:\\tool.exe\n"
                                       "ws/named C:\\named.exe\n"
                                       "named C:\\bare.exe\n"));
  for (const bool manifest_mode : {true, false}) {
    SCOPED_TRACE(manifest_mode ? "manifest mode" : "directory mode");
    ProcessOptions options;
    // Empty: no manifest, directory mode.
    options.set_env[kManifestVar] = manifest_mode ? manifest : L"";
    ProcessResult result = RunThisTestAsChild(options);
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.stderr_bytes,
              LauncherErrorBytes(L"Internal error: Rlocation of named, which "
                                 L"the launcher kind did not name before the "
                                 L"manifest was read"));
  }
}

TEST_F(RlocationTest, LauncherRunfilesDirKeepsThePathAsGiven) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"bin/t", L"bin\\t.exe.runfiles"},
      {L"C:/x/T.EXE", L"C:\\x\\T.EXE.runfiles"},
  };
  for (const auto& c : cases) {
    std::wstring argv0 = c.first;
    wchar_t* argv[] = {&argv0[0], nullptr};
    ProbeLauncher probe(kProbeInfo, 1, argv);
    EXPECT_EQ(probe.GetRunfiles().DirectoryBesideLauncher(), c.second)
        << ToUtf8(c.first);
  }
}

// ---- Through launcher copies ----

// A Python launcher copy at bin\t.exe whose interpreter is a recorder.
class RunfilesTest : public LauncherFixture {
 protected:
  void SetUp() override {
    launcher_ = temp().Sub(L"bin\\t.exe");
    MakeDirs(temp().Sub(L"bin"));
    python_ = temp().Sub(L"py dir\\python.exe");
    PlaceRecorder(python_);
    data_ = RecordingPythonData(python_);
  }

  ProcessResult RunCopy(const ProcessOptions& options = ProcessOptions()) {
    MakeCopy(launcher_, data_);
    return Run(launcher_, {}, options);
  }

  // The tree's path in place of each "%T%".
  std::wstring Expand(std::wstring text) const {
    for (size_t at; (at = text.find(L"%T%")) != std::wstring::npos;) {
      text.replace(at, 3, temp().path());
    }
    return text;
  }

  std::wstring launcher_;
  std::wstring python_;
  LaunchData data_;
};

TEST_F(RunfilesTest, MissingCommonKeyEndsTheRunBeforeTheManifestLoads) {
  // A malformed manifest would end the run too, but it is loaded last.
  ASSERT_TRUE(WriteFileBytes(temp().Sub(L"bin\\t.exe.runfiles_manifest"),
                             "malformed\n"));
  for (const char* key : {"workspace_name", "symlink_runfiles_enabled"}) {
    SCOPED_TRACE(key);
    LaunchData data = data_;
    data.erase(key);
    MakeCopy(launcher_, data);
    ProcessResult result = Run(launcher_, {});
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.stderr_bytes,
              LauncherErrorBytes(L"Cannot find key \"" + FromUtf8(key) +
                                 L"\" from launch data.\n"));
    EXPECT_TRUE(Runs().empty());
  }
}

struct SearchCase {
  const char* name;
  // Files made in the tree; one ending in "\" is a folder.
  std::vector<std::wstring> files;
  std::vector<std::pair<std::wstring, std::wstring>> env;
  bool start_without_exe;
  // Manifest mode: the manifest's path as the child gets it (slashes made
  // forward by the test). Directory mode: empty, and the runfiles directory.
  std::wstring manifest;
  std::wstring runfiles_dir;
};

TEST_F(RunfilesTest, ManifestSearchOrder) {
  const SearchCase cases[] = {
      {"RUNFILES_MANIFEST_FILE wins over RUNFILES_DIR",
       {L"env\\m.txt", L"rd\\MANIFEST", L"bin\\t.exe.runfiles\\MANIFEST"},
       {{L"RUNFILES_MANIFEST_FILE", L"%T%\\env\\m.txt"},
        {L"RUNFILES_DIR", L"%T%\\rd"}},
       false, L"%T%\\env\\m.txt", L""},
      {"missing RUNFILES_MANIFEST_FILE falls through to RUNFILES_DIR",
       {L"rd\\MANIFEST", L"bin\\t.exe.runfiles\\MANIFEST"},
       {{L"RUNFILES_MANIFEST_FILE", L"%T%\\env\\missing.txt"},
        {L"RUNFILES_DIR", L"%T%\\rd"}},
       false, L"%T%\\rd\\MANIFEST", L""},
      {"RUNFILES_DIR without MANIFEST falls through to the launcher's",
       {L"rd\\", L"bin\\t.exe.runfiles\\MANIFEST"},
       {{L"RUNFILES_DIR", L"%T%\\rd"}},
       false, L"%T%\\bin\\t.exe.runfiles\\MANIFEST", L""},
      {"runfiles MANIFEST before runfiles_manifest",
       {L"bin\\t.exe.runfiles\\MANIFEST", L"bin\\t.exe.runfiles_manifest"},
       {}, false, L"%T%\\bin\\t.exe.runfiles\\MANIFEST", L""},
      {"runfiles_manifest beside the launcher",
       {L"bin\\t.exe.runfiles_manifest"},
       {}, false, L"%T%\\bin\\t.exe.runfiles_manifest", L""},
      {"a folder named MANIFEST is skipped",
       {L"bin\\t.exe.runfiles\\MANIFEST\\", L"bin\\t.exe.runfiles_manifest"},
       {}, false, L"%T%\\bin\\t.exe.runfiles_manifest", L""},
      {"started without .exe", {L"bin\\t.exe.runfiles_manifest"},
       {}, true, L"%T%\\bin\\t.exe.runfiles_manifest", L""},
      {"no manifest: directory mode", {}, {}, false, L"",
       L"%T%\\bin\\t.exe.runfiles"},
      {"RUNFILES_DIR names the directory", {},
       {{L"RUNFILES_DIR", L"%T%/RD//Dir/"}}, false, L"", L"%T%\\rd\\dir"},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const wchar_t* dir : {L"bin", L"env", L"rd"}) {
      RemoveTree(temp().Sub(dir));
    }
    DeleteFileW(RecordFile().c_str());
    for (const std::wstring& file : c.files) {
      if (file.back() == L'\\') {
        MakeDirs(temp().Sub(file.substr(0, file.size() - 1)));
      } else {
        const std::wstring path = temp().Sub(file);
        MakeDirs(path.substr(0, path.find_last_of(L'\\')));
        ASSERT_TRUE(WriteFileBytes(path, "ws/x C:\\x\n"));
      }
    }
    ProcessOptions options;
    for (const auto& kv : c.env) options.set_env[kv.first] = Expand(kv.second);
    MakeCopy(launcher_, data_);
    ProcessResult result =
        Run(c.start_without_exe ? temp().Sub(L"bin\\t") : launcher_, {},
            options);
    ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
    EXPECT_EQ(result.stderr_bytes, "");
    std::vector<RecordedRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    std::map<std::wstring, std::wstring> expected;
    if (!c.manifest.empty()) {
      expected[L"RUNFILES_MANIFEST_ONLY"] = L"1";
      expected[L"RUNFILES_MANIFEST_FILE"] =
          WithForwardSlashes(Expand(c.manifest));
      if (options.set_env.count(L"RUNFILES_DIR")) {
        expected[L"RUNFILES_DIR"] = options.set_env[L"RUNFILES_DIR"];
      }
    } else {
      expected[L"RUNFILES_DIR"] = AsciiLower(Expand(c.runfiles_dir));
    }
    runs[0].env.erase(L"PATH");
    runs[0].env.erase(L"TEST_TMPDIR");
    EXPECT_EQ(runs[0].env, expected);
  }
}

TEST_F(RunfilesTest, RelativeStartGivesAnAbsoluteRunfilesDir) {
  MakeCopy(launcher_, data_);
  ScopedCurrentDirectory cwd(temp().path());
  ASSERT_TRUE(cwd.changed());
  ProcessOptions options;
  options.current_dir = temp().path();
  ProcessResult result = RunRaw(L"bin\\t", options);
  ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  std::vector<RecordedRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].env[L"RUNFILES_DIR"],
            AsciiLower(temp().Sub(L"bin\\t.exe.runfiles")));
}

struct FailureCase {
  const char* name;
  std::string manifest;  // written beside the launcher unless empty
  std::vector<std::pair<std::wstring, std::wstring>> env;
  std::vector<std::wstring> messages;
};

TEST_F(RunfilesTest, UnusableRunfilesEndTheRun) {
  const FailureCase cases[] = {
      {"line without a space", "ws/a C:\\a\nnospace\n", {},
       {L"Wrong MANIFEST format at line: nospace"}},
      {"blank line at the end", "ws/a C:\\a\n\n", {},
       {L"Wrong MANIFEST format at line: 2 (an empty line)"}},
      {"blank crlf line", "ws/a C:\\a\r\n\r\nws/b C:\\b\r\n", {},
       {L"Wrong MANIFEST format at line: 2 (an empty line)"}},
      {"non-ascii line", "ws/\xc3\xbc\xe6\x97\xa5\n", {},
       {L"Wrong MANIFEST format at line: ws/\u00fc\u65e5"}},
      {"bad escape", "ws/a C:\\a\r\n ws/b\\q C:\\b\r\n", {},
       {L"Wrong MANIFEST format at line:  ws/b\\q C:\\b"}},
      // Echoed bytes reach the terminal escaped, never as a control
      // sequence.
      {"control sequence and bad bytes in a line",
       "ws/a C:\\a\n\x1b]0;title\x07\xff\n", {},
       {L"Wrong MANIFEST format at line: \\x1b]0;title\\x07\\xff"}},
      {"unix-style RUNFILES_DIR while looking for the manifest", "",
       {{L"RUNFILES_DIR", L"/tmp/r"}},
       {L"Couldn't convert /tmp/r/MANIFEST to absolute Windows path: "
        L"Unix-style paths are unsupported"}},
      {"unix-style RUNFILES_DIR as the runfiles directory", "ws/a C:\\a\n",
       {{L"RUNFILES_MANIFEST_FILE", L"%T%\\bin\\t.exe.runfiles_manifest"},
        {L"RUNFILES_DIR", L"/tmp/r"}},
       {L"Failed to normalize /tmp/r: Unix-style paths are unsupported",
        L"GetRunfilesDir Failed"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring manifest = temp().Sub(L"bin\\t.exe.runfiles_manifest");
    DeleteFileW(manifest.c_str());
    if (!c.manifest.empty()) {
      ASSERT_TRUE(WriteFileBytes(manifest, c.manifest));
    }
    ProcessOptions options;
    for (const auto& kv : c.env) options.set_env[kv.first] = Expand(kv.second);
    ProcessResult result = RunCopy(options);
    EXPECT_EQ(result.exit_code, 1u);
    std::string expected;
    for (const std::wstring& message : c.messages) {
      expected += LauncherErrorBytes(message);
    }
    EXPECT_EQ(result.stderr_bytes, expected);
    EXPECT_TRUE(Runs().empty());
  }
}

TEST_F(RunfilesTest, ManifestIsReadWhileOthersWriteIt) {
  const std::wstring manifest = temp().Sub(L"bin\\t.exe.runfiles_manifest");
  ASSERT_TRUE(WriteFileBytes(manifest, "ws/tools/python.exe " +
                                           ToUtf8(python_) + "\n"));
  data_["python_bin_path"] = L"ws/tools/python.exe";
  {
    trune_util::AutoHandle writer(CreateFileW(
        manifest.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer.IsValid());
    ProcessResult result = RunCopy();
    EXPECT_EQ(result.exit_code, 0u) << result.stderr_bytes;
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].program, python_);
  }
  {
    trune_util::AutoHandle exclusive(CreateFileW(
        manifest.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(exclusive.IsValid());
    ProcessResult result = RunCopy();
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.stderr_bytes,
              LauncherErrorBytes(L"Couldn't open MANIFEST file: " +
                                 WithForwardSlashes(manifest)));
  }
}

TEST_F(RunfilesTest, InterpreterFromTheManifest) {
  data_["python_bin_path"] = L"ws/tools/python.exe";
  const std::wstring manifest = temp().Sub(L"bin\\t.exe.runfiles_manifest");
  ASSERT_TRUE(WriteFileBytes(
      manifest, "ws/other C:\\other\r\nws/tools/python.exe " +
                    ToUtf8(python_) + "\r\n"));
  ProcessResult result = RunCopy();
  ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  std::vector<RecordedRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, python_);
  EXPECT_EQ(runs[0].command_line.substr(0, python_.size() + 3),
            Quoted(python_) + L" ");

  // A byte order mark before the first line is skipped: its entry is found.
  ASSERT_TRUE(WriteFileBytes(manifest, "\xef\xbb\xbfws/tools/python.exe " +
                                           ToUtf8(python_) + "\r\n"));
  DeleteFileW(RecordFile().c_str());
  result = RunCopy();
  ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0].program, python_);

  // A path that the manifest does not hold ends the run.
  ASSERT_TRUE(WriteFileBytes(manifest, "ws/other C:\\other\n"));
  DeleteFileW(RecordFile().c_str());
  result = RunCopy();
  EXPECT_EQ(result.exit_code, 1u);
  const std::wstring found_manifest =
      L" " + WithForwardSlashes(manifest) + L" (from the file beside the copy)";
  EXPECT_EQ(result.stderr_bytes,
            LauncherErrorBytes(L"Rlocation failed on ws/tools/python.exe, "
                               L"path doesn't exist in MANIFEST file" +
                               found_manifest));
  EXPECT_TRUE(Runs().empty());
  // Lines that end in a carriage return alone read as one line: the
  // message says so.
  ASSERT_TRUE(WriteFileBytes(
      manifest,
      "ws/other C:\\other\rws/tools/python.exe " + ToUtf8(python_) + "\r"));
  result = RunCopy();
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.stderr_bytes,
            LauncherErrorBytes(L"Rlocation failed on ws/tools/python.exe, "
                               L"path doesn't exist in MANIFEST file" +
                               found_manifest +
                               L"; in that file, a carriage return without "
                               L"a line feed ends no line"));
  EXPECT_TRUE(Runs().empty());
  ASSERT_TRUE(WriteFileBytes(manifest, "ws/other C:\\other\n"));
  // The launch data's path is echoed escaped.
  data_["python_bin_path"] = L"ws/\x1b[2J\x85py";
  result = RunCopy();
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.stderr_bytes,
            LauncherErrorBytes(L"Rlocation failed on ws/\\x1b[2J\\u0085py, "
                               L"path doesn't exist in MANIFEST file" +
                               found_manifest));
}

TEST_F(RunfilesTest, StartThroughADevicePrefixReadsTheManifestBeside) {
  // After the prefix the system takes every character literally: a slash is
  // no separator there (and slashes at the start would make a share), so
  // the manifest's path has backslashes only, for the launcher and for the
  // child, whichever of the two places beside the launcher holds it.
  data_["python_bin_path"] = L"ws/tools/python.exe";
  MakeCopy(launcher_, data_);
  for (const wchar_t* name :
       {L"bin\\t.exe.runfiles_manifest", L"bin\\t.exe.runfiles\\MANIFEST"}) {
    SCOPED_TRACE(ToUtf8(name));
    const std::wstring manifest = temp().Sub(name);
    MakeDirs(manifest.substr(0, manifest.find_last_of(L'\\')));
    ASSERT_TRUE(WriteFileBytes(
        manifest, "ws/tools/python.exe " + ToUtf8(python_) + "\n"));
    DeleteFileW(RecordFile().c_str());
    ProcessResult result = Run(L"\\\\?\\" + launcher_, {});
    ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
    std::vector<RecordedRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, python_);
    EXPECT_EQ(runs[0].env[L"RUNFILES_MANIFEST_FILE"], L"\\\\?\\" + manifest);
    DeleteFileW(manifest.c_str());
  }
}

TEST_F(RunfilesTest, OwnPathLosesTrailingDotsAsTheSystemDropsThem) {
  // "bin." names the folder "bin": the launcher's own path, and all that it
  // derives and hands on, is spelled as the system resolves it, as when the
  // launcher makes a path absolute.
  MakeCopy(launcher_, data_);
  for (const wchar_t* start : {L"bin.\\t.exe", L"bin.\\t"}) {
    SCOPED_TRACE(ToUtf8(start));
    DeleteFileW(RecordFile().c_str());
    ProcessResult result = Run(temp().Sub(start), {});
    ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
    std::vector<RecordedRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].env[L"RUNFILES_DIR"],
              AsciiLower(temp().Sub(L"bin\\t.exe.runfiles")));
    ASSERT_EQ(runs[0].argv.size(), 2u);
    EXPECT_EQ(runs[0].argv[1], temp().Sub(L"bin\\t"));
  }
}

TEST_F(RunfilesTest, InterpreterNamedByAnEscapedLine) {
  // The interpreter's path holds a space; its logical path does too, so only
  // the escaped line can name it.
  data_["python_bin_path"] = L"ws/my tools/python.exe";
  std::string real_path;
  for (char c : ToUtf8(python_)) {
    real_path += c == '\\' ? std::string("\\b") : std::string(1, c);
  }
  ASSERT_TRUE(WriteFileBytes(
      temp().Sub(L"bin\\t.exe.runfiles_manifest"),
      "ws/my C:\\wrong\r\n ws/my\\stools/python.exe " + real_path +
          "\r\n"));
  ProcessResult result = RunCopy();
  ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  std::vector<RecordedRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, python_);
}

TEST_F(RunfilesTest, InterpreterFromTheRunfilesDirectory) {
  data_["python_bin_path"] = L"ws/tools/python.exe";
  PlaceRecorder(temp().Sub(L"bin\\t.exe.runfiles\\ws\\tools\\python.exe"));
  const std::wstring expected =
      AsciiLower(temp().Sub(L"bin\\t.exe.runfiles")) + L"/ws/tools/python.exe";
  // Without a manifest, and with one that has no lines.
  for (bool empty_manifest : {false, true}) {
    SCOPED_TRACE(empty_manifest ? "empty manifest" : "no manifest");
    DeleteFileW(RecordFile().c_str());
    if (empty_manifest) {
      ASSERT_TRUE(
          WriteFileBytes(temp().Sub(L"bin\\t.exe.runfiles_manifest"), ""));
    }
    ProcessResult result = RunCopy();
    ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
    std::vector<RecordedRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].command_line.substr(0, expected.size() + 3),
              Quoted(expected) + L" ");
  }
}

TEST_F(RunfilesTest, MillionLineManifest) {
  constexpr int kLines = 1000000;
  std::string bytes;
  bytes.reserve(kLines * 48);
  for (int i = 0; i < kLines; ++i) {
    const std::string n = std::to_string(i);
    bytes += "ws/some/package/file_" + n + ".txt C:\\out\\package\\file_" + n +
             ".txt\r\n";
  }
  bytes += "ws/tools/python.exe " + ToUtf8(python_) + "\r\n";
  ASSERT_TRUE(
      WriteFileBytes(temp().Sub(L"bin\\t.exe.runfiles_manifest"), bytes));
  data_["python_bin_path"] = L"ws/tools/python.exe";
  const auto start = std::chrono::steady_clock::now();
  ProcessResult result = RunCopy();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(result.exit_code, 0u) << result.stderr_bytes;
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0].program, python_);
  RecordProperty(
      "launch_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(elapsed)
              .count()));
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
