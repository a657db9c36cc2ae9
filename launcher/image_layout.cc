// The layout of a Windows executable file: headers, sections, signature and
// the end of the launch data.
#include "launcher/image_layout.h"

#include <cstring>
#include <string>

#include "launcher/launch_data_format.h"

namespace kelvo {
namespace launcher {

namespace {

// Offsets in the PE format (the COFF header follows the 4-byte signature;
// the optional header follows the COFF header).
constexpr uint64_t kPeHeaderPointerAt = 0x3C;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionEntrySize = 40;
constexpr size_t kSymbolSize = 18;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr size_t kSizeOfHeadersAt = 60;  // in the optional header, both kinds
constexpr size_t kChecksumAt = 64;
constexpr unsigned kResourceDirectory = 2;
constexpr unsigned kCertificateDirectory = 4;
// Signing tools align the certificate table to 8 bytes.
constexpr uint64_t kCertificateAlignment = 8;

uint32_t Read16(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0] | (u[1] << 8));
}

uint32_t Read32(const char* p) {
  return Read16(p) | (Read16(p + 2) << 16);
}

}  // namespace

bool MemoryBytes::ReadAt(uint64_t offset, char* buffer, size_t size) const {
  if (offset > size_ || size > size_ - offset) return false;
  if (size > 0) std::memcpy(buffer, data_ + offset, size);
  return true;
}

ImageLayout ReadImageLayout(const FileBytes& file, uint64_t file_size) {
  ImageLayout layout;
  char dos[kPeHeaderPointerAt + 4];
  if (!file.ReadAt(0, dos, sizeof(dos)) || dos[0] != 'M' || dos[1] != 'Z') {
    return layout;
  }
  const uint64_t pe_at = Read32(dos + kPeHeaderPointerAt);
  char coff[4 + kCoffHeaderSize];
  if (!file.ReadAt(pe_at, coff, sizeof(coff)) ||
      std::memcmp(coff, "PE\0\0", 4) != 0) {
    return layout;
  }
  const uint32_t section_count = Read16(coff + 6);
  const uint64_t symbols_at = Read32(coff + 12);
  const uint64_t symbol_count = Read32(coff + 16);
  const uint32_t optional_size = Read16(coff + 20);
  const uint64_t optional_at = pe_at + sizeof(coff);
  // The fixed part of the optional header and the 16 data directories of
  // the PE32+ form, the larger one.
  char optional[240] = {};
  const size_t optional_read =
      optional_size < sizeof(optional) ? optional_size : sizeof(optional);
  if (!file.ReadAt(optional_at, optional, optional_read)) return layout;
  const uint32_t magic = Read16(optional);
  size_t directories_at = 0;
  if (magic == kPe32Magic) {
    directories_at = 96;
  } else if (magic == kPe32PlusMagic) {
    directories_at = 112;
  } else {
    return layout;
  }
  if (optional_read < directories_at) return layout;
  const uint32_t directory_count = Read32(optional + directories_at - 4);
  const auto directory_fits = [&](unsigned index) {
    return index < directory_count &&
           directories_at + 8 * (index + 1) <= optional_read;
  };
  if (directory_fits(kResourceDirectory)) {
    const char* entry = optional + directories_at + 8 * kResourceDirectory;
    layout.resource_rva = Read32(entry);
    layout.resource_size = Read32(entry + 4);
  }
  if (directory_fits(kCertificateDirectory)) {
    const size_t at = directories_at + 8 * kCertificateDirectory;
    layout.certificate_offset = Read32(optional + at);
    layout.certificate_size = Read32(optional + at + 4);
    layout.certificate_entry_at = optional_at + at;
  }
  layout.checksum_at = optional_at + kChecksumAt;
  uint64_t end = Read32(optional + kSizeOfHeadersAt);

  layout.sections_at = optional_at + optional_size;
  layout.section_count = section_count;
  std::string sections(static_cast<size_t>(section_count) * kSectionEntrySize,
                       '\0');
  if (!file.ReadAt(layout.sections_at, &sections[0], sections.size())) {
    return layout;
  }
  for (uint32_t i = 0; i < section_count; ++i) {
    const char* entry = sections.data() + i * kSectionEntrySize;
    const uint64_t raw_size = Read32(entry + 16);
    const uint64_t raw_at = Read32(entry + 20);
    if (raw_size != 0 && raw_at + raw_size > end) end = raw_at + raw_size;
  }
  if (symbols_at != 0) {
    // The string table follows the symbols; its first 4 bytes give its size,
    // themselves included.
    const uint64_t strings_at = symbols_at + symbol_count * kSymbolSize;
    char strings_size[4];
    uint64_t symbols_end = strings_at;
    if (file.ReadAt(strings_at, strings_size, sizeof(strings_size))) {
      symbols_end += Read32(strings_size);
    }
    if (symbols_end > end) end = symbols_end;
  }
  if (end > file_size) return layout;
  layout.image_end = end;
  layout.is_executable = true;
  return layout;
}

bool CertificateTableEndsFile(const ImageLayout& layout, uint64_t file_size) {
  return layout.is_executable && layout.certificate_size != 0 &&
         layout.certificate_offset >= layout.image_end &&
         layout.certificate_offset + layout.certificate_size == file_size;
}

uint64_t LaunchDataEnd(const ImageLayout& layout, const FileBytes& file,
                       uint64_t file_size) {
  if (!layout.is_executable) return file_size;
  const uint64_t end = CertificateTableEndsFile(layout, file_size)
                           ? layout.certificate_offset
                           : file_size;
  const uint64_t start = layout.image_end;
  if (end - start < kLaunchDataTrailerSize) return 0;
  // The trailer and up to 7 bytes of padding after it.
  constexpr size_t kPadding = kCertificateAlignment - 1;
  char tail[kLaunchDataTrailerSize + kPadding];
  const uint64_t room = end - start;
  const size_t tail_size = room < sizeof(tail) ? static_cast<size_t>(room)
                                               : sizeof(tail);
  if (!file.ReadAt(end - tail_size, tail, tail_size)) return end;
  for (size_t padding = 0; padding <= kPadding; ++padding) {
    if (padding + kLaunchDataTrailerSize > tail_size) break;
    if (padding > 0 && tail[tail_size - padding] != '\0') break;
    const uint64_t trailer_at = end - padding - kLaunchDataTrailerSize;
    const uint64_t length = DecodeLaunchDataTrailer(
        reinterpret_cast<const unsigned char*>(tail) + tail_size - padding -
        kLaunchDataTrailerSize);
    if (length == trailer_at - start) return end - padding;
  }
  return end;
}

bool FileOffsetOfRva(const ImageLayout& layout, const FileBytes& file,
                     uint32_t rva, uint32_t size, uint64_t* offset) {
  for (uint32_t i = 0; i < layout.section_count; ++i) {
    char entry[kSectionEntrySize];
    if (!file.ReadAt(layout.sections_at + i * kSectionEntrySize, entry,
                     sizeof(entry))) {
      return false;
    }
    const uint64_t virtual_at = Read32(entry + 12);
    const uint64_t raw_size = Read32(entry + 16);
    const uint64_t raw_at = Read32(entry + 20);
    if (rva >= virtual_at && rva - virtual_at + size <= raw_size) {
      *offset = raw_at + (rva - virtual_at);
      return true;
    }
  }
  return false;
}

}  // namespace launcher
}  // namespace kelvo
