// Unbuffered writers for the standard streams. The runtime's text mode is not
// used: Wine's runtime ignores its UTF-8 mode on files and pipes, so the
// UTF-8 bytes and CR LF line ends are made here and written with WriteFile.
#include "src/main/cpp/util/std_stream.h"

#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

namespace trune_util {

namespace {

// Read at every call: the handles may have been replaced since start-up.
HANDLE StreamHandle(StdStream stream) {
  return GetStdHandle(stream == StdStream::kOutput ? STD_OUTPUT_HANDLE
                                                   : STD_ERROR_HANDLE);
}

bool IsUsable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

std::string WithCrLf(const char* data, size_t size) {
  std::string out;
  out.reserve(size + size / 8);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') out.push_back('\r');
    out.push_back(data[i]);
  }
  return out;
}

void WriteAllBytes(HANDLE handle, const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
      return;
    }
    data += written;
    left -= written;
  }
}

void WriteAllConsole(HANDLE handle, const std::wstring& text) {
  const wchar_t* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    // Old consoles reject large single writes.
    DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteConsoleW(handle, data, chunk, &written, nullptr) ||
        written == 0) {
      return;
    }
    data += written;
    left -= written;
  }
}

}  // namespace

std::string WideToTextModeUtf8(const std::wstring& text) {
  // The whole length, embedded NULs too, as a stream write would.
  std::string utf8;
  AppendWellFormedUtf8(text, &utf8);
  // No UTF-8 sequence of a non-ASCII character holds the byte 0x0A.
  return WithCrLf(utf8.data(), utf8.size());
}

void WriteWideText(StdStream stream, const std::wstring& text) {
  HANDLE handle = StreamHandle(stream);
  if (!IsUsable(handle) || text.empty()) return;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // The console shows UTF-16 directly and makes its own line ends.
    WriteAllConsole(handle, text);
  } else {
    WriteAllBytes(handle, WideToTextModeUtf8(text));
  }
}

void WriteNarrowText(StdStream stream, const std::string& text) {
  HANDLE handle = StreamHandle(stream);
  if (!IsUsable(handle) || text.empty()) return;
  WriteAllBytes(handle, WithCrLf(text.data(), text.size()));
}

}  // namespace trune_util
