// The UTF-8 <-> UTF-16 conversions through the system's code page 65001.
#include "src/main/cpp/util/strings.h"

#include <cstdlib>
#include <string>

#include "src/main/cpp/util/exit_code.h"
#include "src/main/cpp/util/std_stream.h"
#include "src/main/cpp/util/windows_api.h"

namespace trune_util {

// The two conversions below are not GrowAndRetry's kind of call: the
// system's conversions fail (ERROR_INSUFFICIENT_BUFFER) rather than give the
// size they need, and an empty text is a success that the helper's 0 would
// take for a failure.
std::wstring CstringToWstring(const std::string& text) {
  // A UTF-8 input never needs more UTF-16 units than it has bytes, so the
  // first buffer suffices; the size query below is only a safeguard.
  std::wstring buffer(text.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &buffer[0],
                              static_cast<int>(buffer.size()));
  DWORD error = n > 0 ? 0 : GetLastError();
  if (n <= 0 && error == ERROR_INSUFFICIENT_BUFFER) {
    int needed = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    error = needed > 0 ? 0 : GetLastError();
    if (needed > 0) {
      buffer.assign(static_cast<size_t>(needed), L'\0');
      n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &buffer[0],
                              needed);
      if (n <= 0) error = GetLastError();
    }
  }
  if (n <= 0) {
    WriteNarrowText(StdStream::kError,
                    CstringToWstringFailureLine(error, text.c_str()));
    std::exit(kExitCodeBadInput);
  }
  // Up to the first NUL that the conversion wrote.
  buffer.resize(std::char_traits<wchar_t>::length(buffer.c_str()));
  return buffer;
}

std::string WstringToCstring(const std::wstring& text) {
  // Text outside ASCII needs more bytes than it has characters; then the
  // size query and the second, exactly sized conversion do the work.
  std::string buffer(text.size() + 1, '\0');
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &buffer[0],
                              static_cast<int>(buffer.size()), nullptr,
                              nullptr);
  DWORD error = n > 0 ? 0 : GetLastError();
  if (n <= 0 && error == ERROR_INSUFFICIENT_BUFFER) {
    int needed = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0,
                                     nullptr, nullptr);
    error = needed > 0 ? 0 : GetLastError();
    if (needed > 0) {
      buffer.assign(static_cast<size_t>(needed), '\0');
      n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &buffer[0],
                              needed, nullptr, nullptr);
      if (n <= 0) error = GetLastError();
    }
  }
  if (n <= 0) {
    WriteWideText(StdStream::kError,
                  WstringToCstringFailureLine(error, text.c_str()));
    std::exit(kExitCodeBadInput);
  }
  // Up to the first NUL that the conversion wrote.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

}  // namespace trune_util
