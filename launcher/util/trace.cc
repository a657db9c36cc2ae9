// The launcher's trace: its state (read once at start), the line format and
// the writer. The bottom floor of the launcher's utilities: error reports and
// the environment write trace lines, so the trace calls neither of them; it
// reads its variable and reports its own failures itself.
#include "launcher/util/trace.h"

#include <cstdarg>
#include <cstdint>

#include "launcher/util/message_format.h"
#include "src/main/cpp/util/error_text.h"
#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/std_stream.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

namespace {

enum class TraceTarget { kOff, kStandardError, kFile };

TraceTarget target = TraceTarget::kOff;
// The trace file, opened for appending only: every line is one write at the
// file's end, so the lines of launchers that share the file (a launcher
// started by another) do not tear. Not inheritable.
trune_util::AutoHandle trace_file;
std::wstring trace_file_name;
LARGE_INTEGER start_count;
LARGE_INTEGER counts_per_second;

uint64_t MillisecondsSinceStart() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (counts_per_second.QuadPart <= 0) return 0;
  return static_cast<uint64_t>(now.QuadPart - start_count.QuadPart) * 1000 /
         static_cast<uint64_t>(counts_per_second.QuadPart);
}

// Writes the bytes at the end of the trace file; false when the system
// refuses or writes less.
bool AppendToTraceFile(const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(trace_file.Get(), bytes.data(),
                   static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// The trace's own failure, reported as ReportError reports (without the
// trace line that ReportError adds: the trace is off by then).
void ReportTraceFailure(const wchar_t* what, const std::wstring& name,
                        const std::string& reason) {
  trune_util::WriteWideText(
      trune_util::StdStream::kError,
      ErrorLineText(FormatMessageText(L"Cannot %s the trace file %s: %hs", what,
                                      name.c_str(), reason.c_str())));
}

}  // namespace

std::string TraceCodeText(unsigned long code) {
  const uint32_t value = static_cast<uint32_t>(code);
  return trune_util::DecimalText(value) + " (0x" + trune_util::Hex8Text(value) +
         ")";
}

void StartTrace() {
  // Read as ReadEnvironmentVariable reads; the environment room sits above
  // the trace (it traces what it sets).
  std::wstring value;
  if (trune_util::GrowAndRetry(
          [](wchar_t* text, DWORD size) {
            return GetEnvironmentVariableW(kTraceVariable, text, size);
          },
          MAX_PATH, &value) == 0) {
    return;
  }
  QueryPerformanceFrequency(&counts_per_second);
  QueryPerformanceCounter(&start_count);
  if (value == L"1") {
    target = TraceTarget::kStandardError;
    return;
  }
  // A name that has no Windows form is reported like one that cannot be
  // opened: the trace must never end the run.
  std::wstring path;
  std::string reason;
  if (!trune_util::MakeAbsoluteWindowsPath(value.c_str(), &path, &reason)) {
    ReportTraceFailure(L"open", value, reason);
    return;
  }
  trace_file.Reset(
      CreateFileW(path.c_str(), FILE_APPEND_DATA,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!trace_file.IsValid()) {
    ReportTraceFailure(L"open", value, trune_util::LastErrorCodeAndText());
    return;
  }
  trace_file_name = value;
  target = TraceTarget::kFile;
}

bool TraceOn() { return target != TraceTarget::kOff; }

void Trace(const wchar_t* format, ...) {
  if (target == TraceTarget::kOff) return;
  va_list args;
  va_start(args, format);
  const std::wstring message = FormatMessageV(format, args);
  va_end(args);
  std::wstring line = L"LAUNCHER TRACE: ";
  for (char digit : trune_util::DecimalText(MillisecondsSinceStart())) {
    line += static_cast<wchar_t>(digit);
  }
  line += L" ms: ";
  line += EchoText(message, kEchoUncut);
  line += L'\n';
  if (target == TraceTarget::kStandardError) {
    trune_util::WriteWideText(trune_util::StdStream::kError, line);
    return;
  }
  if (!AppendToTraceFile(trune_util::WideToTextModeUtf8(line))) {
    // Reported once: the trace stops, the run goes on.
    const std::string reason = trune_util::LastErrorCodeAndText();
    target = TraceTarget::kOff;
    trace_file.Reset(INVALID_HANDLE_VALUE);
    ReportTraceFailure(L"write", trace_file_name, reason);
  }
}

}  // namespace launcher
}  // namespace kelvo
