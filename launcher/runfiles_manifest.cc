// Reading the runfiles manifest in one pass: the file's bytes through one
// buffer, each line found and checked as its bytes come.
#include "launcher/runfiles_manifest.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "launcher/runfiles_manifest_line.h"
#include "launcher/util/error_report.h"
#include "launcher/util/file_reader.h"
#include "launcher/util/message_format.h"
#include "src/main/cpp/util/strings.h"

namespace kelvo {
namespace launcher {

namespace {

// The lines of a manifest, read as its bytes come.
class LineReader {
 public:
  LineReader(ManifestEntries* entries, ManifestSummary* summary,
             std::wstring* bad_line)
      : entries_(entries), summary_(summary), bad_line_(bad_line) {}

  // Reads the whole lines at the start of the `size` bytes at `data` and,
  // when `last`, the rest; gives the bytes it is done with in `*taken`. The
  // bytes after those are to come again, with more after them. False on a
  // malformed line.
  bool Read(char* data, size_t size, bool last, size_t* taken);

 private:
  // Reads one line, `size` bytes without its line end, the slow way: any
  // form, any bytes.
  bool Line(char* line, size_t size);

  ManifestEntries* const entries_;
  ManifestSummary* const summary_;
  std::wstring* const bad_line_;
  std::string converted_;  // a line's text that is not well-formed UTF-8
  // The bytes at the start of the unfinished line that hold no line feed:
  // a line longer than the buffer is searched once, not from its start
  // after every read.
  size_t searched_ = 0;
  bool at_start_ = true;  // a byte order mark may come first
};

bool LineReader::Read(char* data, size_t size, bool last, size_t* taken) {
  char* line = data;
  char* const end = data + size;
  *taken = 0;
  if (at_start_) {
    if (size < 3 && !last) return true;
    // A byte order mark that an editor put at the start is no part of the
    // first logical path.
    if (size >= 3 && std::memcmp(data, "\xef\xbb\xbf", 3) == 0) line += 3;
    at_start_ = false;
  }
  while (line < end) {
    if (searched_ == 0) {
      // Nearly every line is ASCII in the plain form, with a space and no
      // NUL: read in one scan from its start to its line feed.
      const char* const space = FindControlOrSpace(line, end);
      if (space != nullptr && *space == ' ' && space != line) {
        const char* p = space + 1;
        for (;; ++p) {
          p = FindControlOrSpace(p, end);
          if (p == nullptr || *p == '\n' || *p == '\0' || (*p & 0x80) != 0) {
            break;
          }
          // A space, a carriage return or another control character.
          if (*p == '\r' && p + 1 < end && p[1] != '\n') {
            summary_->lone_carriage_return = true;
          }
        }
        if (p != nullptr && *p == '\n') {
          const size_t line_size =
              static_cast<size_t>(p - line) - (p[-1] == '\r' ? 1 : 0);
          const ManifestLineParts parts = SplitPlainLine(
              line, line_size, static_cast<size_t>(space - line));
          entries_->Offer(parts.logical_path, parts.real_path);
          ++summary_->lines;
          line += p - line + 1;
          continue;
        }
      }
    }
    // Any other line, and one near the end of the bytes so far: its line
    // feed first, then the line the slow way.
    char* const feed =
        const_cast<char*>(FindByte(line + searched_, end, '\n'));
    if (feed == nullptr && !last) {
      searched_ = static_cast<size_t>(end - line);
      break;
    }
    searched_ = 0;
    char* line_end = feed != nullptr ? feed : end;
    if (feed != nullptr && line_end > line && line_end[-1] == '\r') --line_end;
    if (!Line(line, static_cast<size_t>(line_end - line))) return false;
    line = feed != nullptr ? feed + 1 : end;
  }
  *taken = static_cast<size_t>(line - data);
  return true;
}

bool LineReader::Line(char* line, size_t size) {
  if (size == 0) {
    bad_line_->clear();
    trune_util::AppendAscii(trune_util::DecimalText(summary_->lines + 1).c_str(),
                            bad_line_);
    trune_util::AppendAscii(" (an empty line)", bad_line_);
    return false;
  }
  const bool carriage_return = FindByte(line, line + size, '\r') != nullptr;
  if (carriage_return) summary_->lone_carriage_return = true;
  char* text = nullptr;
  size_t text_size = 0;
  ManifestLineText(line, size, &converted_, &text, &text_size);
  ManifestLineParts parts;
  if (!SplitManifestLine(text, text_size, &parts)) {
    *bad_line_ = EchoText(std::string_view(line, size));
    if (carriage_return) {
      trune_util::AppendAscii(" (", bad_line_);
      trune_util::AppendAscii(kLoneCarriageReturn, bad_line_);
      *bad_line_ += L')';
    }
    return false;
  }
  entries_->Offer(parts.logical_path, parts.real_path);
  ++summary_->lines;
  return true;
}

// The manifest file, read from its start.
class ManifestFileBytes final : public ManifestByteSource {
 public:
  explicit ManifestFileBytes(FileReader* file) : file_(file) {}
  bool Read(char* buffer, size_t wanted, size_t* read) override {
    return file_->Read(buffer, wanted, read);
  }

