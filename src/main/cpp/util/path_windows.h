// Windows path forms: conversion, canonical and absolute forms, roots,
// splits and device prefixes, and the current directory that relative forms
// start from. AsWindowsPath and MakeAbsoluteWindowsPath read the current
// directory; the rest is string work. The conversions give false and a reason
// for a path without a Windows form; only the current directory's read ends
// the process (a FATAL record): the first group, and the two conversions
// that read it.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_PATH_WINDOWS_H_
#define KELVO_SRC_MAIN_CPP_UTIL_PATH_WINDOWS_H_

#include <string>
#include <utility>

#include "src/main/cpp/util/path_forms.h"

namespace trune_util {

// ---- Ending the process (exit code 36) when the current directory cannot
// be read ----

// The current directory, lower-cased.
std::wstring LowerCaseCurrentDirectoryW();
char CurrentDriveLetter();

// ---- Giving false and a reason ----

// The Windows form of a path; false and a reason for network, drive-relative
// and Unix-style paths. `reason` may be null.
bool AsWindowsPath(const std::wstring& path, std::wstring* result,
                   std::string* reason);

// The absolute form with a "\\?\" prefix, or "" or "NUL" for those inputs.
// After the prefix the system takes every character literally, so the
// trailing dots and spaces of a path given without one go first.
bool MakeAbsoluteWindowsPath(const std::wstring& path, std::wstring* result,
                             std::string* reason);

// ---- String work that cannot fail ----

std::wstring CanonicalizeWindowsPath(const std::wstring& path);

bool MatchesAbsoluteForm(const std::wstring& path, bool root_only);
bool PathIsAbsolute(const std::wstring& path);
bool PathIsRoot(const std::wstring& path);

// (directory part, last component).
std::pair<std::wstring, std::wstring> SplitWindowsPath(const std::wstring& path);

// "NUL" in any letter case at the start: a name of the null device, never
// given a device prefix.
bool StartsWithNulName(const wchar_t* path);
// Exactly "NUL" in any letter case, or "/dev/null".
bool IsNullDevicePath(const wchar_t* path);
// Drops the trailing dots and spaces of components as the system's own
// resolution of a path without device prefix does: one dot at the end of a
// component that a separator follows, and every dot and space at the end of
// the last component. Components of dots alone are left as they are.
std::wstring DropTrailingDotsAndSpaces(const std::wstring& path);
const wchar_t* SkipDevicePrefix(const wchar_t* path);

// True for a path of 260 characters or more that has no device prefix yet:
// the system opens it only with one.
bool NeedsDevicePrefix(const std::wstring& path);
// Puts "\\?\" in front of such a path, and changes nothing else.
void AddDevicePrefixIfLong(std::wstring* path);
// The one way a device prefix is put in front: "\\?\" + path, unless the
// path is empty, a NUL name or has a device prefix already.
std::wstring WithDevicePrefix(const std::wstring& path);

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_PATH_WINDOWS_H_
