// Native Windows file operations: long-path resolution, directory junctions
// and the error text that these operations return instead of printing.
// Nothing here prints or ends the process: each operation gives its failure
// back, in the form its callers know (GetLongPath an error text, "" meaning
// success; CreateJunction a JunctionResult), and the caller reports it.
#ifndef KELVO_SRC_MAIN_NATIVE_WINDOWS_FILE_H_
#define KELVO_SRC_MAIN_NATIVE_WINDOWS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kelvo {
namespace native {

// The source file named in native error texts.
extern const char kFileSourceName[];  // "src/main/native/windows/file.cc"

// "ERROR: file(line): operation(argument): message". The fixed pieces are
// texts of the program, ASCII, so they come as narrow pointers: no string is
// made for them at each failure site, and they take half the bytes.
std::wstring NativeErrorMessage(const char* file, int line,
                                const char* operation,
                                const std::wstring& argument,
                                const char* message);
// As NativeErrorMessage, the message the system's text for `error_code`.
std::wstring NativeErrorMessageForCode(const char* file, int line,
                                       const char* operation,
                                       const std::wstring& argument,
                                       uint32_t error_code);
// The system's text for a Windows error code ("" for 0).
std::wstring WindowsErrorText(uint32_t error_code);

// Absolute, backslashes only, no "." or ".." segments (or a NUL device name).
bool IsCanonicalAbsolutePath(const std::wstring& path);

// Resolves short names. Returns an error text, so "" is success: the long
// path (device prefix kept) is then in `*result`; otherwise `*result` is
// untouched and the text is a NativeErrorMessage.
std::wstring GetLongPath(const wchar_t* path,
                         std::unique_ptr<wchar_t[]>* result);

// What CreateJunction did. An unscoped enum, its names (native::Success,
// native::Error, ...) as callers know them; Success (0) is the only result
// that means the junction is there.
enum JunctionResult {
  Success = 0,
  Error = 1,
  TargetTooLong = 2,
  ExistsWithOtherTarget = 3,
  ExistsNotJunction = 4,
  SharingViolation = 5,
  NotFound = 6,
};

// Creates `junction_name` as a directory junction to `junction_target`, or
// confirms that it already is one. `error` may be null.
JunctionResult CreateJunction(const std::wstring& junction_name,
                              const std::wstring& junction_target,
                              std::wstring* error);

// ---- Mount-point reparse data (pure; used by CreateJunction) ----

constexpr size_t kReparseBufferSize = 16384;  // MAXIMUM_REPARSE_DATA_BUFFER_SIZE
constexpr size_t kMaxJunctionTargetLength = 4089;

// Zeroes `buffer` (kReparseBufferSize bytes), fills it with mount-point
// reparse data leading to `target` (no device prefix, at most 4089
// characters) and returns the number of bytes to pass to
// FSCTL_SET_REPARSE_POINT; a longer target gives 0 and leaves `buffer` alone.
size_t FillMountPointReparseData(const std::wstring& target,
                                 unsigned char* buffer);

// True if the mount-point reparse data in `buffer` (`size` valid bytes) has a
// substitute name of exactly "\??\" + `target`, letters compared without case.
bool ReparseDataPointsTo(const unsigned char* buffer, size_t size,
                         const std::wstring& target);

}  // namespace native
}  // namespace kelvo

#endif  // KELVO_SRC_MAIN_NATIVE_WINDOWS_FILE_H_
