// Files opened for reading: the one place where the launcher reads a file's
// bytes (its own executable's launch data, the runfiles manifest). Other
// processes may read, write and delete a file while it is open here.
#ifndef KELVO_LAUNCHER_UTIL_FILE_READER_H_
#define KELVO_LAUNCHER_UTIL_FILE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "src/main/cpp/util/scoped_handle.h"

namespace kelvo {
namespace launcher {

// One open file, closed with its owner. Each call that fails leaves the
// system's error for FormatLastError.
class FileReader {
 public:
  // Read once from the start to the end, or at offsets.
  enum class Access { kFromStart, kAtOffsets };

  // Opens the file at `absolute_path`, a path as ToAbsoluteWindowsPathOrExit
  // gives it; false when it cannot be opened.
  bool Open(const std::wstring& absolute_path, Access access);
  // The file's size as the system gives it now.
  bool Size(int64_t* size) const;
  // Reads up to `wanted` bytes after those read so far and gives their count
  // in `*read`: fewer than asked for when the file ends sooner (0 at its
  // end) or `wanted` passes 1 GiB.
  bool Read(char* buffer, size_t wanted, size_t* read);
  // Reads exactly `count` bytes at `offset`; false, with ERROR_HANDLE_EOF,
  // when the file ends before them.
  bool ReadExactlyAt(uint64_t offset, char* buffer, uint64_t count);

 private:
  trune_util::AutoHandle file_;
};

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_FILE_READER_H_
