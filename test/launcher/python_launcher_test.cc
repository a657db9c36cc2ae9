// The Python launcher: its keys, the choice of interpreter, the program path
// (script or zip archive) and the arguments that reach the interpreter.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "src/main/cpp/util/windows_api.h"
#include "test/support/launcher_fixture.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

class PythonLauncherTest : public LauncherFixture {
 protected:
  void SetUp() override {
    launcher_ = temp().Sub(L"my app\\t.exe");
    program_ = temp().Sub(L"my app\\t");
    MakeDirs(temp().Sub(L"my app"));
    python_ = temp().Sub(L"tools\\python.exe");
    PlaceRecorder(python_);
    data_ = RecordingPythonData(python_);
  }

  ProcessResult RunCopy(const std::vector<std::wstring>& arguments,
                        const ProcessOptions& options = ProcessOptions()) {
    // Tests call this in loops and then expect exactly one recorded run, so the record of an
    // earlier run must go first. The copy is made anew each time, which is how a change to data_
    // takes effect.
    DeleteFileW(RecordFile().c_str());
    MakeCopy(launcher_, data_);
    return Run(launcher_, arguments, options);
  }


  std::wstring launcher_;
  // The launcher's path without ".exe"; the zip archive's path is this plus ".zip".
  std::wstring program_;
  std::wstring python_;
  LaunchData data_;
};

TEST_F(PythonLauncherTest, MissingKeyEndsTheRun) {
  for (const char* key : {"python_bin_path", "use_zip_file"}) {
    SCOPED_TRACE(key);
    // A fresh copy for each key, so that just one key is missing at a time.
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

TEST_F(PythonLauncherTest, InterpreterIsResolvedBeforeTheZipSwitchIsRead) {
  ASSERT_TRUE(WriteFileBytes(temp().Sub(L"my app\\t.exe.runfiles_manifest"),
                             "ws/other C:\\other\n"));
  data_["python_bin_path"] = L"ws/python.exe";
  data_.erase("use_zip_file");
  ProcessResult result = RunCopy({});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.stderr_bytes,
            LauncherErrorBytes(
                L"Rlocation failed on ws/python.exe, path doesn't exist in "
                L"MANIFEST file " +
                WithForwardSlashes(temp().Sub(L"my app\\t.exe.runfiles_manifest")) +
                L" (from the file beside the copy)"));
}

struct InterpreterCase {
  const char* name;
  std::wstring value;  // "%T%": the tree
  std::wstring placed;  // where a recorder is put for this case, in the tree
  std::wstring started;  // the command line's first token, unquoted
};

TEST_F(PythonLauncherTest, ChoiceOfInterpreter) {
  // In lower case because the command line is compared exactly below, while the part taken from
  // the key keeps its case, as in "/Python.exe".
  const std::wstring runfiles =
      AsciiLower(temp().Sub(L"my app\\t.exe.runfiles"));
  const InterpreterCase cases[] = {
      {"absolute path as given", L"%T%\\tools\\python.exe", L"",
       L"%T%\\tools\\python.exe"},
      {"bare name left to the system's search", L"python",
       L"my app\\python.exe", L"python.exe"},
      {"bare name with the suffix in any case", L"python.EXE",
       L"my app\\python.exe", L"python.exe"},
      {"other letter case is a runfiles path", L"Python.exe",
       L"my app\\t.exe.runfiles\\Python.exe", runfiles + L"/Python.exe"},
      {"runfiles path", L"ws/bin/python.exe",
       L"my app\\t.exe.runfiles\\ws\\bin\\python.exe",
       runfiles + L"/ws/bin/python.exe"},
      {"missing file falls back to the bare name", L"%T%\\none\\python.exe",
       L"my app\\python.exe", L"python.exe"},
  };
  auto expand = [&](std::wstring text) {
    for (size_t at; (at = text.find(L"%T%")) != std::wstring::npos;) {
      text.replace(at, 3, temp().path());
    }
    return text;
  };
  for (const InterpreterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty placement means the case uses the recorder SetUp put at python_.
    const std::wstring placed = c.placed.empty() ? L"" : temp().Sub(c.placed);
    if (!placed.empty()) PlaceRecorder(placed);
    data_["python_bin_path"] = expand(c.value);
    ProcessResult result = RunCopy({});
    EXPECT_EQ(result.exit_code, 0u) << result.stderr_bytes;
    RecordedRun run = OnlyRun();
    // The started path, whose folders may be spelled in lower case.
    EXPECT_EQ(AsciiLower(run.program),
              AsciiLower(placed.empty() ? python_ : placed));
    // The raw command line is compared, since parsed arguments would hide the quoting. The added
    // space ends the token, so a longer path with the same beginning cannot match.
    const std::wstring start = Quoted(expand(c.started)) + L" ";
    EXPECT_EQ(run.command_line.substr(0, start.size()), start);
    // A recorder left in the launcher's folder could satisfy a later bare-name case that failed to
    // place its own.
    if (!placed.empty()) DeleteFileW(placed.c_str());
  }
}

// Only the exact text "1" counts: "true", an empty value and "1 " with its trailing space all give
// the script path.
TEST_F(PythonLauncherTest, OnlyOneSelectsTheZipArchive) {
  const std::pair<const wchar_t*, std::wstring> cases[] = {
      {L"1", program_ + L".zip"}, {L"0", program_},   {L"", program_},
      {L"true", program_},        {L"1 ", program_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.first));
    data_["use_zip_file"] = c.first;
    ASSERT_EQ(RunCopy({}).exit_code, 0u);
    RecordedRun run = OnlyRun();
    ASSERT_EQ(run.argv.size(), 2u);
    EXPECT_EQ(run.argv[1], c.second);
  }
}

