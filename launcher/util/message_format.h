// Expansion of the launcher's wide printf-style message formats, in which
// "%s" takes a wide string and "%hs" a narrow one, whatever the C runtime's
// own printf family thinks these mean.
#ifndef KELVO_LAUNCHER_UTIL_MESSAGE_FORMAT_H_
#define KELVO_LAUNCHER_UTIL_MESSAGE_FORMAT_H_

#include <cstdarg>
#include <string>

namespace kelvo {
namespace launcher {

// Expands "%s" (const wchar_t*), "%hs" (const char*, its bytes taken as UTF-8)
// and "%%". A null string argument is written as "(null)". Any other
// conversion is copied unchanged.
std::wstring FormatMessageV(const wchar_t* format, va_list args);
std::wstring FormatMessageText(const wchar_t* format, ...);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_MESSAGE_FORMAT_H_
