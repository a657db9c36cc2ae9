// Manifest bytes in memory, read through the real manifest reader with any
// buffer size and reads that come back short; and a plain whole-file reader
// to hold its results against: all the bytes at once, split at line feeds.
#ifndef KELVO_TEST_SUPPORT_MANIFEST_BYTES_H_
#define KELVO_TEST_SUPPORT_MANIFEST_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "launcher/runfiles_manifest.h"
#include "launcher/runfiles_manifest_entries.h"
#include "launcher/util/message_format.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {

typedef std::map<std::wstring, std::wstring> Entries;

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

// What one read of manifest bytes gave.
struct ManifestRead {
  bool ok = false;
  std::wstring bad_line;  // empty when the reader could not take the bytes
  size_t lines = 0;
  bool lone_carriage_return = false;
  Entries entries;  // of the wanted logical paths that lines gave
};

// Reads the `size` bytes at `data` through ReadManifest with a buffer of
// `buffer_size` bytes, in reads of at most `max_read`, the logical paths
// `wanted` wanted; `size` may be less than the bytes there are, as a file
// that grew after its size was taken.
inline ManifestRead ReadManifestBytes(const char* data, size_t size,
                                      const std::vector<std::wstring>& wanted,
                                      size_t buffer_size =
                                          launcher::kManifestBufferSize,
                                      size_t max_read = SIZE_MAX) {
  ManifestBytesInMemory source(data, size, max_read);
  launcher::ManifestEntries entries;
  entries.Want(wanted);
  launcher::ManifestSummary summary;
  ManifestRead result;
  const launcher::ManifestLoadResult loaded = launcher::ReadManifest(
      &source, size, buffer_size, &entries, &summary, &result.bad_line);
  result.ok = loaded == launcher::ManifestLoadResult::kLoaded;
  if (loaded == launcher::ManifestLoadResult::kCannotRead) {
    result.bad_line.clear();
  }
  result.lines = summary.lines;
  result.lone_carriage_return = summary.lone_carriage_return;
  for (const std::wstring& key : wanted) {
    std::wstring value;
    if (entries.Find(key, &value)) result.entries.emplace(key, value);
  }
  return result;
}

inline ManifestRead ReadManifestBytes(const std::string& bytes,
                                      const std::vector<std::wstring>& wanted,
                                      size_t buffer_size =
                                          launcher::kManifestBufferSize,
                                      size_t max_read = SIZE_MAX) {
  return ReadManifestBytes(bytes.data(), bytes.size(), wanted, buffer_size,
                           max_read);
}

// ---- The whole-file reader ----

// The UTF-16 form of a NUL-terminated string, as CstringToWstring converts
// it (up to the first NUL of the result). Wine's decoder lets a sequence cut
// short by the end of its input swallow what follows, the terminating NUL
// included, so a value converted without its NUL could differ.
inline std::wstring WideAsCString(const std::string& bytes) {
  std::wstring wide = FromUtf8(bytes + '\0');
  const size_t nul = wide.find(L'\0');
  if (nul != std::wstring::npos) wide.resize(nul);
  return wide;
}

// Unescapes one half of an escaped line; "\s" only where `space` allows it.
inline bool ReferenceUnescape(const std::wstring& half, bool space,
                              std::wstring* out) {
  for (size_t i = 0; i < half.size(); ++i) {
    if (half[i] != L'\\') {
      *out += half[i];
    } else if (i + 1 < half.size() && half[i + 1] == L'b') {
      *out += L'\\';
      ++i;
    } else if (i + 1 < half.size() && half[i + 1] == L'n') {
      *out += L'\n';
      ++i;
    } else if (space && i + 1 < half.size() && half[i + 1] == L's') {
      *out += L' ';
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// The whole text at once. Lines end at a line feed (a carriage return
// before it is dropped) or at the end of the data; a line's text ends at a
// NUL. Each line, converted from UTF-8, splits at its first space, which it
// must hold; a line that begins with a space splits at the next one, and
// its halves are unescaped. The first line of a logical path wins. Every
// entry is kept.
inline ManifestRead ReferenceManifest(const std::string& data) {
  ManifestRead result;
  // A byte order mark at the start is skipped.
  size_t pos = data.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
  while (pos < data.size()) {
    const size_t feed = data.find('\n', pos);
    std::string line;
    if (feed == std::string::npos) {
      line = data.substr(pos);
      pos = data.size();
    } else {
      line = data.substr(pos, feed - pos);
      pos = feed + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    const bool carriage_return = line.find('\r') != std::string::npos;
    result.lone_carriage_return |= carriage_return;
    if (line.empty()) {
      result.bad_line =
          std::to_wstring(result.lines + 1) + L" (an empty line)";
      return result;
    }
    // Converted whole, as CstringToWstring converts it: how a decoder
    // treats an invalid sequence may depend on what follows it.
    const std::wstring text = WideAsCString(line.substr(0, line.find('\0')));
    const bool escaped = !text.empty() && text[0] == L' ';
    const size_t space = text.find(L' ', escaped ? 1 : 0);
    std::wstring key, value;
    if (space == std::wstring::npos ||
        (escaped &&
         (!ReferenceUnescape(text.substr(1, space - 1), true, &key) ||
          !ReferenceUnescape(text.substr(space + 1), false, &value)))) {
      result.bad_line = launcher::EchoText(line);  // the line's bytes, escaped
      if (carriage_return) {
        result.bad_line +=
            L" (a carriage return without a line feed ends no line)";
      }
      return result;
    }
    if (!escaped) {
      key = text.substr(0, space);
      value = text.substr(space + 1);
    }
    result.entries.emplace(key, value);
    ++result.lines;
  }
  result.ok = true;
  return result;
}

// The logical paths of a whole-file read's entries: every key wanted.
inline std::vector<std::wstring> KeysOf(const Entries& entries) {
  std::vector<std::wstring> keys;
  for (const auto& entry : entries) keys.push_back(entry.first);
  return keys;
}

}  // namespace testing
}  // namespace kelvo

#endif  // KELVO_TEST_SUPPORT_MANIFEST_BYTES_H_