// Started by its name without ".exe", the launcher still names the program
// beside it, quietly: the long name is looked up for the existing file.
TEST_F(PythonLauncherTest, StartedWithoutExeSuffix) {
  // RunCopy is not used because it starts the launcher by its full name.
  MakeCopy(launcher_, data_);
  ProcessResult result = Run(program_, {L"a"});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(OnlyRun().argv,
            (std::vector<std::wstring>{python_, program_, L"a"}));
}

// A round trip through escaping and parsing. For example, "a b\" needs quotes, and its last
// backslash must then be doubled or it would escape the closing quote. "%PATH%" must arrive
// unexpanded.
TEST_F(PythonLauncherTest, ArgumentsArriveUnchanged) {
  const std::vector<std::wstring> arguments = {
      L"plain",
      L"a b",
      L"",
      L"a\"b",
      L"a\\\"b",
      L"\"quoted\"",
      L"a b\\",
      L"back\\\\slashes\\\\",
      L"\\\\server\\share x\\",
      L"C:\\dir\\x",
      L"tab\there",
      L"line\nfeed",
      L"\u00fc\u65e5\u672c x",
      L"'single'",
      L"%PATH%",
  };
  ASSERT_EQ(RunCopy(arguments).exit_code, 0u);
  RecordedRun run = OnlyRun();
  std::vector<std::wstring> expected = {python_, program_};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(run.argv, expected);
}

