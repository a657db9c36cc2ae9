// The launcher's error reports, and the text for the thread's last Windows
// error.
#ifndef KELVO_LAUNCHER_UTIL_ERROR_REPORT_H_
#define KELVO_LAUNCHER_UTIL_ERROR_REPORT_H_

#include <string>

namespace kelvo {
namespace launcher {

// Formats are wide printf-style formats in which "%s" takes a wide string
// (const wchar_t*) and "%hs" a narrow one (const char*).

// Prints "LAUNCHER ERROR: " and the message on the standard error stream
// (the windowed launcher without one collects it for its message box:
// error_display.h), and writes it to the trace.
void ReportError(const wchar_t* format, ...);
// As ReportError, then shows the collected errors (ShowCollectedErrors) and
// ends the process with exit code 1.
[[noreturn]] void ReportErrorAndExit(const wchar_t* format, ...);
// Shows the errors collected for the windowed launcher's message box, all in
// one box, and returns once it is closed; nothing when there are none.
// Called as the launcher ends, on every path that ends it normally.
void ShowCollectedErrors();
// "(error: N): " and the system text for the thread's last error; "" for 0.
std::string FormatLastError();

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_ERROR_REPORT_H_
