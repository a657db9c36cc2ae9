// The launcher's trace: its state (read once at start), the line format and
// the writer. The bottom floor of the launcher's utilities: error reports and
// the environment write trace lines, so the trace calls neither of them; it
// reads its variable itself, and delivers the lines of its own failures
// through error_display, which sits on that floor beside it.
#include "launcher/util/trace.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "launcher/util/error_display.h"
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
// The trace's objects that own something, in one object: one destructor at
// exit for all of them.
struct TraceState {
  // The trace file, opened for appending (and for reading its first bytes):
  // every line is one write at the file's end under the file's write lock,
  // so the lines of launchers that share the file (a launcher started by
  // another, runs side by side) stay whole. Not inheritable.
  trune_util::AutoHandle file;
  std::wstring file_name;
  // "LAUNCHER TRACE: pid N, ": the process id tells the runs in one file
  // apart.
  std::wstring line_start;
};
TraceState state;
LARGE_INTEGER start_count;
LARGE_INTEGER counts_per_second;

// Every line begins so, and a file is appended to only when it does: one
// literal for both, so that the two cannot drift apart.
#define KELVO_TRACE_LINE_START "LAUNCHER TRACE: "
constexpr char kLineStart[] = KELVO_TRACE_LINE_START;
constexpr DWORD kLineStartSize = sizeof(kLineStart) - 1;

// Launchers that share a trace file take turns through a lock on one byte
// far past any end the file will reach: locked bytes cannot be read by
// others, and these are never data. Locks are released by the system when
// a killed launcher's handle closes.
constexpr DWORD kLockOffsetHigh = 0x7fffffff;
constexpr DWORD kLockOffsetLow = 0xfffffff0;
// A turn is one write, so a lock held for seconds is not let go soon (a
// launcher suspended, or stopped in a debugger, while it writes): after
// kLockTries pauses of kLockPauseMs (ten seconds or more) the trace gives up
// rather than hold up the run.
constexpr DWORD kLockPauseMs = 10;
constexpr int kLockTries = 1000;

class TraceFileLock {
 public:
  TraceFileLock() {
    overlapped_.Offset = kLockOffsetLow;
    overlapped_.OffsetHigh = kLockOffsetHigh;
    // Asked without waiting, again and again, so that the wait has an end:
    // the waiting form on a handle for plain reads and writes has none.
    for (int tries = 0;; ++tries) {
      if (LockFileEx(state.file.Get(),
                     LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                     0, &overlapped_)) {
        locked_ = true;
        return;
      }
      // Without a lock (a file system that has none) the write goes on
      // alone.
      if (GetLastError() != ERROR_LOCK_VIOLATION) return;
      if (tries == kLockTries) {
        kept_out_ = true;
        return;
      }
      Sleep(kLockPauseMs);
    }
  }
  ~TraceFileLock() {
    if (locked_) UnlockFileEx(state.file.Get(), 0, 1, 0, &overlapped_);
  }
  TraceFileLock(const TraceFileLock&) = delete;
  TraceFileLock& operator=(const TraceFileLock&) = delete;

  // Whether another launcher held the lock for the whole wait; the last
  // error is then ERROR_LOCK_VIOLATION.
  bool kept_out() const { return kept_out_; }

 private:
  OVERLAPPED overlapped_ = {};
  bool locked_ = false;
  bool kept_out_ = false;
};

// A name that the system takes for a device whatever the folder and the
// extension: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 (before the
// first dot, trailing spaces aside), CONIN$ and CONOUT$. With the device
// prefix that the trace file gets, the system would make a file of that
// name instead.
bool NamesReservedDevice(const std::wstring& path) {
  const wchar_t* name = path.c_str() + path.find_last_of(L"\\/:") + 1;
  // The name's letters in upper case, up to the first dot, its trailing
  // spaces counted apart (no device name has a space within); `whole` tells
  // whether that was all of it.
  char base[8] = {};
  size_t size = 0;
  size_t spaces = 0;
  const wchar_t* c = name;
  for (; *c != L'\0' && *c != L'.'; ++c) {
    if (*c == L' ') {
      ++spaces;
      continue;
    }
    if (spaces > 0 || size == sizeof(base) - 1) return false;
    const wchar_t upper = *c >= L'a' && *c <= L'z' ? *c - L'a' + L'A' : *c;
    if (upper > 0x7f) return false;
    base[size++] = static_cast<char>(upper);
  }
  const bool whole = *c == L'\0';
  if (whole && spaces == 0 &&
      (std::strcmp(base, "CONIN$") == 0 || std::strcmp(base, "CONOUT$") == 0)) {
    return true;
  }
  if (size == 3) {
    return std::strcmp(base, "CON") == 0 || std::strcmp(base, "PRN") == 0 ||
           std::strcmp(base, "AUX") == 0 || std::strcmp(base, "NUL") == 0;
  }
  return size == 4 &&
         (std::strncmp(base, "COM", 3) == 0 ||
          std::strncmp(base, "LPT", 3) == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// Whether the open trace file may take trace lines: a file that is empty
// (new, or made by a build tool) or begins with a trace line. Anything else
// (a program, a manifest) is never written to. Called under the lock.
bool HoldsOnlyTrace() {
  if (GetFileType(state.file.Get()) != FILE_TYPE_DISK) return true;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(state.file.Get(), &size)) return false;
  if (size.QuadPart == 0) return true;
  char start[kLineStartSize] = {};
  DWORD read = 0;
  OVERLAPPED at_start = {};
  return ReadFile(state.file.Get(), start, kLineStartSize, &read,
                  &at_start) &&
         read == kLineStartSize &&
         std::memcmp(start, kLineStart, kLineStartSize) == 0;
}

uint64_t MillisecondsSinceStart() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (counts_per_second.QuadPart <= 0) return 0;
  return static_cast<uint64_t>(now.QuadPart - start_count.QuadPart) * 1000 /
         static_cast<uint64_t>(counts_per_second.QuadPart);
}

