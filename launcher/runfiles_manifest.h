// The runfiles manifest: a text file that maps each logical runfiles path to
// its real path, one "logical real" line each, read whole before a launch.
#ifndef KELVO_LAUNCHER_RUNFILES_MANIFEST_H_
#define KELVO_LAUNCHER_RUNFILES_MANIFEST_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvo {
namespace launcher {

// The runfiles manifest in memory: the UTF-16 text of all its lines in one
// buffer, and a map from logical path to real path whose keys and values are
// views into that buffer, so that an entry costs one heap block. Filled by
// ParseManifest or LoadManifestFile.
class RunfilesManifest {
 public:
  typedef std::unordered_map<std::wstring_view, std::wstring_view> Map;

  RunfilesManifest() = default;
  // A copy's views would point into the other buffer. A move keeps them
  // valid: the buffer and the map's nodes stay where they are.
  RunfilesManifest(const RunfilesManifest&) = delete;
  RunfilesManifest& operator=(const RunfilesManifest&) = delete;
  RunfilesManifest(RunfilesManifest&&) = default;
  RunfilesManifest& operator=(RunfilesManifest&&) = default;

  // The real path of a logical path, or null when the manifest has none.
  const std::wstring_view* Find(std::wstring_view logical_path) const;
  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }

  // Filling, for ParseManifest and LoadManifestFile: forgets every entry and makes room for the text of lines of `bytes`
  // bytes in all, and buckets for `lines` entries.
  void Reset(size_t bytes, size_t lines);
  // Adds the entries of the lines in `data`: each line that ends with a line
  // feed and, when `last` is true, the rest after the last one. Gives in
  // `taken` where the lines not added begin. On a line without a space it
  // gives false and that line's text in `bad_line`.
  bool AddLines(const char* data, size_t size, bool last, size_t* taken,
                std::wstring* bad_line);

 private:
  // Adds the entry of one line, its bytes without the line end, unless its
  // logical path is there already.
  bool AddLine(const char* line, size_t size, std::wstring* bad_line);

  std::unique_ptr<wchar_t[]> text_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  std::string line_;  // the line being added, with a NUL after it
  Map map_;
};

// Bytes that LoadManifestFile reads at a time: few read calls, and a buffer
// that stays small beside the manifest's UTF-16 text.
constexpr size_t kManifestBlockSize = 1 << 20;

// Loads the manifest in place of what `manifest` held; ends the process when
// the file is unreadable or malformed.
void LoadManifestFile(RunfilesManifest* manifest,
                      const std::wstring& manifest_path);
// Parses the bytes of a whole manifest file into `manifest`, in place of what
// it held (the first line of a logical path wins). On an empty line or one
// without a space it gives false and that line in `bad_line`; earlier lines
// stay in the manifest.
bool ParseManifest(const char* data, size_t size, RunfilesManifest* manifest,
                   std::wstring* bad_line);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_RUNFILES_MANIFEST_H_
