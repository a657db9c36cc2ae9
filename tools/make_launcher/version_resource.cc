// Reading a version resource: the resource directory down to the first
// RT_VERSION entry, then the VS_VERSIONINFO tree down to "ProductVersion".
#include "tools/make_launcher/version_resource.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/image_layout.h"
#include "src/main/cpp/util/strings.h"

namespace kelvo {
namespace tools {

namespace {

constexpr uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr size_t kDirectorySize = 16;
constexpr size_t kEntrySize = 8;
constexpr size_t kDataEntrySize = 16;

uint32_t Read16(std::string_view bytes, size_t at) {
  const unsigned char low = static_cast<unsigned char>(bytes[at]);
  const unsigned char high = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<uint32_t>(low | (high << 8));
}

uint32_t Read32(std::string_view bytes, size_t at) {
  return Read16(bytes, at) | (Read16(bytes, at + 2) << 16);
}

// The offset (in the resource section) that the entry of directory
// `directory` with identifier `id` leads to, or, when `id` is 0, that the
// directory's first entry leads to; false when there is none.
bool FindEntry(std::string_view section, size_t directory, uint32_t id,
               uint32_t* target) {
  if (directory > section.size() ||
      section.size() - directory < kDirectorySize) {
    return false;
  }
  const size_t named = Read16(section, directory + 12);
  const size_t count = named + Read16(section, directory + 14);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = directory + kDirectorySize + i * kEntrySize;
    if (entry + kEntrySize > section.size()) return false;
    // Named entries come first; a type is looked up by number.
    if (id == 0 || (i >= named && Read32(section, entry) == id)) {
      *target = Read32(section, entry + 4);
      return true;
    }
  }
  return false;
}

// One node of the VS_VERSIONINFO tree: a length, a value length, a type, a
// NUL-terminated UTF-16 key, then (each at 4-byte alignment) the value and
// the children.
struct Node {
  std::u16string key;
  size_t value_at = 0;
  size_t value_units = 0;  // the value's length in UTF-16 units (text)
  size_t children_at = 0;
  size_t end = 0;
};

size_t Align4(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

bool ReadNode(std::string_view data, size_t at, size_t limit, Node* node) {
  if (at + 6 > limit) return false;
  const size_t length = Read16(data, at);
  if (length < 6 || at + length > limit) return false;
  node->end = at + length;
  node->key.clear();
  size_t p = at + 6;
  while (true) {
    if (p + 2 > node->end) return false;
    const char16_t unit = static_cast<char16_t>(Read16(data, p));
    p += 2;
    if (unit == 0) break;
    node->key.push_back(unit);
  }
  const size_t value_length = Read16(data, at + 2);
  const bool text = Read16(data, at + 4) == 1;
  node->value_at = Align4(p);
  node->value_units = text ? value_length : value_length / 2;
  const size_t value_bytes = text ? 2 * value_length : value_length;
  node->children_at = Align4(node->value_at + value_bytes);
  return node->value_at + value_bytes <= node->end;
}

// The direct child of `parent` keyed `key`.
bool FindChild(std::string_view data, const Node& parent,
               const std::u16string& key, Node* found) {
  for (size_t at = parent.children_at; at < parent.end;) {
    Node child;
    if (!ReadNode(data, at, parent.end, &child)) return false;
    if (child.key == key) {
      *found = child;
      return true;
    }
    at = Align4(child.end);
  }
  return false;
}

// The value of a text node, to its first NUL, as UTF-8; a surrogate without
// its pair becomes U+FFFD.
std::string TextValue(std::string_view data, const Node& node) {
  std::wstring units;
  for (size_t i = 0; i < node.value_units; ++i) {
    const uint32_t unit = Read16(data, node.value_at + 2 * i);
    if (unit == 0) break;
    units.push_back(static_cast<wchar_t>(unit));
  }
  std::string text;
  trune_util::AppendWellFormedUtf8(units, &text);
  return text;
}

}  // namespace

std::string ReadProductVersion(const std::string& bytes) {
  const launcher::MemoryBytes file(bytes.data(), bytes.size());
  const launcher::ImageLayout layout =
      launcher::ReadImageLayout(file, bytes.size());
  uint64_t section_at = 0;
  if (!layout.is_executable || layout.resource_size == 0 ||
      !launcher::FileOffsetOfRva(layout, file, layout.resource_rva,
                                 layout.resource_size, &section_at)) {
    return std::string();
  }
  const std::string_view section(bytes.data() + section_at,
                                 layout.resource_size);
  // Type, then name, then language: two directories, then a data entry.
  uint32_t at = 0;
  if (!FindEntry(section, 0, kVersionResourceType, &at) ||
      (at & kSubdirectoryBit) == 0 ||
      !FindEntry(section, at & ~kSubdirectoryBit, 0, &at) ||
      (at & kSubdirectoryBit) == 0 ||
      !FindEntry(section, at & ~kSubdirectoryBit, 0, &at) ||
      (at & kSubdirectoryBit) != 0 || at > section.size() ||
      section.size() - at < kDataEntrySize) {
    return std::string();
  }
  const uint32_t data_rva = Read32(section, at);
  const uint32_t data_size = Read32(section, at + 4);
  uint64_t data_at = 0;
  if (!launcher::FileOffsetOfRva(layout, file, data_rva, data_size,
                                 &data_at)) {
    return std::string();
  }
  const std::string_view data(bytes.data() + data_at, data_size);
  Node root;
  Node strings;
  if (!ReadNode(data, 0, data.size(), &root) ||
      root.key != u"VS_VERSION_INFO" ||
      !FindChild(data, root, u"StringFileInfo", &strings)) {
    return std::string();
  }
  // Each child of StringFileInfo is the table of one language.
  for (size_t at_table = strings.children_at; at_table < strings.end;) {
    Node table;
    if (!ReadNode(data, at_table, strings.end, &table)) break;
    Node version;
    if (FindChild(data, table, u"ProductVersion", &version)) {
      return TextValue(data, version);
    }
    at_table = Align4(table.end);
  }
  return std::string();
}

}  // namespace tools
}  // namespace kelvo
