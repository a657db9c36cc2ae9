// The launcher's error reports, and the text for the thread's last Windows
// error.
//
// The launcher's convention: a helper that can fail gives false (with the
// system's error left for FormatLastError, or a text for the caller) and its
// caller reports. The functions that end the process instead (through
// ReportErrorAndExit) say so in their names (...OrExit) or, where the names
// are the known ones (IsExistingFile, LookupLaunchInfo, Rlocation,
// BuildCommandLine, ...), stand in a group of their header headed "Ending
// the process". Helpers that report their own failure and give false stand
// in a group of their own too (path_strings.h).
#ifndef KELVO_LAUNCHER_UTIL_ERROR_REPORT_H_
#define KELVO_LAUNCHER_UTIL_ERROR_REPORT_H_

#include <string>

namespace kelvo {
namespace launcher {

// Formats are narrow printf-style formats (FormatMessageV) in which "%s"
// takes a wide string (const wchar_t*) and "%hs" a narrow one (const char*).

// Prints "LAUNCHER ERROR: " and the message on the standard error stream
// (the windowed launcher without one collects it for its message box:
// error_display.h), and writes it to the trace.
void ReportError(const char* format, ...);
// Prints "LAUNCHER WARNING: " and the message: the run goes on, but not as
// configured. Never in the windowed launcher's message box: without a
// standard error stream a warning is in the trace only.
void ReportWarning(const char* format, ...);
// As ReportError, then runs the clean-up before exit, if one is set, shows
// the collected errors (ShowCollectedErrors) and ends the process with exit
// code 1.
[[noreturn]] void ReportErrorAndExit(const char* format, ...);
// Sets (or, with null, unsets) what ReportErrorAndExit runs before the process
// ends: the removal of what the run made. It runs at most once, and must not
// end the process itself.
void SetCleanupBeforeExit(void (*cleanup)());
// Shows the errors collected for the windowed launcher's message box, all in
// one box, and returns once it is closed; nothing when there are none.
// Called as the launcher ends, on every path that ends it normally.
void ShowCollectedErrors();
// "(error: N): " and the system text for the thread's last error; "" for 0.
std::string FormatLastError();

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_ERROR_REPORT_H_
