// The system's message texts for Windows error codes.
#include "src/main/cpp/util/error_text.h"

#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

namespace trune_util {

namespace {

constexpr DWORD kFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER |
                         FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr DWORD kLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);

}  // namespace

bool SystemErrorText(uint32_t code, std::wstring* text) {
  AutoLocalMemory buffer;
  // The system allocates the text and writes its address into `buffer`.
  const DWORD length =
      FormatMessageW(kFlags, nullptr, code, kLanguage,
                     reinterpret_cast<LPWSTR>(buffer.Receive()), 0, nullptr);
  // The owner keeps the last error of a failed call for the caller.
  if (length == 0 || !buffer.IsValid()) return false;
  text->assign(static_cast<const wchar_t*>(buffer.Get()), length);
  return true;
}

std::string ErrorCodeAndText(uint32_t code) {
  std::string text = "(error: ";
  text += DecimalText(code);
  text += "): ";
  // Asked for in UTF-16 and turned into UTF-8 here, as the system's
  // conversion writes it: the narrow text would be in the ANSI code page,
  // which is not what the messages carry.
  std::wstring system_text;
  if (SystemErrorText(code, &system_text)) {
    AppendWellFormedUtf8(system_text, &text);
  }
  return text;
}

std::string LastErrorCodeAndText() {
  const DWORD code = GetLastError();
  return code == 0 ? std::string() : ErrorCodeAndText(code);
}

}  // namespace trune_util
