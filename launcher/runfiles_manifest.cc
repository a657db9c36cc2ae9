// Reading the runfiles manifest into one buffer of UTF-16 text and a map of
// views into it.
#include "launcher/runfiles_manifest.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "launcher/util/error_report.h"
#include "launcher/util/system_helpers.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

const std::wstring_view* RunfilesManifest::Find(
    std::wstring_view logical_path) const {
  Map::const_iterator it = map_.find(logical_path);
  return it != map_.end() ? &it->second : nullptr;
}

void RunfilesManifest::Reset(size_t bytes, size_t lines) {
  map_.clear();
  map_.reserve(lines);
  // A line's text in UTF-16 never has more units than the line has bytes;
  // the one more is for the NUL of the last line's conversion.
  capacity_ = bytes + 1;
  text_.reset(new wchar_t[capacity_]);
  used_ = 0;
}

bool RunfilesManifest::AddLines(const char* data, size_t size, bool last,
                                size_t* taken, std::wstring* bad_line) {
  const char* const end = data + size;
  const char* line = data;
  while (line < end) {
    const char* feed =
        static_cast<const char*>(std::memchr(line, '\n', end - line));
    if (feed == nullptr && !last) break;  // the rest of it comes later
    const char* line_end = feed != nullptr ? feed : end;
    if (feed != nullptr && line_end > line && line_end[-1] == '\r') {
      --line_end;  // read as text: CR LF is a line feed
    }
    if (!AddLine(line, line_end - line, bad_line)) return false;
    line = feed != nullptr ? feed + 1 : end;
  }
  *taken = line - data;
  return true;
}

bool RunfilesManifest::AddLine(const char* line, size_t size,
                               std::wstring* bad_line) {
  // Converted exactly as CstringToWstring converts the line: up to its first
  // NUL, that NUL included. Wine decodes a sequence cut short at the end of
  // its input unlike one cut short by a NUL.
  line_.assign(line, size);
  wchar_t* const text = text_.get() + used_;
  int converted = 0;
  // Reset made room for every line, and for the NUL after the last one.
  if (size < capacity_ - used_ && size < static_cast<size_t>(INT_MAX)) {
    converted = MultiByteToWideChar(CP_UTF8, 0, line_.c_str(), -1, text,
                                    static_cast<int>(size + 1));
  }
  if (converted <= 0) {
    // Only a failed conversion gets here, as Reset made room: the library's
    // own conversion reports it and ends the run.
    *bad_line = trune_util::CstringToWstring(line_);
    return false;
  }
  // The NUL ends the text, unless the decoder took it into a cut-short
  // sequence.
  size_t length = static_cast<size_t>(converted);
  if (text[length - 1] == L'\0') --length;
  const wchar_t* const space = std::find(text, text + length, L' ');
  if (space == text + length) {  // an empty line, or one without a space
    bad_line->assign(text, length);
    return false;
  }
  const bool added =
      map_.try_emplace(std::wstring_view(text, space - text),
                       std::wstring_view(space + 1, text + length - space - 1))
          .second;
  if (added) used_ += length;  // a repeated logical path keeps no text
  return true;
}

bool ParseManifest(const char* data, size_t size, RunfilesManifest* manifest,
                   std::wstring* bad_line) {
  manifest->Reset(size,
                  static_cast<size_t>(std::count(data, data + size, '\n')) + 1);
  size_t taken = 0;
  return manifest->AddLines(data, size, /*last=*/true, &taken, bad_line);
}

void LoadManifestFile(RunfilesManifest* manifest,
                      const std::wstring& manifest_path) {
  const std::wstring absolute = ToAbsoluteWindowsPath(manifest_path.c_str());
  // Other processes may read, write and delete the file meanwhile.
  trune_util::AutoHandle file(
      CreateFileW(absolute.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsValid()) {
    ReportErrorAndExit(L"Couldn't open MANIFEST file: %s",
                       manifest_path.c_str());
  }
  // A manifest read in part would resolve some paths and not others.
  constexpr wchar_t kCannotRead[] = L"Couldn't read MANIFEST file: %s";
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(file.Get(), &file_size) || file_size.QuadPart < 0 ||
      static_cast<uint64_t>(file_size.QuadPart) > PTRDIFF_MAX) {
    ReportErrorAndExit(kCannotRead, manifest_path.c_str());
  }
  const size_t size = static_cast<size_t>(file_size.QuadPart);

  // Read in blocks, each block's unfinished last line carried over to the
  // next, so that the bytes never take the file's room beside its text.
  // Bytes that others append after the size was taken are not read.
  std::vector<char> block(
      std::max<size_t>(std::min(size, kManifestBlockSize), 1));
  size_t kept = 0;  // the unfinished line carried over
  size_t left = size;
  bool first = true;
  for (;;) {
    if (kept == block.size()) block.resize(2 * block.size());  // a long line
    const DWORD wanted = static_cast<DWORD>(
        std::min({block.size() - kept, left, size_t{1} << 30}));
    DWORD read = 0;
    if (wanted > 0 &&
        !ReadFile(file.Get(), block.data() + kept, wanted, &read, nullptr)) {
      ReportErrorAndExit(kCannotRead, manifest_path.c_str());
    }
    left -= read;
    const size_t filled = kept + read;
    if (first) {
      // Buckets for as many lines as the first block suggests: exact for a
      // file in one block, with an eighth more for a longer one, whose lines
      // may be shorter further on. A low guess only costs a rehash.
      size_t lines = static_cast<size_t>(std::count(
                         block.data(), block.data() + filled, '\n')) +
                     1;
      if (left > 0 && read > 0) {
        lines = static_cast<size_t>(static_cast<double>(lines) * 1.125 *
                                    static_cast<double>(size) /
                                    static_cast<double>(filled));
      }
      manifest->Reset(size, lines);
      first = false;
    }
    // The last block: nothing more to read, or the file has become shorter.
    const bool last = left == 0 || read == 0;
    size_t taken = 0;
    std::wstring bad_line;
    if (!manifest->AddLines(block.data(), filled, last, &taken, &bad_line)) {
      ReportErrorAndExit(L"Wrong MANIFEST format at line: %s",
                         bad_line.c_str());
    }
    if (last) return;
    kept = filled - taken;
    std::memmove(block.data(), block.data() + taken, kept);
  }
}

}  // namespace launcher
}  // namespace kelvo
