// The runfiles manifest: a text file that maps each logical runfiles path to
// its real path, one line each, read whole before a launch.
//
// A line holds the logical path, one space and the real path. A line that
// begins with a space is escaped: after that space come the logical path and
// the real path, apart at the next space; "\s" stands for a space in the
// logical path, "\n" for a line feed and "\b" for a backslash in both.
#ifndef KELVO_LAUNCHER_RUNFILES_MANIFEST_H_
#define KELVO_LAUNCHER_RUNFILES_MANIFEST_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "src/main/cpp/util/strings.h"

namespace kelvo {
namespace launcher {

// Where LoadManifest takes a manifest's bytes from: the file, or bytes in
// memory for tests.
class ManifestByteSource {
 public:
  // Reads up to `wanted` (at least one) of the next bytes into `buffer` and
  // gives their count in `*read`: fewer when the source gives less at a
  // time, 0 when its bytes have ended. False when the read fails.
  virtual bool Read(char* buffer, size_t wanted, size_t* read) = 0;

 protected:
  ~ManifestByteSource() = default;
};

enum class ManifestLoadResult { kLoaded, kCannotRead, kBadLine };

// The runfiles manifest in memory. A launch looks up only a few of its
// paths, so the file's bytes stay as they are, each entry rewritten in place
// as its logical path, a NUL, its real path and a NUL; an open-addressing
// index keyed by a hash of the logical path's UTF-8 bytes points at them, and
// only what is looked up is converted to UTF-16. A line that is not
// well-formed UTF-8 is converted as a whole, as any line would be, and kept as
// the UTF-8 of that text, so that keys compare as their UTF-16 text does.
// The hash is seeded anew for each manifest of 64 KiB or more, so that no set
// of keys collides in every run.
// Filled by LoadManifest.
class RunfilesManifest {
 public:
  RunfilesManifest() = default;
  RunfilesManifest(const RunfilesManifest&) = delete;
  RunfilesManifest& operator=(const RunfilesManifest&) = delete;
  RunfilesManifest(RunfilesManifest&&) = default;
  RunfilesManifest& operator=(RunfilesManifest&&) = default;

  // Gives the real path of a logical path in `real_path`, or false when the
  // manifest has none.
  bool Find(std::wstring_view logical_path, std::wstring* real_path) const;
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  // Calls visit(logical_path, real_path) for every entry, in no set order.
  template <typename Visit>
  void ForEachEntry(Visit visit) const {
    for (size_t i = 0; i < capacity_; ++i) {
      if (tags_[i] == 0) continue;
      const char* logical_path = EntryAt(i);
      visit(trune_util::DecodeUtf8(logical_path),
            trune_util::DecodeUtf8(logical_path +
                                   std::strlen(logical_path) + 1));
    }
  }

 private:
  friend ManifestLoadResult LoadManifest(ManifestByteSource* source,
                                         size_t size,
                                         RunfilesManifest* manifest,
                                         std::wstring* bad_line);

  // Filling, for LoadManifest. Forgets every entry and
  // gives room for `bytes` bytes of manifest text, to be written from its
  // start; null when there is no memory for them.
  char* ResetText(size_t bytes);
  // Makes the index ready for about `lines` entries; more cost a rebuild.
  void ReserveEntries(size_t lines);
  // Adds the lines in the first `filled` bytes of the text that are not
  // added yet: each that ends with a line feed and, when `last` is true, the
  // rest. On a malformed line it gives false and that line's text in
  // `bad_line`.
  bool AddLines(size_t filled, bool last, std::wstring* bad_line);
  // Where the lines not added yet begin in the text.
  size_t taken() const { return taken_; }
  // Adds the line at `line`, `size` bytes without its line end, followed by
  // at least one byte that may be written, the slow way: any form, any bytes.
  bool AddLine(char* line, size_t size, std::wstring* bad_line);
  // Indexes the entry at `offset` (see EntryAt) whose logical path is `key`,
  // unless that path has an entry already: Insert at once (after a Flush),
  // Queue with others whose slots are fetched from memory meanwhile. Flush
  // indexes the queue.
  void Insert(uint64_t offset, const char* key, size_t key_size);
  void Queue(uint64_t offset, const char* key, size_t key_size);
  void Flush();
  void IndexFirstQueued();
  void InsertHashed(uint64_t hash, uint64_t offset, const char* key,
                    size_t key_size);
  // The slot of the entry for `key`, or the empty slot where it would go.
  size_t SlotOf(const char* key, size_t key_size, uint64_t hash) const;
  void Rebuild(size_t capacity);
  uint64_t OffsetAt(size_t slot) const;
  void SetOffset(size_t slot, uint64_t offset);
  // An entry's logical path, NUL, real path and NUL: in the text, or beyond
  // its end in `converted_`.
  const char* EntryAt(size_t slot) const;

  std::unique_ptr<char[]> text_;  // the file's bytes and one more
  size_t text_capacity_ = 0;
  size_t taken_ = 0;
  std::string converted_;  // entries of lines that are not well-formed UTF-8
  // The index: slots of a power-of-two count, each empty (tag 0) or holding
  // eight bits of its key's hash and the offset of its entry. Offsets above
  // 32 bits, for texts of 4 GiB and more, keep their high part apart.
  std::unique_ptr<uint8_t[]> tags_;
  std::unique_ptr<uint32_t[]> offsets_;
  std::unique_ptr<uint16_t[]> high_offsets_;
  size_t capacity_ = 0;
  size_t size_ = 0;
  // Entries queued for the index, in line order, oldest at `queue_start_`:
  // a million lines meet a million slots far apart in memory, and waiting
  // for each in turn would take longer than reading the file.
  struct Queued {
    uint64_t hash;
    uint64_t offset;
    size_t key_size;
  };
  static constexpr size_t kQueueSize = 16;
  Queued queue_[kQueueSize];
  size_t queue_start_ = 0;
  size_t queued_ = 0;
  uint64_t seed_ = 0;  // of the index's hash, set by ResetText
};

// The index's hash of a logical path's UTF-8 bytes under a seed.
uint64_t ManifestKeyHash(std::string_view key, uint64_t seed);

// Bytes that LoadManifest reads at a time: few read calls, and each
// block's lines are read while its bytes are still in the cache.
constexpr size_t kManifestBlockSize = 1 << 20;

// The entries that LoadManifest first makes the index ready for, from
// the lines in the first `bytes_read` bytes of a longer file: their number
// scaled to the file, but never more than one entry for each
// kBytesPerGuessedEntry bytes of it. The index grows past the guess as lines
// come.
constexpr size_t kBytesPerGuessedEntry = 16;
size_t GuessManifestEntries(size_t lines_read, size_t bytes_read,
                            size_t file_size);

// Loads the `size` bytes of a manifest from `source` into `manifest`, in
// place of what it held (the first line of a logical path wins). Bytes past
// `size` are not read; a source that ends sooner ends the text there.
// kCannotRead when a read fails or there is no memory for the bytes;
// kBadLine, with that line in `bad_line`, for a malformed line, the lines
// before it staying in the manifest.
ManifestLoadResult LoadManifest(ManifestByteSource* source, size_t size,
                                RunfilesManifest* manifest,
                                std::wstring* bad_line);

// Loads the manifest file at `manifest_path`, whose absolute form is
// `absolute_path`, in place of what `manifest` held; ends the process when
// the file is unreadable or malformed.
void LoadManifestFile(RunfilesManifest* manifest,
                      const std::wstring& manifest_path,
                      const std::wstring& absolute_path);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_RUNFILES_MANIFEST_H_
