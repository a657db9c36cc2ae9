// The path library's log records and the text for the last Windows error.
#include "src/main/cpp/util/logging.h"

#include <cstdlib>

#include "src/main/cpp/util/error_text.h"
#include "src/main/cpp/util/exit_code.h"
#include "src/main/cpp/util/std_stream.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

namespace trune_util {

namespace {

const char* const kLevelNames[] = {"INFO", "USER", "WARNING", "ERROR",
                                   "FATAL"};
constexpr int kLevelCount = 5;

}  // namespace

const char* LogLevelName(LogLevel level) {
  // Compared as unsigned so that a negative value cast into the enumeration
  // is caught as well and never indexes outside the table.
  if (static_cast<unsigned>(level) >= static_cast<unsigned>(kLevelCount)) {
    LogRecord record(LOGLEVEL_FATAL, kExitCodeBadInput);
    record << "CHECK failed: static_cast<int>(level) < 5: "
              "LogLevelName: level out of range, there are only 5 levels.";
    record.Finish();
  }
  return kLevelNames[level];
}

LogRecord::LogRecord(LogLevel level, int exit_code)
    : level_(level), exit_code_(exit_code) {}

LogRecord& LogRecord::operator<<(const std::string& text) {
  text_ += text;
  return *this;
}

LogRecord& LogRecord::operator<<(const char* text) {
  if (text != nullptr) text_ += text;
  return *this;
}

LogRecord& LogRecord::operator<<(const std::wstring& text) {
  AppendWellFormedUtf8(text, &text_);
  return *this;
}

LogRecord& LogRecord::operator<<(uint64_t number) {
  text_ += DecimalText(number);
  return *this;
}

void LogRecord::Finish() {
  if (level_ == LOGLEVEL_INFO) return;
  // A USER record is its text alone; the others name their level first.
  std::string line;
  if (level_ != LOGLEVEL_USER) {
    line = LogLevelName(level_);
    line += ": ";
  }
  line += text_;
  line += '\n';
  // Written unbuffered, so nothing is lost when exit() follows.
  WriteNarrowText(StdStream::kError, line);
  if (level_ == LOGLEVEL_FATAL) std::exit(exit_code_);
}

std::string LastErrorText() {
  DWORD error = GetLastError();
  if (error == 0) return "success";
  return ErrorCodeAndText(error);
}

}  // namespace trune_util
