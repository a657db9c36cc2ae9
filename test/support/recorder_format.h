// The record format that recorder.exe writes and the tests read: UTF-8 lines
// "key=value" between a "run" and an "end" line, one of them "pid=N"; in
// values a backslash, a line feed and a carriage return are written as \\,
// \n and \r. When the run ends by itself, a line "ended=N" follows, apart.
#ifndef KELVO_TEST_SUPPORT_RECORDER_FORMAT_H_
#define KELVO_TEST_SUPPORT_RECORDER_FORMAT_H_

#include <string>

namespace kelvo {
namespace testing {

// The key of the line that marks a run's own end.
constexpr const char kRecordEndedKey[] = "ended";
// A text that the recorder writes into its record ("tag=..."): the test
// support gives each child it starts one of its own, which the child's
// children inherit, to tell that child's runs from those of others.
constexpr wchar_t kRecorderTagVar[] = L"KELVO_RECORDER_TAG";

// The variables whose values the recorder writes down ("env:NAME=value";
// nothing for an unset one).
constexpr const wchar_t* kRecordedVariables[] = {
    L"RUNFILES_DIR", L"RUNFILES_MANIFEST_ONLY", L"RUNFILES_MANIFEST_FILE",
    L"JAVA_RUNFILES", L"PATH", L"TEST_TMPDIR", L"KELVO_LAUNCHER_TRACE",
};

inline std::string EscapeRecordValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string UnescapeRecordValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char n = value[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace testing
}  // namespace kelvo

#endif  // KELVO_TEST_SUPPORT_RECORDER_FORMAT_H_
