// The Python launcher: its keys, the choice of interpreter, the program path
// (script or zip archive) and the arguments that reach the interpreter.
#include <gtest/gtest.h>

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
    data_ = {{"binary_type", L"Python"},
             {"workspace_name", L"ws"},
             {"symlink_runfiles_enabled", L"0"},
             {"python_bin_path", python_},
             {"use_zip_file", L"0"}};
  }

  ProcessResult RunCopy(const std::vector<std::wstring>& arguments,
                        const ProcessOptions& options = ProcessOptions()) {
    DeleteFileW(RecordFile().c_str());
    MakeCopy(launcher_, data_);
    return Run(launcher_, arguments, options);
  }


  std::wstring launcher_;
  std::wstring program_;
  std::wstring python_;
  LaunchData data_;
};

TEST_F(PythonLauncherTest, MissingKeyEndsTheRun) {
  for (const char* key : {"python_bin_path", "use_zip_file"}) {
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
    const std::wstring placed = c.placed.empty() ? L"" : temp().Sub(c.placed);
    if (!placed.empty()) PlaceRecorder(placed);
    data_["python_bin_path"] = expand(c.value);
    ProcessResult result = RunCopy({});
    EXPECT_EQ(result.exit_code, 0u) << result.stderr_bytes;
    RecordedRun run = OnlyRun();
    // The started path, whose folders may be spelled in lower case.
    EXPECT_EQ(AsciiLower(run.program),
              AsciiLower(placed.empty() ? python_ : placed));
    const std::wstring start = Quoted(expand(c.started)) + L" ";
    EXPECT_EQ(run.command_line.substr(0, start.size()), start);
    if (!placed.empty()) DeleteFileW(placed.c_str());
  }
}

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
  MakeCopy(launcher_, data_);
  ProcessResult result = Run(program_, {L"a"});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(OnlyRun().argv,
            (std::vector<std::wstring>{python_, program_, L"a"}));
}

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

}  // namespace
}  // namespace testing
}  // namespace kelvo
