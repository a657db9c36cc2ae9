// Reading the runfiles manifest: the file's bytes in one buffer, each line
// checked and its entry rewritten in place, and an index of the entries.

// rand_s is declared only when this is defined before <stdlib.h> comes in.
#define _CRT_RAND_S
#include <stdlib.h>

#include "launcher/runfiles_manifest.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "launcher/util/error_report.h"
#include "launcher/util/file_reader.h"
#include "launcher/util/message_format.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

#if defined(_M_X64) || defined(__x86_64__)
#include <emmintrin.h>
#define KELVO_SSE2 1
#define KELVO_PREFETCH(address) \
  _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0)
#else
#define KELVO_PREFETCH(address) static_cast<void>(address)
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

// The bytes of a word that are below '!' or not ASCII, as their high bits:
// the bytes that may end a logical path or a line. Exact up to the first such
// byte: it borrows in the subtraction, so the bytes above it may show too.
uint64_t ControlOrSpaceBits(uint64_t word) {
  return ((word - kOnes * '!') | word) & kHighBits;
}

// The index of the first byte that `bits` shows: the product puts the index
// of its one high bit in the top byte.
size_t FirstByteOf(uint64_t bits) {
  return static_cast<size_t>(((bits & (0 - bits)) >> 7) *
                                 0x0001020304050607ull >>
                             56);
}

#if KELVO_SSE2
unsigned FirstBitOf(unsigned bits) {
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long index;
  _BitScanForward(&index, bits);
  return index;
#else
  return static_cast<unsigned>(__builtin_ctz(bits));
#endif
}
#endif

// The first byte at or after `p` that is below '!' or not ASCII, read eight
// or sixteen bytes at a time; null when too few bytes are left before one.
const char* FindControlOrSpace(const char* p, const char* end) {
#if KELVO_SSE2
  // As signed bytes, those not ASCII are below '!' too.
  const __m128i exclamation_marks = _mm_set1_epi8('!');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmplt_epi8(bytes, exclamation_marks)));
    if (bits != 0) return p + FirstBitOf(bits);
  }
#endif
  for (; end - p >= 8; p += 8) {
    const uint64_t bits = ControlOrSpaceBits(LoadWord(p));
    if (bits != 0) return p + FirstByteOf(bits);
  }
  return nullptr;
}

// A seed of the index's hash, drawn for each manifest of
// kSeededManifestSize bytes or more: keys chosen to collide under one seed
// spread under another, so that no file can make the index's probe runs
// long.
constexpr size_t kSeededManifestSize = 64 * 1024;

uint64_t RandomSeed() {
  unsigned int low = 0, high = 0;
  rand_s(&low);
  rand_s(&high);
  return static_cast<uint64_t>(high) << 32 | low;
}

uint64_t HashKey(const char* key, size_t size, uint64_t seed) {
  constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
  uint64_t hash = seed ^ size * kMultiplier;
  auto mix = [&hash](uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 32;
  };
  for (; size >= 8; key += 8, size -= 8) mix(LoadWord(key));
  if (size > 0) {
    uint64_t word = 0;
    std::memcpy(&word, key, size);
    mix(word);
  }
  hash ^= hash >> 29;
  hash *= 0xbf58476d1ce4e5b9ull;
  return hash ^ (hash >> 32);
}

// Eight bits of the hash that are not the slot's; never 0, which marks an
// empty slot.
uint8_t TagOf(uint64_t hash) {
  const uint8_t tag = static_cast<uint8_t>(hash >> 56);
  return tag != 0 ? tag : 1;
}

// Whether the entry's logical path, up to its NUL, is `key`.
bool SameKey(const char* entry, const char* key, size_t key_size) {
  for (size_t i = 0; i < key_size; ++i) {
    if (entry[i] != key[i]) return false;  // a NUL in `entry` stops here
  }
  return entry[key_size] == '\0';
}

// Whether the bytes are well-formed UTF-8 (no overlong form, no surrogate,
// nothing above U+10FFFF): the bytes that every decoder turns into the same
// UTF-16 text.
bool IsWellFormedUtf8(const char* text, size_t size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = p + size;
  while (p < end) {
    // ASCII runs a word at a time: most of a line that is not all ASCII.
    while (end - p >= 8 &&
           (LoadWord(reinterpret_cast<const char*>(p)) & kHighBits) == 0) {
      p += 8;
    }
    if (p == end) break;
    uint32_t code_point = 0;
    const size_t sequence =
        trune_util::WellFormedUtf8SequenceAt(p, static_cast<size_t>(end - p),
                                             &code_point);
    if (sequence == 0) return false;
    p += sequence;
  }
  return true;
}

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

