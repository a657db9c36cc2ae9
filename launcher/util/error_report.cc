// The launcher's error reports and the text for the last Windows error.
#include "launcher/util/error_report.h"

#include <cstdarg>
#include <cstdlib>

#include "launcher/util/message_format.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/error_text.h"
#include "src/main/cpp/util/std_stream.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

namespace {

void (*cleanup_before_exit)() = nullptr;

// The writer makes the UTF-8 bytes and CR LF line ends of the runtime's UTF-8
// text mode itself (and uses WriteConsoleW on a console), so the stream's
// translation mode is never switched and needs no restoring afterwards.
void WriteErrorMessage(const wchar_t* format, va_list args) {
  const std::wstring message = FormatMessageV(format, args);
  // In the trace too, so that a trace file shows why a run ended.
  Trace(L"error: %s", message.c_str());
  std::wstring text = L"LAUNCHER ERROR: ";
  // A system text ends its lines in CR LF: the writer makes every line end
  // CR LF, so each is written as one.
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] != L'\r' || i + 1 == message.size() ||
        message[i + 1] != L'\n') {
      text += message[i];
    }
  }
  // Always a line end of our own, even after a format that ends in "\n".
  text += L'\n';
  trune_util::WriteWideText(trune_util::StdStream::kError, text);
}

}  // namespace

void ReportError(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteErrorMessage(format, args);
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

std::string FormatLastError() {
  DWORD code = GetLastError();
  if (code == 0) return std::string();
  return trune_util::ErrorCodeAndText(code);
}

}  // namespace launcher
}  // namespace kelvo
