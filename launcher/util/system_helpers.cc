// The launcher utilities that call the system: file-system tests and
// removals, the long-name lookup, the name of a child's program, random
// names and the environment.

// rand_s is declared only when this is defined before <stdlib.h> comes in.
#define _CRT_RAND_S
#include <stdlib.h>

#include "launcher/util/system_helpers.h"

#include <memory>

#include "launcher/util/error_report.h"
#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/windows_api.h"
#include "src/main/native/windows/file.h"

namespace kelvo {
namespace launcher {

namespace {

bool GetAttributes(const wchar_t* path, DWORD* attributes) {
  std::wstring absolute = ToAbsoluteWindowsPath(path);
  *attributes = GetFileAttributesW(absolute.c_str());
  return *attributes != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// ---- File system ----

std::wstring ToAbsoluteWindowsPath(const wchar_t* path) {
  std::wstring result;
  std::string reason;
  if (!trune_util::MakeAbsoluteWindowsPath(path, &result, &reason)) {
    ReportErrorAndExit(L"Couldn't convert %s to absolute Windows path: %hs",
                       path, reason.c_str());
  }
  return result;
}

bool IsExistingFile(const wchar_t* path) {
  DWORD attributes = 0;
  return GetAttributes(path, &attributes) &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsExistingDirectory(const wchar_t* path) {
  DWORD attributes = 0;
  return GetAttributes(path, &attributes) &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool RemoveFileAtPath(const wchar_t* path) {
  return DeleteFileW(ToAbsoluteWindowsPath(path).c_str()) != 0;
}

bool RemoveDirectoryAtPath(const wchar_t* path) {
  // A junction goes as a link; its target is left alone.
  return RemoveDirectoryW(ToAbsoluteWindowsPath(path).c_str()) != 0;
}

std::wstring ToLongWindowsPath(const std::wstring& path) {
  std::wstring absolute = ToAbsoluteWindowsPath(path.c_str());
  std::unique_ptr<wchar_t[]> long_path;
  std::wstring error = native::GetLongPath(absolute.c_str(), &long_path);
  if (!error.empty()) {
    ReportError(L"Failed to get long path for %s: %s", path.c_str(),
                error.c_str());
    // Short names may stay, but the absolute path still names the file, and
    // the run can go on with it.
    return trune_util::SkipDevicePrefix(absolute.c_str());
  }
  return trune_util::SkipDevicePrefix(long_path.get());
}

// ---- Child processes ----

std::wstring ProcessApplicationName(const std::wstring& executable) {
  if (executable.size() < MAX_PATH ||
      !trune_util::PathIsAbsolute(executable)) {
    return std::wstring();
  }
  std::wstring prefixed;
  std::string reason;
  if (!trune_util::MakeAbsoluteWindowsPath(executable, &prefixed, &reason)) {
    return std::wstring();
  }
  const DWORD size = GetShortPathNameW(prefixed.c_str(), nullptr, 0);
  if (size > 0) {
    std::wstring short_name(size, L'\0');
    const DWORD written =
        GetShortPathNameW(prefixed.c_str(), &short_name[0], size);
    if (written > 0 && written < size) {
      short_name.resize(written);
      const std::wstring plain =
          trune_util::SkipDevicePrefix(short_name.c_str());
      if (plain.size() < MAX_PATH) return plain;
    }
  }
  return prefixed;
}

// ---- Random names ----

std::wstring MakeRandomAlnumString(size_t count) {
  static const wchar_t kAlphabet[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned int kAlphabetSize =
      sizeof(kAlphabet) / sizeof(wchar_t) - 1;
  std::wstring text;
  text.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    unsigned int number = 0;
    rand_s(&number);
    text.push_back(kAlphabet[number % kAlphabetSize]);
  }
  return text;
}

// ---- Environment ----

bool ReadEnvironmentVariable(const std::wstring& name, std::wstring* value) {
  // The largest value a variable can hold, so one call always suffices.
  constexpr DWORD kMaxValueLength = 32767;
  std::wstring buffer(kMaxValueLength, L'\0');
  DWORD length =
      GetEnvironmentVariableW(name.c_str(), &buffer[0], kMaxValueLength);
  // 0 for an unset variable and for an empty one alike.
  if (length == 0) return false;
  value->assign(buffer.c_str());
  return true;
}

bool WriteEnvironmentVariable(const std::wstring& name,
                              const std::wstring& value) {
  return SetEnvironmentVariableW(name.c_str(), value.c_str()) != 0;
}

}  // namespace launcher
}  // namespace kelvo
