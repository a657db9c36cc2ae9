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

// The system allocates the text and writes its address into `buffer`.
DWORD FormatInto(uint32_t code, HLOCAL* buffer, char) {
  return FormatMessageA(kFlags, nullptr, code, kLanguage,
                        reinterpret_cast<LPSTR>(buffer), 0, nullptr);
}

DWORD FormatInto(uint32_t code, HLOCAL* buffer, wchar_t) {
  return FormatMessageW(kFlags, nullptr, code, kLanguage,
                        reinterpret_cast<LPWSTR>(buffer), 0, nullptr);
}

template <typename Char>
bool FormatSystemText(uint32_t code, std::basic_string<Char>* text) {
  AutoLocalMemory buffer;
  DWORD length = FormatInto(code, buffer.Receive(), Char());
  // The owner keeps the last error of a failed call for the caller.
  if (length == 0 || !buffer.IsValid()) return false;
  text->assign(static_cast<const Char*>(buffer.Get()), length);
  return true;
}

}  // namespace

bool SystemErrorText(uint32_t code, std::string* text) {
  return FormatSystemText(code, text);
}

bool SystemErrorText(uint32_t code, std::wstring* text) {
  return FormatSystemText(code, text);
}

std::string ErrorCodeAndText(uint32_t code) {
  std::string text = "(error: " + DecimalText(code) + "): ";
  std::string system_text;
  if (SystemErrorText(code, &system_text)) text += system_text;
  return text;
}

}  // namespace trune_util
