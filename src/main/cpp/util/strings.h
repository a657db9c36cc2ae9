// UTF-8 <-> UTF-16 conversion. A failed conversion prints its own line and
// ends the process with exit code 37.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_STRINGS_H_
#define KELVO_SRC_MAIN_CPP_UTIL_STRINGS_H_

#include <string>

namespace trune_util {

// Converts UTF-8 up to the first NUL into UTF-16.
std::wstring CstringToWstring(const std::string& text);

// Converts UTF-16 up to the first NUL into UTF-8.
std::string WstringToCstring(const std::wstring& text);

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_STRINGS_H_