// The line's text for a message.
std::wstring LineText(const char* line, size_t size) {
  std::wstring text;
  if (ConvertLine(line, size, &text)) return text;
  // The library's own conversion reports the failure and ends the run.
  return trune_util::CstringToWstring(std::string(line, size));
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

// Rewrites a line's text, `size` bytes without a NUL, followed by one more
// byte that may be written, as its logical path, a NUL, its real path and a
// NUL; gives the logical path's size. Gives false, and writes nothing, for a
// malformed line.
bool RewriteLine(char* line, size_t size, size_t* key_size) {
  char* const end = line + size;
  if (size == 0 || line[0] != ' ') {
    char* const space = static_cast<char*>(std::memchr(line, ' ', size));
    if (space == nullptr) return false;
    *space = '\0';
    *end = '\0';
    *key_size = space - line;
    return true;
  }
  char* const separator =
      static_cast<char*>(std::memchr(line + 1, ' ', size - 1));
  if (separator == nullptr || !IsWellEscaped(line + 1, separator, true) ||
      !IsWellEscaped(separator + 1, end, false)) {
    return false;
  }
  char* const key_end = Unescape(line + 1, separator, true, line);
  *key_end = '\0';
  *Unescape(separator + 1, end, false, key_end + 1) = '\0';
  *key_size = key_end - line;
  return true;
}

}  // namespace

uint64_t ManifestKeyHash(std::string_view key, uint64_t seed) {
  return HashKey(key.data(), key.size(), seed);
}

bool RunfilesManifest::Find(std::wstring_view logical_path,
                            std::wstring* real_path) const {
  // No logical path holds a NUL: a line's text ends at its first.
  if (size_ == 0 || logical_path.find(L'\0') != std::wstring_view::npos) {
    return false;
  }
  std::string key;
  trune_util::AppendUtf8(logical_path, &key);
  const size_t slot =
      SlotOf(key.data(), key.size(), HashKey(key.data(), key.size(), seed_));
  if (tags_[slot] == 0) return false;
  *real_path = trune_util::DecodeUtf8(EntryAt(slot) + key.size() + 1);
  return true;
}

char* RunfilesManifest::ResetText(size_t bytes) {
  // The one more byte is for the NUL after the last line's entry.
  text_.reset(new (std::nothrow) char[bytes + 1]);
  text_capacity_ = text_ != nullptr ? bytes + 1 : 0;
  taken_ = 0;
  converted_.clear();
  tags_.reset();
  offsets_.reset();
  high_offsets_.reset();
  capacity_ = 0;
  size_ = 0;
  queue_start_ = 0;
  queued_ = 0;
  // A small text holds too few lines for long probe runs, whatever its
  // keys; its launch is spared what the first use of the random source
  // costs (the working set grew by 0.8 MiB under Wine).
  seed_ = bytes >= kSeededManifestSize ? RandomSeed() : 0;
  return text_.get();
}

void RunfilesManifest::ReserveEntries(size_t lines) {
  // At most three quarters of the slots are used: short probe runs.
  size_t capacity = 16;
  while (capacity / 4 * 3 < lines) capacity *= 2;
  if (capacity > capacity_) Rebuild(capacity);
}

bool RunfilesManifest::AddLines(size_t filled, bool last,
                                std::wstring* bad_line) {
  char* const text = text_.get();
  char* const end = text + filled;
  char* line = text + taken_;
  // A byte order mark that an editor put at the start is no part of the
  // first logical path.
  if (taken_ == 0 && filled >= 3 &&
      std::memcmp(text, "\xef\xbb\xbf", 3) == 0) {
    line += 3;
  }
  while (line < end) {
    // Nearly every line is ASCII in the plain form, with a space and no
    // NUL: read in words and rewritten here. Any other line, and one near
    // the end of the bytes read, takes the slow way from its start.
    const char* space = FindControlOrSpace(line, end);
    const char* feed = nullptr;
    if (space != nullptr && *space == ' ' && space != line) {
      for (const char* p = space + 1;;) {
        p = FindControlOrSpace(p, end);
        if (p == nullptr || *p == '\n' || *p == '\0' || (*p & 0x80) != 0) {
          feed = p != nullptr && *p == '\n' ? p : nullptr;
          break;
        }
        ++p;  // a space, a carriage return or another control character
      }
    }
    if (feed != nullptr) {
      line[space - line] = '\0';
      line[feed - line - (feed[-1] == '\r' ? 1 : 0)] = '\0';  // CR LF
      Queue(line - text, line, space - line);
      line += feed - line + 1;
      continue;
    }
    feed = static_cast<const char*>(std::memchr(line, '\n', end - line));
    if (feed == nullptr && !last) break;  // the rest of it comes later
    const char* line_end = feed != nullptr ? feed : end;
    if (feed != nullptr && line_end > line && line_end[-1] == '\r') --line_end;
    if (!AddLine(line, line_end - line, bad_line)) {
      Flush();
      return false;
    }
    line += feed != nullptr ? feed - line + 1 : end - line;
  }
  Flush();
  taken_ = line - text;
  return true;
}

