// The table of wanted manifest entries.

// rand_s is declared only when this is defined before <stdlib.h> comes in.
#define _CRT_RAND_S
#include <stdlib.h>

#include "launcher/runfiles_manifest_entries.h"

#include <cstring>

#include "src/main/cpp/util/strings.h"

namespace kelvo {
namespace launcher {

namespace {

uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof(word));
  return word;
}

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

std::string Utf8Of(std::wstring_view text) {
  std::string bytes;
  trune_util::AppendUtf8(text, &bytes);
  return bytes;
}

}  // namespace

uint64_t ManifestKeyHash(std::string_view key, uint64_t seed) {
  return HashKey(key.data(), key.size(), seed);
}

void ManifestEntries::Want(const std::vector<std::wstring>& logical_paths) {
  // At most half the slots are used: short probe runs, also for lines that
  // are not wanted.
  size_t capacity = 16;
  while (capacity / 2 < logical_paths.size()) capacity *= 2;
  slots_.reset(new Slot[capacity]);
  capacity_ = capacity;
  kept_ = 0;
  lengths_ = 0;
  // A few paths make no long probe runs, whatever they are; a launch of
  // few is spared what the first use of the random source costs.
  seed_ = logical_paths.size() >= kSeededWantedPaths ? RandomSeed() : 0;
  for (const std::wstring& path : logical_paths) {
    std::string key = Utf8Of(path);
    Slot& slot = slots_[SlotOf(key)];
    if (slot.wanted) continue;  // named twice
    lengths_ |= uint64_t{1} << (key.size() & 63);
    slot.logical_path = std::move(key);
    slot.wanted = true;
  }
}

bool ManifestEntries::IsWanted(std::wstring_view logical_path) const {
  return capacity_ > 0 && slots_[SlotOf(Utf8Of(logical_path))].wanted;
}

bool ManifestEntries::Find(std::wstring_view logical_path,
                           std::wstring* real_path) const {
  if (capacity_ == 0) return false;
  const Slot& slot = slots_[SlotOf(Utf8Of(logical_path))];
  if (!slot.found) return false;
  *real_path = trune_util::DecodeUtf8(slot.real_path.c_str());
  return true;
}

void ManifestEntries::Keep(std::string_view logical_path,
                           std::string_view real_path) {
  if (capacity_ == 0) return;
  Slot& slot = slots_[SlotOf(logical_path)];
  if (!slot.wanted || slot.found) return;
  slot.real_path.assign(real_path.data(), real_path.size());
  slot.found = true;
  ++kept_;
}

size_t ManifestEntries::SlotOf(std::string_view logical_path) const {
  const size_t mask = capacity_ - 1;
  size_t i = HashKey(logical_path.data(), logical_path.size(), seed_) & mask;
  while (slots_[i].wanted && slots_[i].logical_path != logical_path) {
    i = (i + 1) & mask;
  }
  return i;
}

}  // namespace launcher
}  // namespace kelvo
