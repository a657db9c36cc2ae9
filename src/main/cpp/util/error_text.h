// The system's message texts for Windows error codes. The one place that
// asks FormatMessage for them.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_ERROR_TEXT_H_
#define KELVO_SRC_MAIN_CPP_UTIL_ERROR_TEXT_H_

#include <cstdint>
#include <string>

namespace trune_util {

// The system's text for `code` in the neutral default language, as the
// system gives it, line end included. False when the system has none; the
// thread's last error then says why.
bool SystemErrorText(uint32_t code, std::wstring* text);

// "(error: N): " and the system text for `code` in UTF-8, as narrow message
// arguments are (only the part before it when there is none).
std::string ErrorCodeAndText(uint32_t code);
// ErrorCodeAndText of the thread's last error; "" when that is 0.
std::string LastErrorCodeAndText();

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_ERROR_TEXT_H_
