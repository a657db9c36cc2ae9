// The make_launcher tool's files on Windows.
#include "tools/make_launcher/file_io.h"

#include <string>
#include <utility>

#include "src/main/cpp/util/error_text.h"
#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "tools/make_launcher/temporary_name.h"

namespace kelvo {
namespace tools {

namespace {

// "cannot WHAT PATH: " and the system's text for the last error, without
// its line end.
std::string Failure(const char* what, const std::filesystem::path& path) {
  const DWORD code = GetLastError();
  std::string reason = trune_util::ErrorCodeAndText(code);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ')) {
    reason.pop_back();
  }
  return std::string("cannot ") + what + " " + DescribePath(path) + ": " +
         reason;
}

// WriteFile takes at most a 32-bit count and may write less than asked.
bool WriteAll(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    const DWORD chunk =
        left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
      return false;
    }
    done += written;
  }
  return true;
}

// The path as the system is given it: absolute, and with the device prefix
// when it is too long for the plain form (make_launcher.exe has no
// long-path manifest), as the launcher opens long paths.
std::wstring SystemPath(const std::filesystem::path& path) {
  std::error_code failed;
  std::wstring absolute = std::filesystem::absolute(path, failed).wstring();
  if (failed) return path.wstring();
  trune_util::AddDevicePrefixIfLong(&absolute);
  return absolute;
}

// Whether a failed rename may pass when tried again: another process (a
// scanner, an indexer) holds the new file or the old output for a moment.
bool MayPassLater(DWORD code, const std::wstring& target) {
  if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) {
    return false;
  }
  // A folder of that name is refused for good, with the same code.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The tries of a rename, and the wait before each after the first (in all
// about 1.5 s before giving up).
constexpr int kRenameAttempts = 6;
constexpr DWORD kFirstRenameWaitMs = 50;

}  // namespace

std::string DescribePath(const std::filesystem::path& path) {
  // The conversion fails for names that are not valid UTF-16.
  try {
    return path.u8string();
  } catch (...) {
    return "(unprintable path)";
  }
}

bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes,
                   std::string* error) {
  trune_util::AutoHandle file(
      CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    *error = Failure("open", path);
    return false;
  }
  std::string read_bytes;
  char buffer[1 << 16];
  while (true) {
    DWORD n = 0;
    if (!ReadFile(file.Get(), buffer, sizeof(buffer), &n, nullptr)) {
      *error = Failure("read", path);
      return false;
    }
    if (n == 0) break;
    read_bytes.append(buffer, n);
  }
  *bytes = std::move(read_bytes);
  return true;
}

bool WriteFileReplacing(const std::filesystem::path& path,
                        const std::string& bytes, std::string* error) {
  const std::wstring target = SystemPath(path);
  // A new name of its own, created exclusively: a name taken (by another
  // run, or left by a killed one) is followed by another.
  std::filesystem::path temporary;
  std::wstring temporary_path;
  trune_util::AutoHandle file;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = TemporaryNameBeside(path);
    temporary_path = SystemPath(temporary);
    file.Reset(CreateFileW(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid() || GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file.IsValid()) {
    *error = Failure("create", temporary);
    return false;
  }
  const bool written = WriteAll(file.Get(), bytes);
  if (!written) *error = Failure("write", temporary);
  // Closed before the rename: a file still open cannot be renamed.
  file.Reset(INVALID_HANDLE_VALUE);
  if (written) {
    DWORD wait = kFirstRenameWaitMs;
    for (int attempt = 1;; ++attempt) {
      if (MoveFileExW(temporary_path.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING)) {
        return true;
      }
      const DWORD code = GetLastError();
      if (attempt == kRenameAttempts || !MayPassLater(code, target)) {
        SetLastError(code);
        *error = Failure("rename the new copy to", path);
        break;
      }
      Sleep(wait);
      wait *= 2;
    }
  }
  DeleteFileW(temporary_path.c_str());
  return false;
}

}  // namespace tools
}  // namespace kelvo
