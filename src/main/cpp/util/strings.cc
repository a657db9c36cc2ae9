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

uint32_t NextCodePoint(std::wstring_view text, size_t* i) {
  uint32_t c = static_cast<uint16_t>(text[(*i)++]);
  if (c >= 0xd800 && c <= 0xdbff && *i < text.size() &&
      text[*i] >= 0xdc00 && text[*i] <= 0xdfff) {
    c = 0x10000 + ((c - 0xd800) << 10) +
        (static_cast<uint16_t>(text[(*i)++]) - 0xdc00);
  }
  return c;
}

size_t EncodeUtf8(uint32_t c, char bytes[4]) {
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    return 1;
  }
  const int more = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
  static const unsigned char kLeads[] = {0, 0xc0, 0xe0, 0xf0};
  bytes[0] = static_cast<char>(kLeads[more] | (c >> (6 * more)));
  for (int k = 1; k <= more; ++k) {
    bytes[k] = static_cast<char>(0x80 | ((c >> (6 * (more - k))) & 0x3f));
  }
  return static_cast<size_t>(more) + 1;
}

void AppendUtf8(std::wstring_view text, std::string* out) {
  for (size_t i = 0; i < text.size();) {
    char bytes[4];
    out->append(bytes, EncodeUtf8(NextCodePoint(text, &i), bytes));
  }
}

std::wstring DecodeUtf8(const char* text) {
  std::wstring decoded;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
       *p != 0;) {
    uint32_t c = *p++;
    int more = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
    if (more > 0) c &= 0x3f >> more;
    for (; more > 0 && (*p & 0xc0) == 0x80; --more) c = c << 6 | (*p++ & 0x3f);
    if (c >= 0x10000) {
      decoded += static_cast<wchar_t>(0xd800 + ((c - 0x10000) >> 10));
      c = 0xdc00 + (c & 0x3ff);
    }
    decoded += static_cast<wchar_t>(c);
  }
  return decoded;
}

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

// The two conversions below are not GrowAndRetry's kind of call: the
// system's conversions fail (ERROR_INSUFFICIENT_BUFFER) rather than give the
// size they need, and an empty text is a success that the helper's 0 would
// take for a failure.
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
