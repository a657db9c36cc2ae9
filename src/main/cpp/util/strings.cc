// UTF-8 <-> UTF-16 conversion through the system's code page 65001, and the
// small number formatters used to build the library's messages.
#include "src/main/cpp/util/strings.h"

#include <cstdlib>
#include <vector>

#include "src/main/cpp/util/exit_code.h"
#include "src/main/cpp/util/std_stream.h"
#include "src/main/cpp/util/windows_api.h"

namespace trune_util {

namespace {

std::wstring Widen(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// The "%d (0x%08x)" part of a failure line.
std::string ErrorCodeText(uint32_t error) {
  return SignedDecimalText(static_cast<int32_t>(error)) + " (0x" +
         Hex8Text(error) + ")";
}

}  // namespace

std::string DecimalText(uint64_t value) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::string text;
  while (n > 0) text.push_back(digits[--n]);
  return text;
}

std::string SignedDecimalText(int64_t value) {
  if (value >= 0) return DecimalText(static_cast<uint64_t>(value));
  // Negate in unsigned arithmetic so that the smallest value works too.
  return "-" + DecimalText(0 - static_cast<uint64_t>(value));
}

std::string Hex8Text(uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i) {
    text[i] = kDigits[value & 0xf];
    value >>= 4;
  }
  return text;
}

std::string CstringToWstringFailureLine(uint32_t error, const char* input) {
  return "CstringToWstring: failed with error " + ErrorCodeText(error) +
         ", invalid input \"" + input + "\"\n";
}

std::wstring WstringToCstringFailureLine(uint32_t error,
                                         const wchar_t* input) {
  return Widen("WstringToCstring: failed with error " + ErrorCodeText(error) +
               ", invalid input \"") +
         input + L"\"\n";
}

std::wstring CstringToWstring(const std::string& text) {
  // A UTF-8 input never needs more UTF-16 units than it has bytes, so the
  // first buffer suffices; the size query below is only a safeguard.
  std::vector<wchar_t> buffer(text.size() + 1);
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, buffer.data(),
                              static_cast<int>(buffer.size()));
  DWORD error = n > 0 ? 0 : GetLastError();
  if (n <= 0 && error == ERROR_INSUFFICIENT_BUFFER) {
    int needed = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    error = needed > 0 ? 0 : GetLastError();
    if (needed > 0) {
      buffer.assign(static_cast<size_t>(needed), L'\0');
      n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, buffer.data(),
                              needed);
      if (n <= 0) error = GetLastError();
    }
  }
  if (n <= 0) {
    WriteNarrowText(StdStream::kError,
                    CstringToWstringFailureLine(error, text.c_str()));
    std::exit(kExitCodeBadInput);
  }
  return std::wstring(buffer.data());
}

std::string WstringToCstring(const std::wstring& text) {
  // Text outside ASCII needs more bytes than it has characters; then the
  // size query and the second, exactly sized conversion do the work.
  std::vector<char> buffer(text.size() + 1);
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer.data(),
                              static_cast<int>(buffer.size()), nullptr,
                              nullptr);
  DWORD error = n > 0 ? 0 : GetLastError();
  if (n <= 0 && error == ERROR_INSUFFICIENT_BUFFER) {
    int needed = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0,
                                     nullptr, nullptr);
    error = needed > 0 ? 0 : GetLastError();
    if (needed > 0) {
      buffer.assign(static_cast<size_t>(needed), '\0');
      n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer.data(),
                              needed, nullptr, nullptr);
      if (n <= 0) error = GetLastError();
    }
  }
  if (n <= 0) {
    WriteWideText(StdStream::kError,
                  WstringToCstringFailureLine(error, text.c_str()));
    std::exit(kExitCodeBadInput);
  }
  return std::string(buffer.data());
}

}  // namespace trune_util
