// Files and directories by path, each path made absolute (with a device
// prefix) first; and random names for new files.

// rand_s is declared only when this is defined before <stdlib.h> comes in.
#define _CRT_RAND_S
#include <stdlib.h>

#include "launcher/util/file_system.h"

#include <memory>

#include "launcher/util/error_report.h"
#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "src/main/native/windows/file.h"

namespace kelvo {
namespace launcher {

namespace {

bool GetAttributes(const wchar_t* path, DWORD* attributes,
                   std::wstring* absolute) {
  *absolute = ToAbsoluteWindowsPathOrExit(path);
  *attributes = GetFileAttributesW(absolute->c_str());
  return *attributes != INVALID_FILE_ATTRIBUTES;
}

bool IsFile(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The absolute form, or false with the last error ERROR_INVALID_NAME for a
// path without a Windows form.
bool AbsoluteIfConvertible(const wchar_t* path, std::wstring* absolute) {
  if (trune_util::MakeAbsoluteWindowsPath(path, absolute, nullptr)) return true;
  SetLastError(ERROR_INVALID_NAME);
  return false;
}

// As GetAttributes, but a path without a Windows form names nothing.
bool GetAttributesIfConvertible(const wchar_t* path, DWORD* attributes) {
  std::wstring absolute;
  if (!AbsoluteIfConvertible(path, &absolute)) return false;
  *attributes = GetFileAttributesW(absolute.c_str());
  return *attributes != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::wstring ToAbsoluteWindowsPathOrExit(const wchar_t* path) {
  std::wstring result;
  std::string reason;
  if (!trune_util::MakeAbsoluteWindowsPath(path, &result, &reason)) {
    ReportErrorAndExit("Couldn't convert %s to absolute Windows path: %hs",
                       path, reason.c_str());
  }
  return result;
}

bool IsExistingFile(const wchar_t* path) {
  std::wstring absolute;
  return IsExistingFile(path, &absolute);
}

bool IsExistingFile(const wchar_t* path, std::wstring* absolute) {
  DWORD attributes = 0;
  return GetAttributes(path, &attributes, absolute) && IsFile(attributes);
}

bool IsConvertibleExistingFile(const wchar_t* path) {
  DWORD attributes = 0;
  return GetAttributesIfConvertible(path, &attributes) && IsFile(attributes);
}

bool IsConvertibleExistingDirectory(const wchar_t* path) {
  DWORD attributes = 0;
  return GetAttributesIfConvertible(path, &attributes) && !IsFile(attributes);
}

bool IsExistingDirectory(const wchar_t* path) {
  DWORD attributes = 0;
  std::wstring absolute;
  return GetAttributes(path, &attributes, &absolute) &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool RemoveFileAtPath(const wchar_t* path) {
  std::wstring absolute;
  if (!AbsoluteIfConvertible(path, &absolute)) return false;
  return DeleteFileW(absolute.c_str()) != 0;
}

bool RemoveDirectoryAtPath(const wchar_t* path) {
  std::wstring absolute;
  if (!AbsoluteIfConvertible(path, &absolute)) return false;
  // A junction goes as a link; its target is left alone.
  return RemoveDirectoryW(absolute.c_str()) != 0;
}

std::wstring ToLongWindowsPath(const std::wstring& path) {
  std::wstring absolute = ToAbsoluteWindowsPathOrExit(path.c_str());
  std::unique_ptr<wchar_t[]> long_path;
  std::wstring error = native::GetLongPath(absolute.c_str(), &long_path);
  if (!error.empty()) {
    ReportError("Failed to get long path for %s: %s", path.c_str(),
                error.c_str());
    // Short names may stay, but the absolute path still names the file, and
    // the run can go on with it.
    return trune_util::SkipDevicePrefix(absolute.c_str());
  }
  return trune_util::SkipDevicePrefix(long_path.get());
}

bool WriteNewFile(const std::wstring& path, const std::string& bytes) {
  if (bytes.size() > MAXDWORD) return false;
  trune_util::AutoHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  DWORD written = 0;
  const bool wrote =
      WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                &written, nullptr) &&
      written == bytes.size();
  const bool closed = CloseHandle(file.Release()) != 0;
  return wrote && closed;
}

unsigned DriveTypeOf(const std::wstring& path) {
  const std::wstring rest = trune_util::SkipDevicePrefix(path.c_str());
  std::wstring root;
  if (rest.size() >= 2 && rest[1] == L':') {
    root = rest.substr(0, 2) + L"\\";
  } else if (rest.compare(0, 2, L"\\\\") == 0) {
    const size_t share = rest.find(L'\\', 2);
    const size_t end =
        share == std::wstring::npos ? share : rest.find(L'\\', share + 1);
    root = rest.substr(0, end) + L"\\";
  } else {
    return DRIVE_NO_ROOT_DIR;
  }
  return GetDriveTypeW(root.c_str());
}

std::wstring MakeRandomAlnumString(size_t count) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned int kAlphabetSize = sizeof(kAlphabet) - 1;
  std::wstring text;
  text.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    unsigned int number = 0;
    rand_s(&number);
    text.push_back(static_cast<wchar_t>(kAlphabet[number % kAlphabetSize]));
  }
  return text;
}

}  // namespace launcher
}  // namespace kelvo
