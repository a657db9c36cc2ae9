// UTF-8 <-> UTF-16 conversion, and the number texts of the library's
// messages. A failed conversion prints its own line and ends the process with
// exit code 37.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_STRINGS_H_
#define KELVO_SRC_MAIN_CPP_UTIL_STRINGS_H_

#include <cstdint>
#include <string>

namespace trune_util {

// Converts UTF-8 up to the first NUL into UTF-16.
std::wstring CstringToWstring(const std::string& text);

// Converts UTF-16 up to the first NUL into UTF-8.
std::string WstringToCstring(const std::wstring& text);

// Digits for messages, without the C runtime's printf family.
std::string DecimalText(uint64_t value);
std::string SignedDecimalText(int64_t value);
// Exactly eight lower-case hexadecimal digits.
std::string Hex8Text(uint32_t value);

// The lines that a failed conversion writes before the process ends, e.g.
// "CstringToWstring: failed with error 87 (0x00000057), invalid input "x"\n".
std::string CstringToWstringFailureLine(uint32_t error, const char* input);
std::wstring WstringToCstringFailureLine(uint32_t error, const wchar_t* input);

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_STRINGS_H_
