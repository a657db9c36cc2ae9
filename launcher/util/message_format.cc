// Expansion of the launcher's message formats. Written by hand because the C
// runtimes disagree on what "%s" means in a wide format.
#include "launcher/util/message_format.h"

#include <climits>
#include <cstring>
#include <cwchar>

#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

namespace {

// Narrow message arguments hold UTF-8. Without MB_ERR_INVALID_CHARS a bad
// byte becomes U+FFFD instead of failing: a message is still worth printing.
void AppendUtf8(const char* text, std::wstring* out) {
  size_t size = std::strlen(text);
  if (size == 0 || size > static_cast<size_t>(INT_MAX)) return;
  int length = static_cast<int>(size);
  int needed = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
  if (needed <= 0) return;
  size_t old_size = out->size();
  out->resize(old_size + static_cast<size_t>(needed));
  int n = MultiByteToWideChar(CP_UTF8, 0, text, length, &(*out)[old_size],
                              needed);
  out->resize(old_size + static_cast<size_t>(n > 0 ? n : 0));
}

}  // namespace

std::wstring FormatMessageV(const wchar_t* format, va_list args) {
  std::wstring out;
  if (format == nullptr) return out;
  const wchar_t* p = format;
  while (*p != L'\0') {
    const wchar_t* percent = std::wcschr(p, L'%');
    if (percent == nullptr) {
      out.append(p);
      break;
    }
    out.append(p, percent);
    if (percent[1] == L's') {
      const wchar_t* arg = va_arg(args, const wchar_t*);
      out.append(arg != nullptr ? arg : L"(null)");
      p = percent + 2;
    } else if (percent[1] == L'h' && percent[2] == L's') {
      const char* arg = va_arg(args, const char*);
      AppendUtf8(arg != nullptr ? arg : "(null)", &out);
      p = percent + 3;
    } else if (percent[1] == L'%') {
      out.push_back(L'%');
      p = percent + 2;
    } else {
      // Not a conversion of ours: the '%' stays, and so does what follows.
      out.push_back(L'%');
      p = percent + 1;
    }
  }
  return out;
}

std::wstring FormatMessageText(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = FormatMessageV(format, args);
  va_end(args);
  return text;
}

}  // namespace launcher
}  // namespace kelvo
