// The launcher utilities that call the system: file-system tests and
// removals, the long-name lookup, the name of a child's program, random
// names and the environment.

// rand_s is declared only when this is defined before <stdlib.h> comes in.
#define _CRT_RAND_S
#include "launcher/util/system_helpers.h"

#include <stdlib.h>

#include <memory>

#include "launcher/util/error_report.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/strings.h"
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

bool IsFile(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// As GetAttributes, but a path without a Windows form names nothing.
bool GetAttributesIfConvertible(const wchar_t* path, DWORD* attributes) {
  std::wstring absolute;
  if (!trune_util::MakeAbsoluteWindowsPath(path, &absolute, nullptr)) {
    return false;
  }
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
  return GetAttributes(path, &attributes) && IsFile(attributes);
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

bool GetModuleFilePath(std::wstring* path) {
  // A path of the module may be as long as any path: 32767 characters.
  constexpr size_t kLongestPath = 32768;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(
        nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    // A name that does not fit comes back cut to the buffer's size.
    if (length < buffer.size()) {
      path->assign(buffer, 0, length);
      return true;
    }
    if (buffer.size() >= kLongestPath) return false;
    buffer.assign(buffer.size() * 2, L'\0');
  }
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
  // Enough for most values; for a longer one the system reports the size it
  // needs (also past what SetEnvironmentVariableW can store: an environment
  // block handed to CreateProcessW may hold such values), and the read is
  // tried again.
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = GetEnvironmentVariableW(name.c_str(), &buffer[0],
                                     static_cast<DWORD>(buffer.size()));
    if (length < buffer.size()) break;
    buffer.assign(length, L'\0');
  }
  // 0 for an unset variable and for an empty one alike.
  if (length == 0) return false;
  value->assign(buffer.c_str(), length);
  return true;
}

void WriteEnvironmentVariable(const std::wstring& name,
                              const std::wstring& value) {
  // Wine stores a longer value cut short without a word, Windows refuses
  // it; either way the child would start with a wrong environment.
  if (value.size() > kMaxEnvironmentValueLength) {
    ReportErrorAndExit(
        L"Cannot set environment variable %s: its value has %hs characters, "
        L"more than the %hs that a variable can hold",
        name.c_str(), trune_util::DecimalText(value.size()).c_str(),
        trune_util::DecimalText(kMaxEnvironmentValueLength).c_str());
  }
  if (!SetEnvironmentVariableW(name.c_str(), value.c_str())) {
    const std::string reason = FormatLastError();
    ReportErrorAndExit(L"Cannot set environment variable %s: %hs",
                       name.c_str(), reason.c_str());
  }
  Trace(L"env: %s=%s", name.c_str(), value.c_str());
}

}  // namespace launcher
}  // namespace kelvo
