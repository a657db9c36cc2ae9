// Files opened for reading, through the system's file handles.
#include "launcher/util/file_reader.h"

#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

namespace {

// ReadFile takes at most a 32-bit count; reads are kept to 1 GiB each.
constexpr DWORD kMaxRead = 0x40000000;

}  // namespace

bool FileReader::Open(const std::wstring& absolute_path, Access access) {
  file_.Reset(CreateFileW(
      absolute_path.c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING,
      access == Access::kFromStart ? FILE_FLAG_SEQUENTIAL_SCAN
                                   : FILE_ATTRIBUTE_NORMAL,
      nullptr));
  return file_.IsValid();
}

bool FileReader::Size(int64_t* size) const {
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(file_.Get(), &file_size)) return false;
  *size = file_size.QuadPart;
  return true;
}

bool FileReader::Read(char* buffer, size_t wanted, size_t* read) {
  DWORD done = 0;
  if (!ReadFile(file_.Get(), buffer,
                wanted > kMaxRead ? kMaxRead : static_cast<DWORD>(wanted),
                &done, nullptr)) {
    return false;
  }
  *read = done;
  return true;
}

bool FileReader::ReadExactlyAt(uint64_t offset, char* buffer, uint64_t count) {
  // A read may give less than asked for, hence the loop.
  while (count > 0) {
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk =
        count > kMaxRead ? kMaxRead : static_cast<DWORD>(count);
    DWORD done = 0;
    if (!ReadFile(file_.Get(), buffer, chunk, &done, &position)) return false;
    if (done == 0) {
      // The file got shorter since its size was taken.
      SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    offset += done;
    buffer += done;
    count -= done;
  }
  return true;
}

}  // namespace launcher
}  // namespace kelvo
