// Windows path forms: conversion, canonical and absolute forms, roots,
// splits and device prefixes. AsWindowsPath and MakeAbsoluteWindowsPath read
// the current directory; the rest is string work.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_PATH_WINDOWS_H_
#define KELVO_SRC_MAIN_CPP_UTIL_PATH_WINDOWS_H_

#include <string>
#include <utility>

namespace trune_util {

// The Windows form of a path; false and a reason for network, drive-relative
// and Unix-style paths. `reason` may be null.
bool AsWindowsPath(const std::wstring& path, std::wstring* result,
                   std::string* reason);

// The absolute form with a "\\?\" prefix, or "" or "NUL" for those inputs.
bool MakeAbsoluteWindowsPath(const std::wstring& path, std::wstring* result,
                             std::string* reason);

std::wstring CanonicalizeWindowsPath(const std::wstring& path);

bool MatchesAbsoluteForm(const std::wstring& path, bool root_only);
bool PathIsAbsolute(const std::wstring& path);
bool PathIsRoot(const std::wstring& path);

// (directory part, last component).
std::pair<std::wstring, std::wstring> SplitWindowsPath(const std::wstring& path);

bool IsNullDevicePath(const wchar_t* path);
bool HasDevicePrefix(const wchar_t* path);
const wchar_t* SkipDevicePrefix(const wchar_t* path);

// Puts "\\?\" in front of a path of 260 characters or more that has no
// device prefix yet.
void AddDevicePrefixIfLong(std::wstring* path);

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_PATH_WINDOWS_H_