// Writes the bytes at the end of the trace file; false (the last error
// telling why) when the lock stays taken, the system refuses or writes less.
bool AppendToTraceFile(const std::string& bytes) {
  TraceFileLock lock;
  if (lock.kept_out()) return false;
  DWORD written = 0;
  return WriteFile(state.file.Get(), bytes.data(),
                   static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// The trace's own failure, reported as ReportError reports (without the
// trace line that ReportError adds: the trace is off by then).
void ReportTraceFailure(const char* what, const std::wstring& name,
                        const std::string& reason) {
  DeliverErrorLine(
      ErrorLineText(FormatMessageText("Cannot %hs the trace file %s: %hs", what,
                                      EchoText(name).c_str(), reason.c_str())));
}

}  // namespace

std::string TraceCodeText(unsigned long code) {
  const uint32_t value = static_cast<uint32_t>(code);
  std::string text = trune_util::DecimalText(value);
  text += " (0x";
  text += trune_util::Hex8Text(value);
  text += ')';
  return text;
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
  // "0" turns it off, as users expect of such a variable.
  if (value == L"0") return;
  QueryPerformanceFrequency(&counts_per_second);
  QueryPerformanceCounter(&start_count);
  trune_util::AppendAscii(KELVO_TRACE_LINE_START "pid ", &state.line_start);
  trune_util::AppendAscii(
      trune_util::DecimalText(GetCurrentProcessId()).c_str(),
      &state.line_start);
  trune_util::AppendAscii(", ", &state.line_start);
  if (value == L"1") {
    target = TraceTarget::kStandardError;
    return;
  }
  // A name that has no Windows form is reported like one that cannot be
  // opened: the trace must never end the run.
  std::wstring path;
  std::string reason;
  if (!trune_util::MakeAbsoluteWindowsPath(value.c_str(), &path, &reason)) {
    ReportTraceFailure("open", value, reason);
    return;
  }
  if (!trune_util::IsNullDevicePath(value.c_str())) {
    // Made absolute once: a launcher that this one starts, in whatever
    // directory, writes to the same file.
    const std::wstring absolute = trune_util::SkipDevicePrefix(path.c_str());
    SetEnvironmentVariableW(
        kTraceVariable,
        trune_util::NeedsDevicePrefix(absolute) ? path.c_str()
                                                : absolute.c_str());
    if (NamesReservedDevice(value)) {
      ReportTraceFailure("open", value,
                         "it names a device; of the devices, the trace "
                         "writes only to NUL");
      return;
    }
  }
  state.file.Reset(CreateFileW(
      path.c_str(), FILE_READ_DATA | FILE_APPEND_DATA,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!state.file.IsValid()) {
    ReportTraceFailure("open", value, trune_util::LastErrorCodeAndText());
    return;
  }
  std::string refusal;
  {
    TraceFileLock lock;
    if (lock.kept_out()) {
      refusal = trune_util::LastErrorCodeAndText();
    } else if (!HoldsOnlyTrace()) {
      refusal =
          "it is not empty and does not begin with \"LAUNCHER TRACE: \", so "
          "it is left as it is";
    }
  }
  if (!refusal.empty()) {
    state.file.Reset(INVALID_HANDLE_VALUE);
    ReportTraceFailure("open", value, refusal);
    return;
  }
  state.file_name = value;
  target = TraceTarget::kFile;
}

bool TraceOn() { return target != TraceTarget::kOff; }

void Trace(const char* format, ...) {
  if (target == TraceTarget::kOff) return;
  va_list args;
  va_start(args, format);
  const std::wstring message = FormatMessageV(format, args);
  va_end(args);
  std::wstring line = state.line_start;
  trune_util::AppendAscii(
      trune_util::DecimalText(MillisecondsSinceStart()).c_str(), &line);
  trune_util::AppendAscii(" ms: ", &line);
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
    state.file.Reset(INVALID_HANDLE_VALUE);
    ReportTraceFailure("write", state.file_name, reason);
  }
}

}  // namespace launcher
}  // namespace kelvo