// A configured interpreter that is missing gives way to the bare name, but
// never in silence: one warning names the key, the missing path and where
// it came from; when the bare name does not start either, the error says
// that the configured one was missing. The bare names stay silent.
TEST_F(PythonLauncherTest, MissingInterpreterIsNeverReplacedInSilence) {
  const std::wstring manifest_beside =
      WithForwardSlashes(launcher_ + L".runfiles_manifest");
  const std::wstring inherited_manifest = temp().Sub(L"m\\MANIFEST");
  const std::wstring gone = temp().Sub(L"gone\\python.exe");
  MakeDirs(temp().Sub(L"m"));
  MakeDirs(temp().Sub(L"rf"));
  ASSERT_TRUE(WriteFileBytes(inherited_manifest,
                             ToUtf8(L"ws/py/python.exe " + gone + L"\n")));
  const std::wstring rf = AsciiLower(temp().Sub(L"rf"));
  const struct {
    const char* name;
    const wchar_t* kind;
    std::wstring value;
    bool manifest_beside;  // one beside the copy, mapping to `gone`
    std::map<std::wstring, std::wstring> env;
    bool fallback_found;   // a recorder python.exe/bash.exe beside the copy
    // The warning's text after "names "; empty: no warning.
    std::wstring missing;
  } cases[] = {
      {"absolute path", L"Python", gone, false, {}, true,
       gone + L", which is missing (as the launch data gives it)"},
      {"manifest beside the copy", L"Python", L"ws/py/python.exe", true, {},
       false,
       gone + L", which is missing (looked up in the manifest " +
           manifest_beside + L" (from the file beside the copy))"},
      {"inherited manifest", L"Python", L"ws/py/python.exe", false,
       {{L"RUNFILES_MANIFEST_FILE", inherited_manifest}}, true,
       gone + L", which is missing (looked up in the manifest " +
           WithForwardSlashes(inherited_manifest) +
           L" (from the inherited RUNFILES_MANIFEST_FILE))"},
      {"inherited directory", L"Python", L"ws/py/python.exe", false,
       {{L"RUNFILES_DIR", temp().Sub(L"rf")}}, false,
       rf + L"/ws/py/python.exe, which is missing (looked up in the runfiles "
            L"directory " + rf + L" (from the inherited RUNFILES_DIR))"},
      {"bash", L"Bash", gone, false, {}, true,
       gone + L", which is missing (as the launch data gives it)"},
      {"bare name", L"Python", L"python", false, {}, false, L""},
      {"bare name with the suffix", L"Python", L"python.exe", false, {}, true,
       L""},
      {"bare bash", L"Bash", L"bash", false, {}, true, L""},
  };
  const LaunchData python_data = data_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool bash = std::wstring(c.kind) == L"Bash";
    const std::wstring key = bash ? L"bash_bin_path" : L"python_bin_path";
    const std::wstring bare = bash ? L"bash.exe" : L"python.exe";
    const std::wstring beside = temp().Sub(L"my app\\") + bare;
    if (c.fallback_found) PlaceRecorder(beside);
    const std::wstring manifest = launcher_ + L".runfiles_manifest";
    if (c.manifest_beside) {
      ASSERT_TRUE(WriteFileBytes(
          manifest, ToUtf8(L"ws/py/python.exe " + gone + L"\n")));
    }
    if (bash) {
      data_ = {{"binary_type", L"Bash"},
               {"workspace_name", L"ws"},
               {"symlink_runfiles_enabled", L"0"}};
    } else {
      data_ = python_data;
    }
    data_[ToUtf8(key)] = c.value;
    ProcessOptions options;
    options.set_env = c.env;
    const ProcessResult result = RunCopy({}, options);
    const std::string warning =
        c.missing.empty()
            ? ""
            : TextModeBytes(L"LAUNCHER WARNING: " + key + L" names " +
                            c.missing + L": the bare name " + bare +
                            L" runs instead, as the system's search finds "
                            L"it\n");
    if (c.fallback_found) {
      EXPECT_EQ(result.exit_code, 0u);
      EXPECT_EQ(result.stderr_bytes, warning);
      EXPECT_EQ(AsciiLower(OnlyRun().program), AsciiLower(beside));
    } else {
      EXPECT_EQ(result.exit_code, 2u);
      EXPECT_EQ(result.stderr_bytes.compare(0, warning.size(), warning), 0)
          << result.stderr_bytes;
      const std::string error = result.stderr_bytes.substr(warning.size());
      EXPECT_EQ(error.rfind("LAUNCHER ERROR: Cannot launch process: \"" +
                                ToUtf8(bare) + "\"",
                            0),
                0u)
          << error;
      const std::string note =
          c.missing.empty()
              ? "\r\n"
              : ToUtf8(L"\r\nThe configured interpreter is missing: " + key +
                       L" names " + c.missing + L"\r\n");
      ASSERT_GE(error.size(), note.size());
      EXPECT_EQ(error.substr(error.size() - note.size()), note) << error;
      EXPECT_EQ(error.find("LAUNCHER", 1), std::string::npos) << error;
      EXPECT_TRUE(Runs().empty());
    }
    DeleteFileW(beside.c_str());
    DeleteFileW(manifest.c_str());
  }
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
