// Hostile input through real launcher copies: broken launch data, odd
// argv[0], extreme runfiles variables, missing standard streams, broken
// manifests, huge argument lists and bad Java flags. Every row names the
// message and exit code it must give, and no row may crash or hang.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "launcher/util/message_format.h"
#include "test/support/spawn.h"
#include "test/support/launcher_fixture.h"
#include "test/support/test_support.h"
#include "launcher/launch_data_format.h"
#include "tools/make_launcher/launch_data_writer.h"

namespace kelvo {
namespace testing {
namespace {

using namespace std::string_literals;

constexpr uint32_t kTimeLimitMs = 20000;
// What the recorder, standing in for the interpreter, exits with.
constexpr uint32_t kProgramExitCode = 7;
constexpr size_t kMiB = 1 << 20;

std::string ErrorBytes(const std::vector<std::wstring>& messages) {
  std::string bytes;
  for (const std::wstring& message : messages) {
    bytes += LauncherErrorBytes(message);
  }
  return bytes;
}

// Compares long outputs without printing megabytes on a mismatch.
::testing::AssertionResult SameBytes(const std::string& actual,
                                     const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() &&
         actual[at] == expected[at]) {
    ++at;
  }
  const size_t from = at > 40 ? at - 40 : 0;
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size()
         << ", first difference at byte " << at << "\n  actual:   \""
         << actual.substr(from, 120) << "\"\n  expected: \""
         << expected.substr(from, 120) << "\"";
}

// Compares argument lists without printing thousands of them.
::testing::AssertionResult SameArguments(
    const std::vector<std::wstring>& actual,
    const std::vector<std::wstring>& expected) {
  size_t at = 0;
  while (at < actual.size() && at < expected.size() &&
         actual[at] == expected[at]) {
    ++at;
  }
  if (at == actual.size() && at == expected.size()) {
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << actual.size() << " arguments, expected " << expected.size()
          << "; first difference at " << at;
  if (at < actual.size()) {
    failure << "\n  actual:   \"" << ToUtf8(actual[at].substr(0, 200)) << "\" ("
            << actual[at].size() << " characters)";
  }
  if (at < expected.size()) {
    failure << "\n  expected: \"" << ToUtf8(expected[at].substr(0, 200))
            << "\" (" << expected[at].size() << " characters)";
  }
  return failure;
}

// The program quoted, then the arguments, quoted only where they must be:
// Wine cuts a command line longer than 32766 characters without a word.
std::wstring CommandLine(const std::wstring& program,
                         const std::vector<std::wstring>& arguments) {
  std::wstring command_line = Quoted(program);
  for (const std::wstring& argument : arguments) {
    const bool plain = !argument.empty() &&
                       argument.find_first_of(L" \t\"") == std::wstring::npos;
    command_line += L" " + (plain ? argument : QuoteWindowsArgument(argument));
  }
  return command_line;
}

std::wstring Replace(std::wstring text, const std::wstring& from,
                     const std::wstring& to) {
  for (size_t at = text.find(from); at != std::wstring::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::wstring Variable(const RecordedRun& run, const wchar_t* name) {
  const auto found = run.env.find(name);
  return found == run.env.end() ? L"(unset)" : found->second;
}

std::string Utf8Recorder() { return ToUtf8(TestBinary(L"recorder.exe")); }

std::vector<std::string> PythonRecords() {
  return {"binary_type=Python", "workspace_name=ws",
          "symlink_runfiles_enabled=0", "python_bin_path=" + Utf8Recorder(),
          "use_zip_file=0"};
}

std::string PythonBlock() {
  return tools::EncodeLaunchRecords(PythonRecords());
}

class HostileInputTest : public ::testing::Test {
 protected:
  // The options of every run: the recorder writes to this test's record
  // file and exits with kProgramExitCode; no runfiles variables leak in.
  SpawnOptions Options() const {
    SpawnOptions options;
    options.set_env[kRecorderOutVar] = RecordFile();
    options.set_env[kRecorderExitCodeVar] = std::to_wstring(kProgramExitCode);
    options.unset_env = {L"RUNFILES_DIR", L"RUNFILES_MANIFEST_FILE",
                         L"RUNFILES_MANIFEST_ONLY", L"JAVA_RUNFILES"};
    return options;
  }

  ProcessResult Run(const std::wstring& command_line,
                    const SpawnOptions& options) {
    ++runs_;
    return Spawn(command_line, options,
                 temp_.Sub(L"output" + std::to_wstring(runs_)), kTimeLimitMs);
  }

  // The run gave the messages and exit code 1 and ran no program, or, with
  // no messages, ran the program once and passed on its exit code. Gives
  // the program's runs.
  std::vector<RecordedRun> ExpectMessagesOrOneRun(
      const ProcessResult& result, const std::vector<std::wstring>& messages) {
    EXPECT_TRUE(SameBytes(result.stderr_bytes, ErrorBytes(messages)));
    const std::vector<RecordedRun> runs = TakeRuns();
    if (!messages.empty()) {
      EXPECT_EQ(result.exit_code, 1u);
      EXPECT_TRUE(runs.empty());
      return runs;
    }
    EXPECT_EQ(result.exit_code, kProgramExitCode);
    EXPECT_EQ(runs.size(), 1u);
    return runs;
  }

  std::wstring RecordFile() const { return temp_.Sub(L"records.txt"); }
  std::vector<RecordedRun> TakeRuns() const {
    std::vector<RecordedRun> runs = ReadRecordedRuns(RecordFile());
    RemoveTree(RecordFile());
    return runs;
  }

  TempDir temp_;
  int runs_ = 0;
};

// ---- Launch data ----

enum class Trailer {
  kNone,         // the file ends with the block: no trailer at all
  kBlockSize,    // the valid trailer
  kZero,
  kAllOnes,      // -1 as a signed number
  kTwoTo63,
  kOnePastStart  // one byte more than the file holds before the trailer
};

TEST_F(HostileInputTest, LaunchData) {
  std::string image;
  ASSERT_TRUE(ReadFileBytes(TestBinary(L"launcher.exe"), &image));
  const std::wstring good = temp_.Sub(L"good.exe");
  MakeLauncherCopy(good, PythonRecords());

  const std::wstring no_data = L"No data appended, cannot launch anything!";
  const std::wstring corrupt =
      L"Launch data is corrupted: the trailer gives {n} bytes but the file "
      L"holds only {room} before it";
  const std::wstring failed = L"Failed to parse launch info.";
  struct Case {
    const char* name;
    // With the launcher image in front the file runs itself; without, a
    // good copy runs with this file as its argv[0] (a file that is no
    // executable cannot be started).
    bool image;
    std::string block;
    Trailer trailer;
    uint32_t exit_code;
    std::vector<std::wstring> messages;  // {n}: the trailer, {room}: E - 8
  } cases[] = {
      {"empty_file", false, "", Trailer::kNone, 1,
       {L"Launch data is corrupted: the file is shorter than its 8-byte "
        L"trailer",
        failed}},
      {"file_of_4_bytes", false, "MZ\x90\0"s, Trailer::kNone, 1,
       {L"Launch data is corrupted: the file is shorter than its 8-byte "
        L"trailer",
        failed}},
      {"trailer_alone_of_zero", false, "", Trailer::kZero, 1,
       {no_data, failed}},
      {"trailer_zero", true, PythonBlock(), Trailer::kZero, 1,
       {no_data, failed}},
      {"trailer_minus_one", true, PythonBlock(), Trailer::kAllOnes, 1,
       {corrupt, failed}},
      {"trailer_two_to_the_63", true, PythonBlock(), Trailer::kTwoTo63, 1,
       {corrupt, failed}},
      {"trailer_one_past_the_file_start", true, PythonBlock(),
       Trailer::kOnePastStart, 1, {corrupt, failed}},
      {"block_fills_the_whole_file", false, PythonBlock(), Trailer::kBlockSize,
       kProgramExitCode, {}},
      {"all_nuls", true, std::string(4096, '\0'), Trailer::kBlockSize, 1,
       {L"Cannot find key \"binary_type\" from launch data."}},
      {"format_directives_in_a_record", true,
       PythonBlock() + "%s%hs%n%d%%\0"s, Trailer::kBlockSize, 1,
       {L"Cannot find equal symbol in line: %s%hs%n%d%%", failed}},
      {"record_without_equal", true, PythonBlock() + "garbage\0"s,
       Trailer::kBlockSize, 1,
       {L"Cannot find equal symbol in line: garbage", failed}},
      {"key_of_1_mib", true,
       PythonBlock() + std::string(kMiB, 'k') + "=v\0"s, Trailer::kBlockSize,
       kProgramExitCode, {}},
      {"record_of_1_mib_without_equal", true,
       PythonBlock() + std::string(kMiB, 'x'), Trailer::kBlockSize, 1,
       {L"Cannot find equal symbol in line: " +
            std::wstring(launcher::kMaxEchoLength, L'x') +
            launcher::kEchoCutMarker,
        failed}},
      {"records_100000", true,
       [] {
         std::string block = PythonBlock();
         for (int i = 0; i < 100000; ++i) {
           block += "key" + std::to_string(i) + "=value\0"s;
         }
         return block;
       }(),
       Trailer::kBlockSize, kProgramExitCode, {}},
      {"invalid_utf8_in_an_unused_value", true,
       PythonBlock() + "junk=\xff\xfe\x80\xc3\0"s, Trailer::kBlockSize,
       kProgramExitCode, {}},
      {"invalid_utf8_in_binary_type", true,
       "binary_type=Py\xffthon\0workspace_name=ws\0"s, Trailer::kBlockSize, 1,
       {L"Unknown binary type, cannot launch anything."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = (c.image ? image : std::string()) + c.block;
    const uint64_t room = bytes.size();  // what lies before the trailer
    uint64_t n = 0;
    switch (c.trailer) {
      case Trailer::kNone: break;
      case Trailer::kBlockSize: n = c.block.size(); break;
      case Trailer::kZero: n = 0; break;
      case Trailer::kAllOnes: n = UINT64_MAX; break;
      case Trailer::kTwoTo63: n = uint64_t{1} << 63; break;
      case Trailer::kOnePastStart: n = room + 1; break;
    }
    if (c.trailer != Trailer::kNone) {
      bytes += launcher::EncodeLaunchDataTrailer(n);
    }
    const std::wstring file = temp_.Sub(FromUtf8(c.name) + L".exe");
    ASSERT_TRUE(WriteFileBytes(file, bytes));

    SpawnOptions options = Options();
    if (!c.image) options.application = good;
    const ProcessResult result = Run(Quoted(file), options);
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    EXPECT_EQ(result.exit_code, c.exit_code);
    std::vector<std::wstring> messages;
    for (const std::wstring& message : c.messages) {
      messages.push_back(Replace(Replace(message, L"{n}", std::to_wstring(n)),
                                 L"{room}", std::to_wstring(room)));
    }
    EXPECT_TRUE(SameBytes(result.stderr_bytes, ErrorBytes(messages)));
    const std::vector<RecordedRun> runs = TakeRuns();
    ASSERT_EQ(runs.size(), c.exit_code == kProgramExitCode ? 1u : 0u);
    if (!runs.empty()) {
      // The program is the file that argv[0] named, whichever ran.
      EXPECT_EQ(runs[0].argv.at(1), file.substr(0, file.size() - 4));
    }
  }
}

// A caller can make argv[0] name anything. When it names no file the
// launcher can open, the module's name stands in, so the good copy runs;
// an argv[0] that names a file is taken, and a share is refused in either
// of its forms.
TEST_F(HostileInputTest, Argv0) {
  const std::wstring good = temp_.Sub(L"good.exe");
  MakeLauncherCopy(good, PythonRecords());
  MakeDirs(temp_.Sub(L"folder.exe"));
  MakeDirs(temp_.Sub(L"dir"));
  MakeLauncherCopy(temp_.Sub(L"dir\\app.exe"), PythonRecords());
  MakeDirs(temp_.Sub(L"elsewhere"));
  const std::wstring good_program = temp_.Sub(L"good");
  auto share = [](const std::wstring& path) {
    return L"Couldn't convert " + path +
           L" to absolute Windows path: network paths are unsupported";
  };
  struct Case {
    const char* name;
    std::wstring command_line;
    std::wstring program;                // the program that ran, or
    std::vector<std::wstring> messages;  // the messages instead
    bool through_path = false;  // the start finds the bare name on PATH
  } cases[] = {
      {"missing_file", Quoted(temp_.Sub(L"nosuch")), good_program, {}},
      {"a_directory", Quoted(temp_.Sub(L"folder")), good_program, {}},
      // Would be ".exe" in the current directory.
      {"empty", L"\"\" arg", good_program, {}},
      // Never opened as the devices (which could block the read).
      {"device_name_nul", L"NUL arg", good_program, {}},
      {"device_name_con", L"CON arg", good_program, {}},
      {"unix_style", L"/tmp/nosuch arg", good_program, {}},
      {"drive_relative", L"C:nosuch arg", good_program, {}},
      {"bare_name_found_through_path", L"good arg", good_program, {},
       true},
      // The system resolves the directory "dir." as "dir".
      {"trailing_dot_of_a_directory", Quoted(temp_.Sub(L"dir.\\app")),
       temp_.Sub(L"dir\\app"), {}},
      {"share", L"\\\\server\\share\\app arg", L"",
       {share(L"\\\\server\\share\\app.exe")}},
      {"share_in_device_form", L"\\\\?\\UNC\\server\\share\\app arg", L"",
       {share(L"\\\\?\\UNC\\server\\share\\app.exe")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnOptions options = Options();
    options.current_dir = temp_.path();
    std::unique_ptr<ScopedVariable> path;
    if (c.through_path) {
      // The system searches the caller's PATH, from another directory.
      options.current_dir = temp_.Sub(L"elsewhere");
      path.reset(new ScopedVariable(L"PATH", temp_.path().c_str()));
    } else {
      options.application = good;
    }
    const ProcessResult result = Run(c.command_line, options);
    path.reset();
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    const std::vector<RecordedRun> runs =
        ExpectMessagesOrOneRun(result, c.messages);
    if (!c.messages.empty() || runs.size() != 1) continue;
    EXPECT_EQ(runs[0].argv.at(1), c.program);
  }
}

// ---- Environment ----

TEST_F(HostileInputTest, Environment) {
  const std::wstring app = temp_.Sub(L"app.exe");
  MakeLauncherCopy(app, PythonRecords());
  // The longest value a variable can hold: 32767 characters with the NUL.
  const std::wstring longest_dir = L"C:\\" + std::wstring(32763, L'R');
  struct Case {
    const char* name;
    const wchar_t* variable;
    std::wstring value;
    // What the program gets as RUNFILES_DIR: a missing manifest is passed
    // over, and the directory is taken as it is, without existence test.
    std::wstring runfiles_dir;
  } cases[] = {
      {"longest_runfiles_dir", L"RUNFILES_DIR", longest_dir,
       AsciiLower(longest_dir)},
      {"longest_manifest_file", L"RUNFILES_MANIFEST_FILE",
       L"C:\\" + std::wstring(32763, L'm'),
       AsciiLower(temp_.Sub(L"app.exe.runfiles"))},
      {"runfiles_dir_with_characters_no_path_may_hold", L"RUNFILES_DIR",
       L"C:\\a<b>c|d?e*f\"g", L"c:\\a<b>c|d?e*f\"g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnOptions options = Options();
    options.set_env[c.variable] = c.value;
    const ProcessResult result = Run(Quoted(app) + L" arg", options);
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    EXPECT_EQ(result.stderr_bytes, "");
    EXPECT_EQ(result.exit_code, kProgramExitCode);
    const std::vector<RecordedRun> runs = TakeRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(Variable(runs[0], L"RUNFILES_DIR") == c.runfiles_dir);
    EXPECT_EQ(Variable(runs[0], L"RUNFILES_MANIFEST_ONLY"), L"(unset)");
  }
}

// Values at the first length past the longest that a variable can be set
// to are read whole; a variable that the launcher sets for the program but
// cannot set ends the run, named, before the program starts.
TEST_F(HostileInputTest, EnvironmentValuesPastTheLimit) {
  const std::wstring python = temp_.Sub(L"python.exe");
  MakeLauncherCopy(python, PythonRecords());
  const std::wstring bash = temp_.Sub(L"bash.exe");
  MakeLauncherCopy(bash, {"binary_type=Bash", "workspace_name=ws",
                          "symlink_runfiles_enabled=0",
                          "bash_bin_path=" + Utf8Recorder()});
  const std::wstring java = temp_.Sub(L"java.exe");
  MakeLauncherCopy(java, {"binary_type=Java", "workspace_name=ws",
                          "symlink_runfiles_enabled=0",
                          "java_bin_path=" + Utf8Recorder(),
                          "java_start_class=Main", "classpath=lib/a.jar",
                          "jvm_flags="});
  constexpr size_t kPastTheLimit = 32767;
  const size_t bash_dir = TestBinDir().size() + 1;  // "dir;" put in front
  auto cannot_set = [](const wchar_t* name, size_t length) {
    return L"Cannot set environment variable " + std::wstring(name) +
           L": its value has " + std::to_wstring(length) +
           L" characters, more than the 32766 that a variable can hold";
  };
  const std::wstring flag = L"-Dx=" + std::wstring(kPastTheLimit - 4, L'f');
  struct Case {
    const char* name;
    std::wstring launcher;
    const wchar_t* variable;
    std::wstring value;
    std::wstring message;  // empty: the command is printed
    // The runfiles variables are set only for a run, not for a listing.
    std::wstring arguments = L"--print_launcher_command";
  } cases[] = {
      {"path_that_grows_past_the_limit", bash, L"PATH",
       std::wstring(32766 - 5, L'p'), cannot_set(L"PATH", bash_dir + 32761)},
      {"path_past_the_limit", bash, L"PATH", std::wstring(kPastTheLimit, L'p'),
       cannot_set(L"PATH", bash_dir + kPastTheLimit)},
      {"runfiles_dir_past_the_limit", python, L"RUNFILES_DIR",
       L"C:\\" + std::wstring(kPastTheLimit - 3, L'r'),
       cannot_set(L"RUNFILES_DIR", kPastTheLimit), L"arg"},
      {"java_runfiles_past_the_limit", java, L"JAVA_RUNFILES",
       L"C:\\" + std::wstring(kPastTheLimit - 3, L'j'),
       cannot_set(L"JAVA_RUNFILES", kPastTheLimit)},
      {"jvm_flags_past_the_limit", java, L"JVM_FLAGS", flag, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnOptions options = Options();
    options.set_env[c.variable] = c.value;
    const ProcessResult result =
        Run(Quoted(c.launcher) + L" " + c.arguments, options);
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    EXPECT_TRUE(TakeRuns().empty());
    if (!c.message.empty()) {
      EXPECT_EQ(result.exit_code, 1u);
      EXPECT_TRUE(SameBytes(result.stderr_bytes, ErrorBytes({c.message})));
      continue;
    }
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.stderr_bytes, "");
    EXPECT_NE(result.stdout_bytes.find("\r\n" + ToUtf8(flag) + "\r\n"),
              std::string::npos);
  }
}

// Messages and printed commands with nowhere to go must not stop the run.
TEST_F(HostileInputTest, WithoutStandardStreams) {
  const std::wstring app = temp_.Sub(L"app.exe");
  MakeLauncherCopy(app, PythonRecords());
  const std::wstring broken = temp_.Sub(L"broken.exe");
  MakeLauncherCopyWithBlock(broken, std::string(16, '\0'));
  struct Case {
    const char* name;
    std::wstring command_line;
    uint32_t exit_code;
    size_t program_runs;
  } cases[] = {
      {"error_message", Quoted(broken), 1, 0},
      {"printed_command", Quoted(app) + L" --print_launcher_command", 0, 0},
      {"program_run", Quoted(app) + L" arg", kProgramExitCode, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnOptions options = Options();
    options.no_standard_streams = true;
    const ProcessResult result = Run(c.command_line, options);
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(TakeRuns().size(), c.program_runs);
  }
}

// ---- Runfiles manifests ----

enum class ManifestAt {
  kVariable,            // RUNFILES_MANIFEST_FILE names the file
  kVariableMissing,     // the variable names a missing file; the file lies
                        // beside the launcher
  kVariableDirectory,   // the variable names a directory; beside, as above
  kDirectoryInRunfiles  // app.exe.runfiles\MANIFEST is a directory; beside
};

TEST_F(HostileInputTest, Manifest) {
  const std::wstring app = temp_.Sub(L"app.exe");
  // The interpreter is found only through the manifest.
  MakeLauncherCopy(app, {"binary_type=Python", "workspace_name=ws",
                         "symlink_runfiles_enabled=0",
                         "python_bin_path=py/python.exe", "use_zip_file=0"});
  const std::string first_line = "py/python.exe " + Utf8Recorder() + "\n";
  const std::wstring bad = L"Wrong MANIFEST format at line: ";
  struct Case {
    const char* name;
    std::string rest;  // the manifest after the interpreter's line
    ManifestAt at;
    std::vector<std::wstring> messages;  // none: the program runs
  } cases[] = {
      {"blank_line_in_the_middle", "\nws/b C:\\b\n", ManifestAt::kVariable,
       {bad + L"2 (an empty line)"}},
      {"blank_line_at_the_end", "\n", ManifestAt::kVariable,
       {bad + L"2 (an empty line)"}},
      {"blank_crlf_line_at_the_end", "\r\n", ManifestAt::kVariable,
       {bad + L"2 (an empty line)"}},
      {"format_directives_without_space", "%s%hs%n%%\n",
       ManifestAt::kVariable, {bad + L"%s%hs%n%%"}},
      {"line_without_space", "ws/b C:\\b\nws/nospace\n", ManifestAt::kVariable,
       {bad + L"ws/nospace"}},
      {"cr_only_line_ends", "ws/a C:\\a\rws/b C:\\b\r", ManifestAt::kVariable,
       {}},
      {"invalid_utf8_in_an_entry", "ws/\xff\xfe C:\\\x80\xc3\n",
       ManifestAt::kVariable, {}},
      {"invalid_utf8_line_without_space", "\xff\xfe\x80\n",
       ManifestAt::kVariable, {bad + L"\\xff\\xfe\\x80"}},
      {"nul_inside_a_line", "ws/a C:\\a\0 more\n"s, ManifestAt::kVariable, {}},
      {"line_of_1_mib", "ws/big " + std::string(kMiB, 'x') + "\n",
       ManifestAt::kVariable, {}},
      {"line_of_1_mib_without_space", std::string(kMiB, 'x'),
       ManifestAt::kVariable,
       {bad + std::wstring(launcher::kMaxEchoLength, L'x') +
        launcher::kEchoCutMarker}},
      {"variable_names_a_missing_file", "", ManifestAt::kVariableMissing, {}},
      {"variable_names_a_directory", "", ManifestAt::kVariableDirectory, {}},
      {"directory_named_MANIFEST", "", ManifestAt::kDirectoryInRunfiles, {}},
  };
  const std::wstring beside = temp_.Sub(L"app.exe.runfiles_manifest");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(beside);
    RemoveTree(temp_.Sub(L"app.exe.runfiles"));
    SpawnOptions options = Options();
    std::wstring manifest = beside;
    switch (c.at) {
      case ManifestAt::kVariable:
        manifest = temp_.Sub(L"MANIFEST_" + FromUtf8(c.name));
        options.set_env[L"RUNFILES_MANIFEST_FILE"] = manifest;
        break;
      case ManifestAt::kVariableMissing:
        options.set_env[L"RUNFILES_MANIFEST_FILE"] = temp_.Sub(L"nosuch");
        break;
      case ManifestAt::kVariableDirectory:
        MakeDirs(temp_.Sub(L"a directory"));
        options.set_env[L"RUNFILES_MANIFEST_FILE"] = temp_.Sub(L"a directory");
        break;
      case ManifestAt::kDirectoryInRunfiles:
        MakeDirs(temp_.Sub(L"app.exe.runfiles\\MANIFEST"));
        break;
    }
    ASSERT_TRUE(WriteFileBytes(manifest, first_line + c.rest));

    const ProcessResult result = Run(Quoted(app) + L" arg", options);
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    const std::vector<RecordedRun> runs =
        ExpectMessagesOrOneRun(result, c.messages);
    if (!c.messages.empty() || runs.size() != 1) continue;
    EXPECT_EQ(runs[0].argv, (std::vector<std::wstring>{
                                TestBinary(L"recorder.exe"),
                                temp_.Sub(L"app"), L"arg"}));
    EXPECT_EQ(Variable(runs[0], L"RUNFILES_MANIFEST_ONLY"), L"1");
    EXPECT_EQ(Variable(runs[0], L"RUNFILES_MANIFEST_FILE"),
              WithForwardSlashes(manifest));
  }
}

// ---- Arguments ----

TEST_F(HostileInputTest, Arguments) {
  const std::wstring app = temp_.Sub(L"app.exe");
  MakeLauncherCopy(app, PythonRecords());

  // The child's command line with one plain argument of k characters is
  // `prefix` and those k characters.
  const ProcessResult probe = Run(CommandLine(app, {L"x"}), Options());
  ASSERT_NO_FATAL_FAILURE(ExpectSurvived(probe));
  std::vector<RecordedRun> runs = TakeRuns();
  ASSERT_EQ(runs.size(), 1u);
  const std::wstring prefix =
      runs[0].command_line.substr(0, runs[0].command_line.size() - 1);
  const size_t base = prefix.size();
  ASSERT_LT(base, 1000u);

  std::vector<std::wstring> many;
  for (int i = 0; i < 10000; ++i) many.push_back(i % 2 ? L"" : L"x");
  struct Case {
    const char* name;
    std::vector<std::wstring> arguments;
    std::vector<std::wstring> messages;  // none: the program runs
  } cases[] = {
      {"ten_thousand", many, {}},
      // CreateProcessW takes at most 32766 characters and the NUL.
      {"child_command_line_of_32766", {std::wstring(32766 - base, L'a')}, {}},
      {"child_command_line_of_32767",
       {std::wstring(32767 - base, L'a')},
       {L"Command line too long: " +
        (prefix + std::wstring(32767 - base, L'a')).substr(0, 512) + L"[...]"}},
      {"child_command_line_of_32768",
       {std::wstring(32768 - base, L'a')},
       {L"Command line too long: " +
        (prefix + std::wstring(32768 - base, L'a')).substr(0, 512) + L"[...]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = Run(CommandLine(app, c.arguments), Options());
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    runs = TakeRuns();
    if (!c.messages.empty() || runs.empty()) {
      EXPECT_TRUE(SameBytes(result.stderr_bytes, ErrorBytes(c.messages)));
      EXPECT_EQ(result.exit_code, 1u);
      EXPECT_TRUE(runs.empty());
      continue;
    }
    EXPECT_EQ(result.stderr_bytes, "");
    EXPECT_EQ(result.exit_code, kProgramExitCode);
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::wstring> expected = {TestBinary(L"recorder.exe"),
                                          temp_.Sub(L"app")};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_TRUE(SameArguments(runs[0].argv, expected));
  }
}

// ---- Java launcher flags ----

TEST_F(HostileInputTest, JavaFlags) {
  const std::wstring app = temp_.Sub(L"app.exe");
  MakeLauncherCopy(app, {"binary_type=Java", "workspace_name=ws",
                         "symlink_runfiles_enabled=0",
                         "java_bin_path=" + Utf8Recorder(),
                         "jar_bin_path=" + Utf8Recorder(),
                         "java_start_class=Main", "classpath=lib/a.jar",
                         "jvm_flags="});
  const std::wstring invalid_limit = L"Invalid value for --classpath_limit: ";
  struct Case {
    const char* name;
    std::vector<std::wstring> arguments;
    std::vector<std::wstring> messages;  // none: the JVM runs
  } cases[] = {
      {"limit_abc", {L"--classpath_limit=abc"}, {invalid_limit + L"abc"}},
      {"limit_empty", {L"--classpath_limit="}, {invalid_limit}},
      {"limit_sign_alone", {L"--classpath_limit=-"}, {invalid_limit + L"-"}},
      {"limit_99999999999", {L"--classpath_limit=99999999999"},
       {invalid_limit + L"99999999999"}},
      {"limit_int32_max_plus_one", {L"--classpath_limit=2147483648"},
       {invalid_limit + L"2147483648"}},
      {"limit_int32_min", {L"--classpath_limit=-2147483648"}, {}},
      {"limit_with_trailing_text", {L"--classpath_limit=8000abc"}, {}},
      {"bad_limit_after_a_program_argument",
       {L"x", L"--classpath_limit=abc"}, {}},
      {"wrapper_unknown_flag", {L"--wrapper_script_flag=--nosuch"},
       {L"invalid wrapper argument '--wrapper_script_flag=--nosuch'"}},
      {"wrapper_format_directives", {L"--wrapper_script_flag=%s%hs%n"},
       {L"invalid wrapper argument '--wrapper_script_flag=%s%hs%n'"}},
      {"wrapper_empty", {L"x", L"--wrapper_script_flag="},
       {L"invalid wrapper argument '--wrapper_script_flag='"}},
      {"wrapper_quoted_unknown_flag", {L"--wrapper_script_flag=\"--nosuch\""},
       {L"invalid wrapper argument '--wrapper_script_flag=\"--nosuch\"'"}},
      {"wrapper_bad_limit",
       {L"x", L"--wrapper_script_flag=--classpath_limit=z"},
       {invalid_limit + L"z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = Run(CommandLine(app, c.arguments), Options());
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    EXPECT_EQ(result.stderr_bytes, ErrorBytes(c.messages));
    const std::vector<RecordedRun> runs = TakeRuns();
    if (!c.messages.empty()) {
      EXPECT_EQ(result.exit_code, 1u);
      EXPECT_TRUE(runs.empty()) << "the JVM must not start";
      continue;
    }
    EXPECT_EQ(result.exit_code, kProgramExitCode);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv.at(3), L"Main");
  }
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
