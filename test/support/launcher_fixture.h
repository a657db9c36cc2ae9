// A small fixture for end-to-end launcher tests: a temporary tree with
// launcher copies and recorder copies standing in for the interpreters, runs
// of a copy with its arguments quoted for the Windows command line, and the
// bytes that the launcher's messages take on the standard streams.
#ifndef KELVO_TEST_SUPPORT_LAUNCHER_FIXTURE_H_
#define KELVO_TEST_SUPPORT_LAUNCHER_FIXTURE_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "src/main/cpp/util/windows_api.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {

// Launch data as key to value; ToRecords makes the "key=value" records.
typedef std::map<std::string, std::wstring> LaunchData;

inline std::vector<std::string> ToRecords(const LaunchData& data) {
  std::vector<std::string> records;
  for (const auto& kv : data) {
    records.push_back(kv.first + "=" + ToUtf8(kv.second));
  }
  return records;
}

// One argument for the command line, quoted so that the C runtime's parser
// gives it back unchanged: backslashes are doubled only before a double quote
// and before the closing quote.
inline std::wstring QuoteWindowsArgument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

// The bytes of text written in the launcher's text mode: UTF-8, LF as CR LF.
inline std::string TextModeBytes(const std::wstring& text) {
  std::string bytes;
  for (char c : ToUtf8(text)) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

// What ReportError prints for a message.
inline std::string LauncherErrorBytes(const std::wstring& message) {
  return TextModeBytes(L"LAUNCHER ERROR: " + message + L"\n");
}

inline std::wstring AsciiLower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// Sets (or, with no value, removes) a variable of this process for the
// length of a scope.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    had_value_ = n > 0;
    if (had_value_) {
      old_value_.resize(n);
      n = GetEnvironmentVariableW(name, &old_value_[0], n);
      old_value_.resize(n);
    }
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() {
    SetEnvironmentVariableW(name_.c_str(),
                            had_value_ ? old_value_.c_str() : nullptr);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  bool had_value_;
  std::wstring old_value_;
};

class LauncherFixture : public ::testing::Test {
 protected:
  const TempDir& temp() const { return temp_; }

  // Copies the recorder to `path`, making its folder first.
  void PlaceRecorder(const std::wstring& path) {
    MakeDirs(path.substr(0, path.find_last_of(L'\\')));
    ASSERT_TRUE(CopyFileTo(TestBinary(L"recorder.exe"), path));
  }

  // Makes `path` a copy of `launcher` with `data` as its launch data.
  void MakeCopy(const std::wstring& path, const LaunchData& data,
                const std::wstring& launcher = TestedLauncher()) {
    MakeDirs(path.substr(0, path.find_last_of(L'\\')));
    MakeLauncherCopy(path, ToRecords(data), launcher);
  }

  // The launch data of a Python copy whose interpreter is `python`, in
  // directory mode.
  static LaunchData RecordingPythonData(const std::wstring& python) {
    return {{"binary_type", L"Python"},
            {"workspace_name", L"ws"},
            {"symlink_runfiles_enabled", L"0"},
            {"python_bin_path", python},
            {"use_zip_file", L"0"}};
  }

  // A Python copy of `launcher` at `copy` whose interpreter is a recorder
  // copy at `python`, in directory mode.
  void MakeRecordingPythonCopy(
      const std::wstring& copy, const std::wstring& python,
      const std::wstring& launcher = TestedLauncher()) {
    PlaceRecorder(python);
    MakeCopy(copy, RecordingPythonData(python), launcher);
  }

  // Runs `program` (quoted) with the arguments quoted for the C runtime. The
  // recorder writes to this test's record file; the RUNFILES_* variables of
  // this process are not passed on unless `options` sets them.
  ProcessResult Run(const std::wstring& program,
                    const std::vector<std::wstring>& arguments,
                    ProcessOptions options = ProcessOptions()) const {
    std::wstring command_line = Quoted(program);
    for (const std::wstring& argument : arguments) {
      command_line += L" " + QuoteWindowsArgument(argument);
    }
    return RunRaw(command_line, options);
  }

  ProcessResult RunRaw(const std::wstring& command_line,
                       ProcessOptions options = ProcessOptions()) const {
    for (const wchar_t* name : {L"RUNFILES_DIR", L"RUNFILES_MANIFEST_FILE",
                                L"RUNFILES_MANIFEST_ONLY"}) {
      if (options.set_env.count(name) == 0) options.unset_env.push_back(name);
    }
    options.set_env[kRecorderOutVar] = RecordFile();
    return RunProcess(command_line, options);
  }

  std::wstring RecordFile() const { return temp_.Sub(L"records.txt"); }
  std::vector<RecordedRun> Runs() const {
    return ReadRecordedRuns(RecordFile());
  }
  // The one recorded run (a failure when there is not exactly one).
  RecordedRun OnlyRun() const {
    std::vector<RecordedRun> runs = Runs();
    EXPECT_EQ(runs.size(), 1u);
    return runs.empty() ? RecordedRun() : runs[0];
  }

 private:
  TempDir temp_;
};

}  // namespace testing
}  // namespace kelvo

#endif  // KELVO_TEST_SUPPORT_LAUNCHER_FIXTURE_H_
