// The launcher's own environment: reading a variable whole, and setting one
// that its children inherit.
#include "launcher/util/environment.h"

#include <utility>

#include "launcher/util/error_report.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

bool ReadEnvironmentVariable(const wchar_t* name, std::wstring* value) {
  // Enough for most values; for a longer one the system reports the size it
  // needs (also past what SetEnvironmentVariableW can store: an environment
  // block handed to CreateProcessW may hold such values), and the read is
  // tried again.
  std::wstring buffer;
  // 0 for an unset variable and for an empty one alike.
  if (trune_util::GrowAndRetry(
          [name](wchar_t* text, DWORD size) {
            return GetEnvironmentVariableW(name, text, size);
          },
          MAX_PATH, &buffer) == 0) {
    return false;
  }
  *value = std::move(buffer);
  return true;
}

void WriteEnvironmentVariableOrExit(const std::wstring& name,
                              const std::wstring& value) {
  // Wine stores a longer value cut short without a word, Windows refuses
  // it; either way the child would start with a wrong environment.
  if (value.size() > kMaxEnvironmentValueLength) {
    ReportErrorAndExit(
        "Cannot set environment variable %s: its value has %hs characters, "
        "more than the %hs that a variable can hold",
        name.c_str(), trune_util::DecimalText(value.size()).c_str(),
        trune_util::DecimalText(kMaxEnvironmentValueLength).c_str());
  }
  if (!SetEnvironmentVariableW(name.c_str(), value.c_str())) {
    const std::string reason = FormatLastError();
    ReportErrorAndExit("Cannot set environment variable %s: %hs",
                       name.c_str(), reason.c_str());
  }
  Trace("env: %s=%s", name.c_str(), value.c_str());
}

}  // namespace launcher
}  // namespace kelvo
