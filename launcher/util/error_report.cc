// The launcher's error reports and the text for the last Windows error.
#include "launcher/util/error_report.h"

#include <cstdarg>
#include <cstdlib>

#include "launcher/util/message_format.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/error_text.h"
#include "src/main/cpp/util/std_stream.h"

namespace kelvo {
namespace launcher {

namespace {

void (*cleanup_before_exit)() = nullptr;

// The writer makes the UTF-8 bytes and CR LF line ends of the runtime's UTF-8
// text mode itself (and uses WriteConsoleW on a console), so the stream's
// translation mode is never switched and needs no restoring afterwards.
void WriteErrorMessage(const wchar_t* format, va_list args,
                       const wchar_t* prefix = L"LAUNCHER ERROR: ",
                       const wchar_t* trace_tag = L"error") {
  const std::wstring message = FormatMessageV(format, args);
  // In the trace too, so that a trace file shows why a run ended.
  Trace(L"%s: %s", trace_tag, message.c_str());
  trune_util::WriteWideText(trune_util::StdStream::kError,
                            ErrorLineText(message, prefix));
}

}  // namespace

void ReportError(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteErrorMessage(format, args);
  va_end(args);
}

void ReportWarning(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteErrorMessage(format, args, L"LAUNCHER WARNING: ", L"warning");
  va_end(args);
}

void ReportErrorAndExit(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteErrorMessage(format, args);
  va_end(args);
  // Unset first: an error inside the clean-up ends the process without
  // running it again.
  void (*cleanup)() = cleanup_before_exit;
  cleanup_before_exit = nullptr;
  if (cleanup != nullptr) cleanup();
  Trace(L"exit: 1 (launcher error)");
  // The normal exit, so that at-exit handlers run and streams are flushed.
  std::exit(1);
}

void SetCleanupBeforeExit(void (*cleanup)()) { cleanup_before_exit = cleanup; }

std::string FormatLastError() { return trune_util::LastErrorCodeAndText(); }

}  // namespace launcher
}  // namespace kelvo
