// The launcher's trace: when KELVO_LAUNCHER_TRACE is set, one line per
// decision (how the launcher found itself, runfiles, lookups, interpreter,
// environment, command line, child, clean-up) on the standard error stream
// ("1") or appended to the file that the value names. Unset, tracing costs
// the one variable read of StartTrace.
#ifndef KELVO_LAUNCHER_UTIL_TRACE_H_
#define KELVO_LAUNCHER_UTIL_TRACE_H_

#include <string>

namespace kelvo {
namespace launcher {

// The variable that turns the trace on.
constexpr const wchar_t* kTraceVariable = L"KELVO_LAUNCHER_TRACE";

// Reads the variable and, for a file, opens it for appending; a file that
// cannot be opened is reported once (ReportError) and the run goes on
// without a trace. Called once, first thing in the entry.
void StartTrace();

// Whether lines are written. Call sites whose arguments cost anything to
// make test this first.
bool TraceOn();

// Writes "LAUNCHER TRACE: <ms> ms: " and the message, formatted as the
// error messages are ("%s" a wide string, "%hs" a narrow one), and escaped
// as an echo is (EchoText, not cut) so that a line stays one line of plain
// text. Nothing when the trace is off.
void Trace(const char* format, ...);

// An exit code as the trace shows it: decimal, then "(0x" and eight hex
// digits ")", so that a status such as 0xc0000005 is seen as one.
std::string TraceCodeText(unsigned long code);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_TRACE_H_
