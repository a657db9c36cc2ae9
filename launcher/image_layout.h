// The layout of a Windows executable file as far as launch data cares: where
// the image ends, where a certificate table (a signature) sits, and from
// these where the launch data at the end of a copy ends. Shared by the
// launcher, which reads its own file, and by the make_launcher tool, which
// writes, inspects and shows copies. Plain standard C++: the file is reached
// through FileBytes, no system calls, no messages.
#ifndef KELVO_LAUNCHER_IMAGE_LAYOUT_H_
#define KELVO_LAUNCHER_IMAGE_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace kelvo {
namespace launcher {

// An open file's bytes, for reading at offsets.
class FileBytes {
 public:
  virtual ~FileBytes() = default;
  // Reads exactly `size` bytes at `offset`; false when the file ends before
  // them or the read fails.
  virtual bool ReadAt(uint64_t offset, char* buffer, size_t size) const = 0;
};

// A file in memory.
class MemoryBytes : public FileBytes {
 public:
  MemoryBytes(const char* data, uint64_t size) : data_(data), size_(size) {}
  bool ReadAt(uint64_t offset, char* buffer, size_t size) const override;

 private:
  const char* data_;
  uint64_t size_;
};

struct ImageLayout {
  // An MZ header leading to a PE signature, a known optional header and a
  // section table, all inside the file.
  bool is_executable = false;
  // Where the image ends: the end of the last section's raw data, of the
  // headers, and of the COFF symbol and string tables when there are any.
  uint64_t image_end = 0;
  // The certificate table's data-directory entry (a file offset and a size;
  // 0 and 0 when the file is not signed), and the file offsets of that entry
  // and of the header's checksum, which signing tools set.
  uint64_t certificate_offset = 0;
  uint64_t certificate_size = 0;
  uint64_t certificate_entry_at = 0;
  uint64_t checksum_at = 0;
  // The resource table's data-directory entry (a relative virtual address).
  uint32_t resource_rva = 0;
  uint32_t resource_size = 0;
  // The section table: its file offset and its number of 40-byte entries.
  uint64_t sections_at = 0;
  uint32_t section_count = 0;
};

// Reads the headers of a file of `file_size` bytes. A file that is not a
// Windows executable, whose headers up to the section table do not fit in
// its first 4 KiB, or whose sections do not fit in it, gives is_executable
// false.
ImageLayout ReadImageLayout(const FileBytes& file, uint64_t file_size);

// Whether the certificate table ends the file: only then are the launch
// data before it.
bool CertificateTableEndsFile(const ImageLayout& layout, uint64_t file_size);

// Where the launch data of a file end: the offset just past their 8-byte
// trailer, or 0 when the file holds no launch data by its layout. With E the
// end of the file, or the certificate table's offset when that table ends
// the file, and S the image's end:
// - E within 7 bytes past S (a signature's padding, or zeros that removing
//   one leaves): none;
// - the trailer ends at E, or before up to 7 zero bytes there (what signing
//   pads with), at the one position at which it makes the block begin
//   exactly at S;
// - otherwise the trailer is the last 8 bytes before E, wherever the block
//   then begins (a file that is not an executable included).
uint64_t LaunchDataEnd(const ImageLayout& layout, const FileBytes& file,
                       uint64_t file_size);

// The file offset of the `size` bytes at relative virtual address `rva`,
// when one section's raw data hold them all; false otherwise.
bool FileOffsetOfRva(const ImageLayout& layout, const FileBytes& file,
                     uint32_t rva, uint32_t size, uint64_t* offset);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_IMAGE_LAYOUT_H_
