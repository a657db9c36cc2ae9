// The launcher's error reports, the windowed launcher's message box at the
// end of a run, and the text for the last Windows error.
#include "launcher/util/error_report.h"

#include <cstdarg>
#include <cstdlib>

#include "launcher/util/error_display.h"
#include "launcher/util/message_format.h"
#include "launcher/util/process_names.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/error_text.h"

namespace kelvo {
namespace launcher {

namespace {

// The windowed launcher traces once, at its first error, where its errors
// go: so that a trace shows whether a message box was chosen, and tests
// can check that choice with the box turned off.
void TraceErrorDisplay() {
  static bool traced = false;
  if (traced) return;
  traced = true;
  if (!RunsWindowed()) return;
  // By ErrorDisplay's order.
  static const char* const kChoices[] = {
      "the standard error stream", "a message box as the launcher ends",
      "the trace only (box off)"};
  Trace("display: %hs", kChoices[static_cast<int>(ErrorDisplayOfThisRun())]);
}

void (*cleanup_before_exit)() = nullptr;

// The writer makes the UTF-8 bytes and CR LF line ends of the runtime's UTF-8
// text mode itself (and uses WriteConsoleW on a console), so the stream's
// translation mode is never switched and needs no restoring afterwards.
void WriteErrorMessage(const char* format, va_list args,
                       const char* prefix = "LAUNCHER ERROR: ",
                       const char* trace_tag = "error",
                       void (*deliver)(const std::wstring&) = DeliverErrorLine) {
  const std::wstring message = FormatMessageV(format, args);
  // In the trace too, so that a trace file shows why a run ended.
  Trace("%hs: %s", trace_tag, message.c_str());
  TraceErrorDisplay();
  deliver(ErrorLineText(message, prefix));
}

}  // namespace

void ReportError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteErrorMessage(format, args);
  va_end(args);
}

void ReportWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Never in the windowed launcher's box: a warning does not end the run.
  WriteErrorMessage(format, args, "LAUNCHER WARNING: ", "warning",
                    DeliverWarningLine);
  va_end(args);
}

void ReportErrorAndExit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteErrorMessage(format, args);
  va_end(args);
  // Unset first: an error inside the clean-up ends the process without
  // running it again.
  void (*cleanup)() = cleanup_before_exit;
  cleanup_before_exit = nullptr;
  if (cleanup != nullptr) cleanup();
  Trace("exit: 1 (launcher error)");
  ShowCollectedErrors();
  // The normal exit, so that at-exit handlers run and streams are flushed.
  std::exit(1);
}

void SetCleanupBeforeExit(void (*cleanup)()) { cleanup_before_exit = cleanup; }

void ShowCollectedErrors() {
  std::wstring text;
  if (!TakeCollectedErrors(&text)) return;
  Trace("display: message box shown");
  if (!ShowErrorBox(text)) {
    const std::string reason = FormatLastError();
    Trace("display: no message box: %hs", reason.c_str());
  }
}

std::string FormatLastError() { return trune_util::LastErrorCodeAndText(); }

}  // namespace launcher
}  // namespace kelvo
