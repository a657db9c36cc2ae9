// Text output on the standard streams with the bytes that a Windows text-mode
// stream in UTF-8 mode would produce: UTF-8, every line feed as CR LF. On a
// real console the text is written as UTF-16 so that it shows correctly.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_STD_STREAM_H_
#define KELVO_SRC_MAIN_CPP_UTIL_STD_STREAM_H_

#include <cstddef>
#include <string>

namespace trune_util {

enum class StdStream { kOutput, kError };

// Writes UTF-16 text as UTF-8 with CR LF line ends. Write errors are ignored.
void WriteWideText(StdStream stream, const std::wstring& text);

// Writes narrow text unchanged except that every line feed becomes CR LF, as
// the runtime's narrow text mode does. Write errors are ignored.
void WriteNarrowText(StdStream stream, const std::string& text);

// The UTF-8 bytes with CR LF line ends that WriteWideText produces for a file
// or a pipe (kept apart from the system calls so that it can be tested).
std::string WideToTextModeUtf8(const std::wstring& text);

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_STD_STREAM_H_
