// UTF-8 and UTF-16: the one room for encoding, decoding and validating
// UTF-8, and the number texts of the library's messages. Portable except for
// the two conversions through the system (strings_windows.cc), so that the
// host-built make_launcher shares it. A failed conversion through the system
// prints its own line and ends the process with exit code 37; the
// conversions by hand never fail.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_STRINGS_H_
#define KELVO_SRC_MAIN_CPP_UTIL_STRINGS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trune_util {

// Text of a length not known beforehand, the way the system's calls give it:
// `call(buffer, size)` writes the text and gives its length when `size`
// units hold it with its NUL, gives a size that would hold it when they do
// not, and 0 when it fails. Calls it with `first_size` units (0: a size
// query first) and then with the size it asks for, until the text fits,
// and gives the text's length in `*text`; 0 when a call fails, its last
// error kept for the caller and `*text` left as the failed call saw it.
template <typename Char, typename Call>
uint32_t GrowAndRetry(Call call, size_t first_size,
                      std::basic_string<Char>* text) {
  text->assign(first_size, Char());
  for (;;) {
    const uint32_t n = call(&(*text)[0], static_cast<uint32_t>(text->size()));
    if (n == 0) return 0;
    if (n < text->size()) {
      text->resize(n);
      return n;
    }
    text->assign(n, Char());
  }
}

// ---- Through the system's code page 65001 (Windows only) ----

// Converts UTF-8 up to the first NUL into UTF-16; bytes that are not
// well-formed become U+FFFD. Ends the process (37) when the system fails.
std::wstring CstringToWstring(const std::string& text);

// Converts UTF-16 up to the first NUL into UTF-8. Ends the process (37) when
// the system fails.
std::string WstringToCstring(const std::wstring& text);

// ---- Validation ----

// The size of the well-formed UTF-8 sequence at `p`, of the `left` bytes
// there (at least one), and its code point; 0 for a sequence that is not
// well-formed: overlong, a surrogate, above U+10FFFF, or cut short.
size_t WellFormedUtf8SequenceAt(const unsigned char* p, size_t left,
                                uint32_t* code_point);
// Whether all of `bytes` is well-formed UTF-8.
bool IsWellFormedUtf8(std::string_view bytes);

// ---- UTF-8 by hand ----

// The code point at text[*i], a surrogate pair taken together; a surrogate
// without its pair is its own code point. Moves *i past it.
uint32_t NextCodePoint(std::wstring_view text, size_t* i);
// Writes the UTF-8 bytes of a code point up to U+10FFFF (a surrogate's too)
// and gives their count, 1 to 4.
size_t EncodeUtf8(uint32_t code_point, char bytes[4]);
// Appends the UTF-8 of UTF-16 text; a surrogate without its pair takes the
// three bytes of its own code point, so that no two texts give the same
// bytes.
void AppendUtf8(std::wstring_view text, std::string* out);
// As AppendUtf8, but a surrogate without its pair becomes U+FFFD, as the
// system's conversion writes it: for bytes that others read as text.
void AppendWellFormedUtf8(std::wstring_view text, std::string* out);
// The UTF-16 text of UTF-8 up to its NUL, as EncodeUtf8 writes it: well-formed
// or with the bytes of lone surrogates. Other bytes give some text, never a
// read past the NUL.
std::wstring DecodeUtf8(const char* text);
// Appends the UTF-16 text of any bytes: each well-formed sequence as its
// character, and U+FFFD for each longest start of one that is not (a byte
// that starts none is one), as the system's conversion without
// MB_ERR_INVALID_CHARS reads them.
void AppendDecodedUtf8(std::string_view bytes, std::wstring* out);

// Appends ASCII text up to its NUL, each character widened: fixed texts of
// messages are kept narrow, half the bytes of wide ones.
void AppendAscii(const char* ascii, std::wstring* out);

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
