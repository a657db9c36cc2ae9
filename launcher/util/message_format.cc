// Expansion of the launcher's message formats. Written by hand because the C
// runtimes disagree on what "%s" means in a wide format.
#include "launcher/util/message_format.h"

#include <cstdint>
#include <cstring>

#include "src/main/cpp/util/strings.h"

namespace kelvo {
namespace launcher {

namespace {

void AppendHex(const wchar_t* prefix, unsigned value, int digits,
               std::wstring* out) {
  static const char kDigits[] = "0123456789abcdef";
  out->append(prefix);
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out->push_back(static_cast<wchar_t>(kDigits[(value >> shift) & 0xf]));
  }
}

// One character of an echo, a control character escaped.
void AppendEchoed(uint32_t c, std::wstring* out) {
  if (c < 0x20 || c == 0x7f) {
    AppendHex(L"\\x", c, 2, out);
  } else if (c >= 0x80 && c <= 0x9f) {
    AppendHex(L"\\u", c, 4, out);
  } else if (c >= 0x10000) {
    // U+1F600 becomes 0xd83d 0xde00: 0xf600 >> 10 is 0x3d, and the low ten bits are 0x200.
    // Subtracting 0x10000 leaves those low bits as they are, so the second unit skips it.
    out->push_back(static_cast<wchar_t>(0xd800 + ((c - 0x10000) >> 10)));
    out->push_back(static_cast<wchar_t>(0xdc00 + (c & 0x3ff)));
  } else {
    out->push_back(static_cast<wchar_t>(c));
  }
}

}  // namespace

std::wstring EchoText(std::string_view utf8_bytes, size_t max_length) {
  const unsigned char* p =
      reinterpret_cast<const unsigned char*>(utf8_bytes.data());
  size_t left = utf8_bytes.size();
  std::wstring out;
  for (size_t shown = 0; left > 0; ++shown) {
    if (shown == max_length) {
      out += kEchoCutMarker;
      break;
    }
    uint32_t c = 0;
    const size_t size = trune_util::WellFormedUtf8SequenceAt(p, left, &c);
    if (size == 0) {
      AppendHex(L"\\x", *p, 2, &out);
      ++p;
      --left;
      continue;
    }
    AppendEchoed(c, &out);
    p += size;
    left -= size;
  }
  return out;
}

std::wstring EchoText(std::wstring_view text, size_t max_length) {
  std::wstring out;
  size_t shown = 0;
  for (size_t i = 0; i < text.size(); ++i, ++shown) {
    if (shown == max_length) {
      out += kEchoCutMarker;
      break;
    }
    const uint32_t unit = static_cast<uint16_t>(text[i]);
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.size() &&
        text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff) {
      // Joins the pair into one code point; the extra ++i consumes its second half, so the pair
      // counts once towards max_length.
      AppendEchoed(0x10000 + ((unit - 0xd800) << 10) +
                       (static_cast<uint16_t>(text[++i]) - 0xdc00),
                   &out);
    } else if (unit >= 0xd800 && unit <= 0xdfff) {
      AppendHex(L"\\u", unit, 4, &out);
    } else {
      AppendEchoed(unit, &out);
    }
  }
  return out;
}

std::wstring FormatMessageV(const char* format, va_list args) {
  std::wstring out;
  if (format == nullptr) return out;
  const char* p = format;
  while (*p != '\0') {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      trune_util::AppendDecodedUtf8(p, &out);
      break;
    }
    trune_util::AppendDecodedUtf8(
        std::string_view(p, static_cast<size_t>(percent - p)), &out);
    if (percent[1] == 's') {
      const wchar_t* arg = va_arg(args, const wchar_t*);
      out.append(arg != nullptr ? arg : L"(null)");
      p = percent + 2;
    } else if (percent[1] == 'h' && percent[2] == 's') {
      const char* arg = va_arg(args, const char*);
      trune_util::AppendDecodedUtf8(arg != nullptr ? arg : "(null)", &out);
      p = percent + 3;
    } else if (percent[1] == '%') {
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

std::wstring ErrorLineText(const std::wstring& message, const char* prefix) {
  std::wstring line;
  trune_util::AppendDecodedUtf8(prefix, &line);
  // A system text ends its lines in CR LF, and the writer makes every "\n"
  // CR LF: each is written as one. A message that ends in a system text has
  // its line end; one of the launcher's own formats ends in "\n" where it
  // wants an empty line after it.
  const bool ends_in_system_text =
      message.size() >= 2 && message.compare(message.size() - 2, 2, L"\r\n") == 0;
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] != L'\r' || i + 1 == message.size() ||
        message[i + 1] != L'\n') {
      line += message[i];
    }
  }
  if (!ends_in_system_text) line += L'\n';
  return line;
}

std::wstring FormatMessageText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = FormatMessageV(format, args);
  va_end(args);
  return text;
}

}  // namespace launcher
}  // namespace kelvo
