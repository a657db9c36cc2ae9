// Reading the runfiles manifest: one pass over the file through a buffer
// that is reused, every line checked (see runfiles_manifest_line.h), only
// the wanted entries kept (see runfiles_manifest_entries.h). The file's size
// is taken once at the start, and only that many bytes are read: a snapshot,
// as far as a file that others write can give one.
#ifndef KELVO_LAUNCHER_RUNFILES_MANIFEST_H_
#define KELVO_LAUNCHER_RUNFILES_MANIFEST_H_

#include <cstddef>
#include <string>

#include "launcher/runfiles_manifest_entries.h"

namespace kelvo {
namespace launcher {

// Where ReadManifest takes a manifest's bytes from: the file, or bytes in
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

// What a read found besides the kept entries.
struct ManifestSummary {
  // The lines read, each an entry; with an error, those before it.
  size_t lines = 0;
  // Whether a line holds a carriage return that no line feed follows: no
  // line end, so a file whose lines end so reads as one line.
  bool lone_carriage_return = false;
};

// What messages say of a carriage return that no line feed follows.
inline constexpr wchar_t kLoneCarriageReturn[] =
    L"a carriage return without a line feed ends no line";

enum class ManifestLoadResult { kLoaded, kCannotRead, kBadLine };

// The bytes the reader starts with; it grows for a longer line. Bigger
// buffers read no faster, and cost more memory and cache.
constexpr size_t kManifestBufferSize = 256 * 1024;

// Reads the `size` bytes of a manifest from `source`, `buffer_size` bytes at
// a time at first, offering every entry to `entries`. Bytes past `size` are
// not read; a source that ends sooner ends the text there. kCannotRead when
// a read fails or there is no memory for the buffer; kBadLine, with the
// message's text for that line in `bad_line`, for a malformed line.
ManifestLoadResult ReadManifest(ManifestByteSource* source, size_t size,
                                size_t buffer_size, ManifestEntries* entries,
                                ManifestSummary* summary,
                                std::wstring* bad_line);

// Reads the manifest file at `manifest_path`, whose absolute form is
// `absolute_path`, into `entries`; ends the process when the file is
// unreadable or malformed.
void LoadManifestFile(const std::wstring& manifest_path,
                      const std::wstring& absolute_path,
                      ManifestEntries* entries, ManifestSummary* summary);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_RUNFILES_MANIFEST_H_
