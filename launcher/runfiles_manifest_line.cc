// The manifest's line grammar and the searches the reader scans lines with:
// sixteen bytes at a time (SSE2 on x64, NEON on ARM64), else eight. The C
// runtime's memchr is not used: Wine's made a pass over a big manifest four
// times slower.
#include "launcher/runfiles_manifest_line.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

#if defined(_M_X64) || defined(__x86_64__)
#include <emmintrin.h>
#define KELVO_SSE2 1
#elif defined(_M_ARM64) || defined(__aarch64__)
#include <arm_neon.h>
#define KELVO_NEON 1
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace kelvo {
namespace launcher {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof(word));
  return word;
}

// The bytes of a word that are below '!' or not ASCII, as their high bits.
// Exact up to the first such byte: it borrows in the subtraction, so the
// bytes above it may show too.
uint64_t ControlOrSpaceBits(uint64_t word) {
  return ((word - kOnes * '!') | word) & kHighBits;
}

// The bytes of a word that are zero, as their high bits; exact up to the
// first, as above.
uint64_t ZeroBits(uint64_t word) { return (word - kOnes) & ~word & kHighBits; }

// The index of the first byte that `bits` shows: the product puts the index
// of its lowest high bit in the top byte.
size_t FirstByteOf(uint64_t bits) {
  return static_cast<size_t>(((bits & (0 - bits)) >> 7) *
                                 0x0001020304050607ull >>
                             56);
}

#if KELVO_SSE2 || KELVO_NEON
unsigned LowestBit(uint64_t bits) {
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long index;
  _BitScanForward64(&index, bits);
  return index;
#else
  return static_cast<unsigned>(__builtin_ctzll(bits));
#endif
}
#endif

#if KELVO_NEON
// Four bits for each byte of a comparison's result, its first byte lowest.
uint64_t NibbleMask(uint8x16_t matches) {
  return vget_lane_u64(
      vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(matches), 4)), 0);
}
#endif

// The line's text as a wide string, converted as CstringToWstring converts
// it: up to its first NUL, that NUL included, since Wine's decoder treats a
// sequence cut short at the end of its input unlike one cut short by a NUL.
// Gives false only when the conversion fails.
bool ConvertLine(const char* line, size_t size, std::wstring* text) {
  if (size >= static_cast<size_t>(INT_MAX)) return false;
  const std::string bytes(line, size);
  // A line's text in UTF-16 never has more units than the line has bytes.
  text->assign(size + 1, L'\0');
  const int converted = MultiByteToWideChar(
      CP_UTF8, 0, bytes.c_str(), -1, &(*text)[0], static_cast<int>(size + 1));
  if (converted <= 0) return false;
  // The NUL ends the text, unless the decoder took it into a cut-short
  // sequence.
  size_t length = static_cast<size_t>(converted);
  if ((*text)[length - 1] == L'\0') --length;
  text->resize(length);
  return true;
}

// The byte that escape `c` stands for in a half of an escaped line, or 0 for
// one that the half may not hold.
char Unescaped(char c, bool logical_path) {
  switch (c) {
    case 's':
      return logical_path ? ' ' : '\0';
    case 'n':
      return '\n';
    case 'b':
      return '\\';
    default:
      return '\0';
  }
}

bool IsWellEscaped(const char* p, const char* end, bool logical_path) {
  for (; p < end; ++p) {
    if (*p == '\\' && (++p == end || Unescaped(*p, logical_path) == '\0')) {
      return false;
    }
  }
  return true;
}

// Writes the unescaped bytes of [p, end) from `out`, which is not after `p`;
// gives the end of what it wrote.
char* Unescape(const char* p, const char* end, bool logical_path, char* out) {
  for (; p < end; ++p) {
    *out++ = *p == '\\' ? Unescaped(*++p, logical_path) : *p;
  }
  return out;
}

}  // namespace

bool SplitManifestLine(char* text, size_t size, ManifestLineParts* parts) {
  char* const end = text + size;
  if (size == 0 || text[0] != ' ') {
    const char* const space = FindByte(text, end, ' ');
    if (space == nullptr) return false;
    *parts = SplitPlainLine(text, size, static_cast<size_t>(space - text));
    return true;
  }
  char* const separator =
      const_cast<char*>(FindByte(text + 1, end, ' '));
  if (separator == nullptr || !IsWellEscaped(text + 1, separator, true) ||
      !IsWellEscaped(separator + 1, end, false)) {
    return false;
  }
  // Each half shrinks as it is unescaped: the logical path moves to the
  // line's start, the real path right after it.
  char* const key_end = Unescape(text + 1, separator, true, text);
  char* const value_end = Unescape(separator + 1, end, false, key_end);
  parts->logical_path = std::string_view(text, key_end - text);
  parts->real_path = std::string_view(key_end, value_end - key_end);
  return true;
}

void ManifestLineText(char* line, size_t size, std::string* converted,
                      char** text, size_t* text_size) {
  const char* const nul = FindByte(line, line + size, '\0');
  const size_t bytes = nul != nullptr ? nul - line : size;
  if (bytes < static_cast<size_t>(INT_MAX) &&
      trune_util::IsWellFormedUtf8(std::string_view(line, bytes))) {
    *text = line;
    *text_size = bytes;
    return;
  }
  std::wstring wide;
  if (!ConvertLine(line, size, &wide)) {
    // The library's own conversion reports the failure and ends the run.
    wide = trune_util::CstringToWstring(std::string(line, size));
  }
  converted->clear();
  trune_util::AppendUtf8(wide, converted);
  *text = &(*converted)[0];
  *text_size = converted->size();
}

const char* FindControlOrSpace(const char* p, const char* end) {
#if KELVO_SSE2
  // As signed bytes, those not ASCII are below '!' too.
  const __m128i exclamation_marks = _mm_set1_epi8('!');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmplt_epi8(bytes, exclamation_marks)));
    if (bits != 0) return p + LowestBit(bits);
  }
#elif KELVO_NEON
  const int8x16_t exclamation_marks = vdupq_n_s8('!');
  for (; end - p >= 16; p += 16) {
    const int8x16_t bytes = vld1q_s8(reinterpret_cast<const int8_t*>(p));
    const uint64_t bits = NibbleMask(vcltq_s8(bytes, exclamation_marks));
    if (bits != 0) return p + LowestBit(bits) / 4;
  }
#endif
  for (; end - p >= 8; p += 8) {
    const uint64_t bits = ControlOrSpaceBits(LoadWord(p));
    if (bits != 0) return p + FirstByteOf(bits);
  }
  return nullptr;
}

const char* FindByte(const char* p, const char* end, char c) {
#if KELVO_SSE2
  const __m128i wanted = _mm_set1_epi8(c);
  for (; end - p >= 16; p += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
    if (bits != 0) return p + LowestBit(bits);
  }
#elif KELVO_NEON
  const uint8x16_t wanted = vdupq_n_u8(static_cast<uint8_t>(c));
  for (; end - p >= 16; p += 16) {
    const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const uint8_t*>(p));
    const uint64_t bits = NibbleMask(vceqq_u8(bytes, wanted));
    if (bits != 0) return p + LowestBit(bits) / 4;
  }
#endif
  const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  for (; end - p >= 8; p += 8) {
    const uint64_t bits = ZeroBits(LoadWord(p) ^ pattern);
    if (bits != 0) return p + FirstByteOf(bits);
  }
  for (; p < end; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

}  // namespace launcher
}  // namespace kelvo
