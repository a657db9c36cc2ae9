// Manifest bytes in memory, read through the real manifest loader: a whole
// text at once, or a few bytes at a time so that every byte can end a block.
#ifndef KELVO_TEST_SUPPORT_MANIFEST_BYTES_H_
#define KELVO_TEST_SUPPORT_MANIFEST_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher/runfiles_manifest.h"

namespace kelvo {
namespace testing {

// Gives the bytes at most `max_read` at a time, as a file whose reads come
// back short would.
class ManifestBytesInMemory final : public launcher::ManifestByteSource {
 public:
  ManifestBytesInMemory(const char* data, size_t size, size_t max_read)
      : data_(data), left_(size), max_read_(max_read) {}
  bool Read(char* buffer, size_t wanted, size_t* read) override {
    size_t n = wanted < max_read_ ? wanted : max_read_;
    if (n > left_) n = left_;
    std::memcpy(buffer, data_, n);
    data_ += n;
    left_ -= n;
    *read = n;
    return true;
  }

 private:
  const char* data_;
  size_t left_;
  size_t max_read_;
};

// Loads `size` bytes at `data` into `manifest` through LoadManifest, in reads
// of at most `max_read` bytes. True when they load; false with the bad line
// in `bad_line` (empty when the loader could not take the bytes at all).
inline bool LoadManifestBytes(const char* data, size_t size,
                              launcher::RunfilesManifest* manifest,
                              std::wstring* bad_line,
                              size_t max_read = SIZE_MAX) {
  ManifestBytesInMemory source(data, size, max_read);
  std::wstring line;
  switch (launcher::LoadManifest(&source, size, manifest, &line)) {
    case launcher::ManifestLoadResult::kLoaded:
      return true;
    case launcher::ManifestLoadResult::kBadLine:
      *bad_line = line;
      return false;
    case launcher::ManifestLoadResult::kCannotRead:
      break;
  }
  bad_line->clear();
  return false;
}

inline bool LoadManifestBytes(const std::string& bytes,
                              launcher::RunfilesManifest* manifest,
                              std::wstring* bad_line,
                              size_t max_read = SIZE_MAX) {
  return LoadManifestBytes(bytes.data(), bytes.size(), manifest, bad_line,
                           max_read);
}

}  // namespace testing
}  // namespace kelvo

#endif  // KELVO_TEST_SUPPORT_MANIFEST_BYTES_H_
