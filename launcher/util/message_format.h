// Expansion of the launcher's printf-style message formats, in which "%s"
// takes a wide string and "%hs" a narrow one, whatever the C runtime's own
// printf family thinks these mean. The formats themselves are narrow (UTF-8,
// in practice ASCII): half the bytes of wide ones in every copy of
// launcher.exe; the text they make is wide.
#ifndef KELVO_LAUNCHER_UTIL_MESSAGE_FORMAT_H_
#define KELVO_LAUNCHER_UTIL_MESSAGE_FORMAT_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {
namespace launcher {

// Expands "%s" (const wchar_t*), "%hs" (const char*, its bytes taken as UTF-8,
// a byte that is not well-formed as U+FFFD) and "%%". A null string argument
// is written as "(null)". Any other conversion is copied unchanged.
std::wstring FormatMessageV(const char* format, va_list args);
std::wstring FormatMessageText(const char* format, ...);

// The line of an error report: "LAUNCHER ERROR: " (or another `prefix`), the
// message, each of its line ends one "\n" (a system text's CR LF too), and
// a line end of its own, even after a message that ends in "\n" (not after
// one that ends in a system text's CR LF, which is its line end).
// Written by ReportError and ReportWarning, and by the trace for its own
// failures (the trace cannot call ReportError, which traces).
std::wstring ErrorLineText(const std::wstring& message,
                           const char* prefix = "LAUNCHER ERROR: ");

// Input echoed in a message (launch data, manifest bytes) or a trace line,
// made safe for a terminal and for UTF-8 text: control characters (C0, DEL
// and C1) and bytes that are not well-formed UTF-8 are written as "\xNN" (C1
// as "\u00NN"), a surrogate without its pair as "\uNNNN", and past
// `max_length` characters the rest is cut and marked with kEchoCutMarker.
// The trace passes kEchoUncut: its command lines are worth seeing whole.
constexpr size_t kMaxEchoLength = 512;
constexpr size_t kEchoUncut = SIZE_MAX;
constexpr wchar_t kEchoCutMarker[] = L"[...]";
std::wstring EchoText(std::string_view utf8_bytes,
                      size_t max_length = kMaxEchoLength);
std::wstring EchoText(std::wstring_view text,
                      size_t max_length = kMaxEchoLength);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_MESSAGE_FORMAT_H_
