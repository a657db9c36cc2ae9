// The layout of a Windows executable file: headers, sections, signature and
// the end of the launch data.
#include "launcher/image_layout.h"

#include <cstring>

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
// How much of a file's start holds its headers, at most, for this reader.
constexpr size_t kHeadersRead = 4096;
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
  // One read for all headers; they are that small in any linker's output.
  char headers[kHeadersRead];
  const size_t size = file_size < sizeof(headers)
                          ? static_cast<size_t>(file_size)
                          : sizeof(headers);
  if (!file.ReadAt(0, headers, size)) return layout;
  const auto fits = [size](uint64_t at, uint64_t count) {
    return at <= size && count <= size - at;
  };
  if (!fits(0, kPeHeaderPointerAt + 4) || headers[0] != 'M' ||
      headers[1] != 'Z') {
    return layout;
  }
  const uint64_t pe_at = Read32(headers + kPeHeaderPointerAt);
  if (!fits(pe_at, 4 + kCoffHeaderSize) ||
      std::memcmp(headers + pe_at, "PE\0\0", 4) != 0) {
    return layout;
  }
  const char* coff = headers + pe_at + 4;
  const uint32_t section_count = Read16(coff + 2);
  const uint64_t symbols_at = Read32(coff + 8);
  const uint64_t symbol_count = Read32(coff + 12);
  const uint32_t optional_size = Read16(coff + 16);
  const uint64_t optional_at = pe_at + 4 + kCoffHeaderSize;
  layout.sections_at = optional_at + optional_size;
  if (!fits(optional_at, optional_size) ||
      !fits(layout.sections_at,
            static_cast<uint64_t>(section_count) * kSectionEntrySize)) {
    return layout;
  }
  const char* optional = headers + optional_at;
  const uint32_t magic = optional_size >= 2 ? Read16(optional) : 0;
  size_t directories_at = 0;
  if (magic == kPe32Magic) {
    directories_at = 96;
  } else if (magic == kPe32PlusMagic) {
    directories_at = 112;
  } else {
    return layout;
  }
  if (optional_size < directories_at) return layout;
  const uint32_t directory_count = Read32(optional + directories_at - 4);
  const auto directory = [&](unsigned index) -> const char* {
    const size_t at = directories_at + 8 * index;
    return index < directory_count && at + 8 <= optional_size ? optional + at
                                                              : nullptr;
  };
  if (const char* entry = directory(kResourceDirectory)) {
    layout.resource_rva = Read32(entry);
    layout.resource_size = Read32(entry + 4);
  }
  if (const char* entry = directory(kCertificateDirectory)) {
    layout.certificate_offset = Read32(entry);
    layout.certificate_size = Read32(entry + 4);
    layout.certificate_entry_at = static_cast<uint64_t>(entry - headers);
  }
  layout.checksum_at = optional_at + kChecksumAt;
  layout.section_count = section_count;
  uint64_t end = Read32(optional + kSizeOfHeadersAt);
  for (uint32_t i = 0; i < section_count; ++i) {
    const char* entry = headers + layout.sections_at + i * kSectionEntrySize;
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
