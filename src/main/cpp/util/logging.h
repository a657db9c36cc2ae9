// The path library's own logging: records with a level, written to the
// standard error stream; a FATAL record ends the process.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_LOGGING_H_
#define KELVO_SRC_MAIN_CPP_UTIL_LOGGING_H_

#include <cstdint>
#include <string>

namespace trune_util {

// The five levels of the interface. Product code writes FATAL records only
// (the library's fatal conditions, each with its exit code); the others are
// written as the level says and kept for callers of the interface.
enum LogLevel {
  LOGLEVEL_INFO = 0,
  LOGLEVEL_USER = 1,
  LOGLEVEL_WARNING = 2,
  LOGLEVEL_ERROR = 3,
  LOGLEVEL_FATAL = 4,
};

// "INFO", "USER", "WARNING", "ERROR" or "FATAL". A level outside 0 to 4
// ends the process with exit code 37.
const char* LogLevelName(LogLevel level);

// One log message being built; Finish() writes it (and for FATAL ends the
// process with the record's exit code).
class LogRecord {
 public:
  LogRecord(LogLevel level, int exit_code);
  LogRecord(const LogRecord&) = delete;
  LogRecord& operator=(const LogRecord&) = delete;

  LogRecord& operator<<(const std::string& text);
  LogRecord& operator<<(const char* text);
  // UTF-16 text (a path), in UTF-8 as the system's conversion writes it.
  LogRecord& operator<<(const std::wstring& text);
  LogRecord& operator<<(uint64_t number);

  // Writes the record. Does not return for LOGLEVEL_FATAL.
  void Finish();

 private:
  LogLevel level_;
  int exit_code_;
  std::string text_;
};

// Text for the thread's current Windows error code: "success" for 0, else
// "(error: N): " and the system's message text.
std::string LastErrorText();

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_LOGGING_H_
