// UTF-8 encoding, decoding and validation by hand, and the small number
// formatters used to build the library's messages. Plain standard C++.
#include "src/main/cpp/util/strings.h"

#include <cstring>

namespace trune_util {

namespace {

// The "%d (0x%08x)" part of a failure line.
std::string ErrorCodeText(uint32_t error) {
  std::string text = SignedDecimalText(static_cast<int32_t>(error));
  text += " (0x";
  text += Hex8Text(error);
  text += ')';
  return text;
}

// The length of the well-formed sequence at `p` (its code point in `*c`), or
// of the longest start of one (at least 1) with `*well_formed` false.
size_t Utf8SequenceAt(const unsigned char* p, size_t left, uint32_t* c,
                      bool* well_formed) {
  *well_formed = false;
  const unsigned char lead = p[0];
  size_t more = 0;
  unsigned char low = 0x80, high = 0xbf;  // the second byte's range
  if (lead < 0x80) {
    *c = lead;
    *well_formed = true;
    return 1;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    more = 1;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    more = 2;
    if (lead == 0xe0) low = 0xa0;   // overlong
    if (lead == 0xed) high = 0x9f;  // surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    more = 3;
    if (lead == 0xf0) low = 0x90;   // overlong
    if (lead == 0xf4) high = 0x8f;  // past U+10FFFF
  } else {
    return 1;
  }
  uint32_t code = lead & (0x3f >> more);
  for (size_t i = 1; i <= more; ++i) {
    if (i >= left || p[i] < (i == 1 ? low : 0x80) ||
        p[i] > (i == 1 ? high : 0xbf)) {
      return i;
    }
    code = code << 6 | (p[i] & 0x3f);
  }
  *c = code;
  *well_formed = true;
  return more + 1;
}

void AppendUtf16(uint32_t c, std::wstring* out) {
  if (c >= 0x10000) {
    out->push_back(static_cast<wchar_t>(0xd800 + ((c - 0x10000) >> 10)));
    c = 0xdc00 + (c & 0x3ff);
  }
  out->push_back(static_cast<wchar_t>(c));
}

}  // namespace

size_t WellFormedUtf8SequenceAt(const unsigned char* p, size_t left,
                                uint32_t* c) {
  bool well_formed = false;
  const size_t size = Utf8SequenceAt(p, left, c, &well_formed);
  return well_formed ? size : 0;
}

bool IsWellFormedUtf8(std::string_view bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t left = bytes.size(); left > 0;) {
    // ASCII eight bytes at a time: most of a manifest line, say.
    uint64_t word = 0;
    if (left >= sizeof(word)) {
      std::memcpy(&word, p, sizeof(word));
      if ((word & 0x8080808080808080u) == 0) {
        p += sizeof(word);
        left -= sizeof(word);
        continue;
      }
    }
    uint32_t c = 0;
    const size_t size = WellFormedUtf8SequenceAt(p, left, &c);
    if (size == 0) return false;
    p += size;
    left -= size;
  }
  return true;
}

void AppendDecodedUtf8(std::string_view bytes, std::wstring* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t left = bytes.size(); left > 0;) {
    uint32_t c = 0;
    bool well_formed = false;
    const size_t size = Utf8SequenceAt(p, left, &c, &well_formed);
    AppendUtf16(well_formed ? c : 0xfffd, out);
    p += size;
    left -= size;
  }
}

uint32_t NextCodePoint(std::wstring_view text, size_t* i) {
  uint32_t c = static_cast<uint16_t>(text[(*i)++]);
  if (c >= 0xd800 && c <= 0xdbff && *i < text.size() &&
      text[*i] >= 0xdc00 && text[*i] <= 0xdfff) {
    c = 0x10000 + ((c - 0xd800) << 10) +
        (static_cast<uint16_t>(text[(*i)++]) - 0xdc00);
  }
  return c;
}

size_t EncodeUtf8(uint32_t c, char bytes[4]) {
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    return 1;
  }
  const int more = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
  static const unsigned char kLeads[] = {0, 0xc0, 0xe0, 0xf0};
  bytes[0] = static_cast<char>(kLeads[more] | (c >> (6 * more)));
  for (int k = 1; k <= more; ++k) {
    bytes[k] = static_cast<char>(0x80 | ((c >> (6 * (more - k))) & 0x3f));
  }
  return static_cast<size_t>(more) + 1;
}

void AppendUtf8(std::wstring_view text, std::string* out) {
  for (size_t i = 0; i < text.size();) {
    char bytes[4];
    out->append(bytes, EncodeUtf8(NextCodePoint(text, &i), bytes));
  }
}

void AppendWellFormedUtf8(std::wstring_view text, std::string* out) {
  for (size_t i = 0; i < text.size();) {
    uint32_t c = NextCodePoint(text, &i);
    if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
    char bytes[4];
    out->append(bytes, EncodeUtf8(c, bytes));
  }
}

std::wstring DecodeUtf8(const char* text) {
  std::wstring decoded;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
       *p != 0;) {
    uint32_t c = *p++;
    int more = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
    if (more > 0) c &= 0x3f >> more;
    for (; more > 0 && (*p & 0xc0) == 0x80; --more) c = c << 6 | (*p++ & 0x3f);
    AppendUtf16(c, &decoded);
  }
  return decoded;
}

void AppendAscii(const char* ascii, std::wstring* out) {
  for (; *ascii != '\0'; ++ascii) *out += static_cast<wchar_t>(*ascii);
}

std::string DecimalText(uint64_t value) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::string text;
  while (n > 0) text.push_back(digits[--n]);
  return text;
}

std::string SignedDecimalText(int64_t value) {
  if (value >= 0) return DecimalText(static_cast<uint64_t>(value));
  // Negate in unsigned arithmetic so that the smallest value works too.
  std::string text = "-";
  text += DecimalText(0 - static_cast<uint64_t>(value));
  return text;
}

std::string Hex8Text(uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i) {
    text[i] = kDigits[value & 0xf];
    value >>= 4;
  }
  return text;
}

std::string CstringToWstringFailureLine(uint32_t error, const char* input) {
  std::string line = "CstringToWstring: failed with error ";
  line += ErrorCodeText(error);
  line += ", invalid input \"";
  line += input;
  line += "\"\n";
  return line;
}

std::wstring WstringToCstringFailureLine(uint32_t error,
                                         const wchar_t* input) {
  std::string head = "WstringToCstring: failed with error ";
  head += ErrorCodeText(error);
  head += ", invalid input \"";
  std::wstring line;
  AppendAscii(head.c_str(), &line);
  line += input;
  line += L"\"\n";
  return line;
}

}  // namespace trune_util