bool RunfilesManifest::AddLine(char* line, size_t size,
                               std::wstring* bad_line) {
  const char* const nul = static_cast<const char*>(std::memchr(line, 0, size));
  const size_t text_size = nul != nullptr ? nul - line : size;
  size_t key_size = 0;
  if (text_size < static_cast<size_t>(INT_MAX) &&
      IsWellFormedUtf8(line, text_size)) {
    if (RewriteLine(line, text_size, &key_size)) {
      Queue(line - text_.get(), line, key_size);
      return true;
    }
    *bad_line = EchoText(std::string_view(line, size));
    return false;
  }
  const std::wstring wide = LineText(line, size);
  // The entry of the converted text, which may be longer than the line.
  const size_t at = converted_.size();
  trune_util::AppendUtf8(wide, &converted_);
  converted_.push_back('\0');
  if (!RewriteLine(&converted_[at], converted_.size() - at - 1, &key_size)) {
    converted_.resize(at);
    *bad_line = EchoText(std::string_view(line, size));
    return false;
  }
  Flush();  // the lines before this one first
  const size_t entries = size_;
  Insert(text_capacity_ + at, &converted_[at], key_size);
  if (size_ == entries) converted_.resize(at);  // a repeated logical path
  return true;
}

void RunfilesManifest::Insert(uint64_t offset, const char* key,
                              size_t key_size) {
  InsertHashed(HashKey(key, key_size, seed_), offset, key, key_size);
}

void RunfilesManifest::Queue(uint64_t offset, const char* key,
                             size_t key_size) {
  const uint64_t hash = HashKey(key, key_size, seed_);
  if (capacity_ > 0) {
    const size_t slot = hash & (capacity_ - 1);
    KELVO_PREFETCH(&tags_[slot]);
    KELVO_PREFETCH(&offsets_[slot]);
  }
  if (queued_ == kQueueSize) IndexFirstQueued();
  queue_[(queue_start_ + queued_++) % kQueueSize] = {hash, offset, key_size};
}

void RunfilesManifest::Flush() {
  while (queued_ > 0) IndexFirstQueued();
}

void RunfilesManifest::IndexFirstQueued() {
  const Queued& entry = queue_[queue_start_];
  InsertHashed(entry.hash, entry.offset, text_.get() + entry.offset,
               entry.key_size);
  queue_start_ = (queue_start_ + 1) % kQueueSize;
  --queued_;
}

void RunfilesManifest::InsertHashed(uint64_t hash, uint64_t offset,
                                    const char* key, size_t key_size) {
  if ((size_ + 1) * 4 > capacity_ * 3) {
    Rebuild(std::max<size_t>(16, 2 * capacity_));
  }
  const size_t slot = SlotOf(key, key_size, hash);
  if (tags_[slot] != 0) return;  // the first line of a logical path wins
  tags_[slot] = TagOf(hash);
  SetOffset(slot, offset);
  ++size_;
}

size_t RunfilesManifest::SlotOf(const char* key, size_t key_size,
                                uint64_t hash) const {
  const uint8_t tag = TagOf(hash);
  const size_t mask = capacity_ - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if (tags_[slot] == 0) return slot;
    if (tags_[slot] == tag && SameKey(EntryAt(slot), key, key_size)) {
      return slot;
    }
  }
}

void RunfilesManifest::Rebuild(size_t capacity) {
  std::unique_ptr<uint8_t[]> tags = std::move(tags_);
  std::unique_ptr<uint32_t[]> offsets = std::move(offsets_);
  std::unique_ptr<uint16_t[]> high_offsets = std::move(high_offsets_);
  const size_t old_capacity = capacity_;
  tags_.reset(new uint8_t[capacity]());
  offsets_.reset(new uint32_t[capacity]);
  capacity_ = capacity;
  // The entries are all different: each goes to the first empty slot.
  for (size_t i = 0; i < old_capacity; ++i) {
    if (tags[i] == 0) continue;
    const uint64_t offset =
        offsets[i] | (high_offsets != nullptr
                          ? static_cast<uint64_t>(high_offsets[i]) << 32
                          : 0);
    const char* const key = offset < text_capacity_
                                ? text_.get() + offset
                                : converted_.data() + (offset - text_capacity_);
    const uint64_t hash = HashKey(key, std::strlen(key), seed_);
    size_t slot = hash & (capacity - 1);
    while (tags_[slot] != 0) slot = (slot + 1) & (capacity - 1);
    tags_[slot] = tags[i];
    SetOffset(slot, offset);
  }
}

uint64_t RunfilesManifest::OffsetAt(size_t slot) const {
  const uint64_t high = high_offsets_ != nullptr ? high_offsets_[slot] : 0;
  return offsets_[slot] | high << 32;
}