 private:
  FileReader* file_;
};

}  // namespace

ManifestLoadResult ReadManifest(ManifestByteSource* source, size_t size,
                                size_t buffer_size, ManifestEntries* entries,
                                ManifestSummary* summary,
                                std::wstring* bad_line) {
  size_t capacity = std::max<size_t>(buffer_size, 1);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
  if (buffer == nullptr) return ManifestLoadResult::kCannotRead;
  LineReader lines(entries, summary, bad_line);
  size_t filled = 0;
  size_t left = size;
  for (;;) {
    const size_t wanted = std::min(capacity - filled, left);
    size_t read = 0;
    if (wanted > 0 && !source->Read(buffer.get() + filled, wanted, &read)) {
      return ManifestLoadResult::kCannotRead;
    }
    filled += read;
    left -= read;
    // The last bytes: the size taken at the start is read, or the source
    // has ended sooner.
    const bool last = left == 0 || read == 0;
    size_t taken = 0;
    if (!lines.Read(buffer.get(), filled, last, &taken)) {
      return ManifestLoadResult::kBadLine;
    }
    if (last) return ManifestLoadResult::kLoaded;
    // The unfinished line moves to the start; a line that fills the buffer
    // gets one twice the size.
    filled -= taken;
    if (taken > 0) std::memmove(buffer.get(), buffer.get() + taken, filled);
    if (filled == capacity) {
      if (capacity > SIZE_MAX / 2) return ManifestLoadResult::kCannotRead;
      std::unique_ptr<char[]> grown(new (std::nothrow) char[2 * capacity]);
      if (grown == nullptr) return ManifestLoadResult::kCannotRead;
      std::memcpy(grown.get(), buffer.get(), filled);
      buffer = std::move(grown);
      capacity *= 2;
    }
  }
}

void LoadManifestFile(const std::wstring& manifest_path,
                      const std::wstring& absolute_path,
                      ManifestEntries* entries, ManifestSummary* summary) {
  // Other processes may read, write and delete the file meanwhile.
  FileReader file;
  if (!file.Open(absolute_path, FileReader::Access::kFromStart)) {
    ReportErrorAndExit("Couldn't open MANIFEST file: %s",
                       manifest_path.c_str());
  }
  // A manifest read in part would resolve some paths and not others.
  constexpr char kCannotRead[] = "Couldn't read MANIFEST file: %s";
  int64_t file_size = 0;
  if (!file.Size(&file_size) || file_size < 0 ||
      static_cast<uint64_t>(file_size) >= PTRDIFF_MAX) {
    ReportErrorAndExit(kCannotRead, manifest_path.c_str());
  }
  // Bytes that others append after the size was taken are not read.
  ManifestFileBytes bytes(&file);
  std::wstring bad_line;
  switch (ReadManifest(&bytes, static_cast<size_t>(file_size),
                       kManifestBufferSize, entries, summary, &bad_line)) {
    case ManifestLoadResult::kLoaded:
      return;
    case ManifestLoadResult::kCannotRead:
      ReportErrorAndExit(kCannotRead, manifest_path.c_str());
    case ManifestLoadResult::kBadLine:
      ReportErrorAndExit("Wrong MANIFEST format at line: %s",
                         bad_line.c_str());
  }
}

}  // namespace launcher
}  // namespace kelvo
