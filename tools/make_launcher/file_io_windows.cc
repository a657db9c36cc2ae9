// The make_launcher tool's files on Windows.
#include "tools/make_launcher/file_io.h"

#include <string>
#include <utility>

#include "src/main/cpp/util/error_text.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"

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
      CreateFileW(path.c_str(), GENERIC_READ,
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
  // The process id keeps two tools writing the same output apart.
  std::filesystem::path temporary = path;
  temporary +=
      L".make_launcher-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  bool written = false;
  {
    trune_util::AutoHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0,
                                            nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
      *error = Failure("create", temporary);
      return false;
    }
    written = WriteAll(file.Get(), bytes);
    if (!written) *error = Failure("write", temporary);
    // The handle closes here: a file still open cannot be renamed.
  }
  if (written) {
    if (MoveFileExW(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING)) {
      return true;
    }
    *error = Failure("rename the new copy to", path);
  }
  DeleteFileW(temporary.c_str());
  return false;
}

}  // namespace tools
}  // namespace kelvo