void RunfilesManifest::SetOffset(size_t slot, uint64_t offset) {
  offsets_[slot] = static_cast<uint32_t>(offset);
  if (offset >> 32 != 0 && high_offsets_ == nullptr) {
    high_offsets_.reset(new uint16_t[capacity_]());
  }
  if (high_offsets_ != nullptr) {
    high_offsets_[slot] = static_cast<uint16_t>(offset >> 32);
  }
}

const char* RunfilesManifest::EntryAt(size_t slot) const {
  const uint64_t offset = OffsetAt(slot);
  return offset < text_capacity_
             ? text_.get() + offset
             : converted_.data() + (offset - text_capacity_);
}

size_t GuessManifestEntries(size_t lines_read, size_t bytes_read,
                            size_t file_size) {
  // As many lines as the first block suggests, with an eighth more, since
  // lines may be shorter further on. A low guess only costs a rebuild.
  const double guess = static_cast<double>(lines_read) * 1.125 *
                       static_cast<double>(file_size) /
                       static_cast<double>(bytes_read);
  // A first block of unusually short lines must not size the index for a
  // file of them: the first guess stays within what lines of
  // kBytesPerGuessedEntry bytes would give, an index smaller than the text.
  // Shorter lines further on grow it as they come.
  const size_t cap = file_size / kBytesPerGuessedEntry + 1;
  return guess < static_cast<double>(cap) ? static_cast<size_t>(guess) : cap;
}

ManifestLoadResult LoadManifest(ManifestByteSource* source, size_t size,
                                RunfilesManifest* manifest,
                                std::wstring* bad_line) {
  char* const text = manifest->ResetText(size);
  if (text == nullptr) return ManifestLoadResult::kCannotRead;
  // Read in blocks, each block's lines added while its bytes are fresh in
  // the cache.
  size_t filled = 0;
  for (;;) {
    // A line longer than a block is read in blocks that grow with it, so
    // that it is scanned a few times at most.
    const size_t pending = filled - manifest->taken();
    const size_t wanted =
        std::min({std::max(kManifestBlockSize, 2 * pending), size - filled,
                  size_t{1} << 30});
    size_t read = 0;
    if (wanted > 0 && !source->Read(text + filled, wanted, &read)) {
      return ManifestLoadResult::kCannotRead;
    }
    // The last block: nothing more to read, or the source has ended sooner.
    const bool last = filled + read == size || read == 0;
    if (filled == 0) {
      const size_t lines =
          static_cast<size_t>(std::count(text, text + read, '\n')) + 1;
      manifest->ReserveEntries(
          last ? lines : GuessManifestEntries(lines, read, size));
    }
    filled += read;
    if (!manifest->AddLines(filled, last, bad_line)) {
      return ManifestLoadResult::kBadLine;
    }
    if (last) return ManifestLoadResult::kLoaded;
  }
}

namespace {

// The manifest file, read from its start.
class ManifestFileBytes final : public ManifestByteSource {
 public:
  explicit ManifestFileBytes(FileReader* file) : file_(file) {}
  bool Read(char* buffer, size_t wanted, size_t* read) override {
    return file_->Read(buffer, wanted, read);
  }

 private:
  FileReader* file_;
};

}  // namespace

void LoadManifestFile(RunfilesManifest* manifest,
                      const std::wstring& manifest_path,
                      const std::wstring& absolute_path) {
  // Other processes may read, write and delete the file meanwhile.
  FileReader file;
  if (!file.Open(absolute_path, FileReader::Access::kFromStart)) {
    ReportErrorAndExit(L"Couldn't open MANIFEST file: %s",
                       manifest_path.c_str());
  }
  // A manifest read in part would resolve some paths and not others.
  constexpr wchar_t kCannotRead[] = L"Couldn't read MANIFEST file: %s";
  int64_t file_size = 0;
  if (!file.Size(&file_size) || file_size < 0 ||
      static_cast<uint64_t>(file_size) >= PTRDIFF_MAX) {
    ReportErrorAndExit(kCannotRead, manifest_path.c_str());
  }
  // Bytes that others append after the size was taken are not read.
  ManifestFileBytes bytes(&file);
  std::wstring bad_line;
  switch (LoadManifest(&bytes, static_cast<size_t>(file_size), manifest,
                       &bad_line)) {
    case ManifestLoadResult::kLoaded:
      return;
    case ManifestLoadResult::kCannotRead:
      ReportErrorAndExit(kCannotRead, manifest_path.c_str());
    case ManifestLoadResult::kBadLine:
      ReportErrorAndExit(L"Wrong MANIFEST format at line: %s",
                         bad_line.c_str());
  }
}

}  // namespace launcher
}  // namespace kelvo
