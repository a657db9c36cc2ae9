// The manifest's entries that a launch may look up: the logical paths that
// the launcher kind names before the manifest is read, each with the real
// path of the first line that names it. The reader offers every line; the
// others are checked and dropped.
#ifndef KELVO_LAUNCHER_RUNFILES_MANIFEST_ENTRIES_H_
#define KELVO_LAUNCHER_RUNFILES_MANIFEST_ENTRIES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {
namespace launcher {

// An open-addressing table of the wanted logical paths, in UTF-8, keyed by a
// hash of their bytes. Only wanted paths are in it and at most half its
// slots are used, so no manifest line, whatever its bytes, probes far. The
// hash is seeded anew for kSeededWantedPaths paths or more, so that a long
// class path's entries do not collide in every run.
class ManifestEntries {
 public:
  ManifestEntries() = default;
  ManifestEntries(const ManifestEntries&) = delete;
  ManifestEntries& operator=(const ManifestEntries&) = delete;

  static constexpr size_t kSeededWantedPaths = 1024;

  // Names the logical paths that lookups may ask for, all at once, before
  // the read.
  void Want(const std::vector<std::wstring>& logical_paths);

  // Keeps `real_path` for `logical_path` when that is wanted and no earlier
  // line gave it one: the first line of a logical path wins.
  void Offer(std::string_view logical_path, std::string_view real_path) {
    if ((lengths_ >> (logical_path.size() & 63) & 1) != 0) {
      Keep(logical_path, real_path);
    }
  }

  // Whether the logical path was named before the read.
  bool IsWanted(std::wstring_view logical_path) const;
  // The real path that a line gave a wanted logical path; false when no
  // line did.
  bool Find(std::wstring_view logical_path, std::wstring* real_path) const;
  // The wanted logical paths that a line gave a real path.
  size_t kept() const { return kept_; }
  // The hash's seed; 0 for a table of fewer than kSeededWantedPaths paths.
  uint64_t seed() const { return seed_; }

 private:
  struct Slot {
    std::string logical_path;
    std::string real_path;
    bool wanted = false;
    bool found = false;
  };

  void Keep(std::string_view logical_path, std::string_view real_path);
  // The slot of `logical_path`, or the empty slot where it would go.
  size_t SlotOf(std::string_view logical_path) const;

  std::unique_ptr<Slot[]> slots_;
  size_t capacity_ = 0;  // a power of two
  size_t kept_ = 0;
  uint64_t seed_ = 0;
  // Bit n is set when a wanted path's length in bytes is n modulo 64: most
  // lines are dropped on their length alone.
  uint64_t lengths_ = 0;
};

// The table's hash of a logical path's UTF-8 bytes under a seed.
uint64_t ManifestKeyHash(std::string_view key, uint64_t seed);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_RUNFILES_MANIFEST_ENTRIES_H_
