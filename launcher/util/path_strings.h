// The launcher's string work on paths: the executable suffix, splitting at
// the last separator, lower-cased normal forms, relative paths and drives.
#ifndef KELVO_LAUNCHER_UTIL_PATH_STRINGS_H_
#define KELVO_LAUNCHER_UTIL_PATH_STRINGS_H_

#include <string>

namespace kelvo {
namespace launcher {

std::wstring EnsureExeSuffix(const std::wstring& path);
std::wstring StripExeSuffix(const std::wstring& path);
// The parts after and before the last separator ("/" or "\\"); a path
// without one is its own base name and its own directory.
std::wstring PathBaseName(const std::wstring& path);
std::wstring PathDirName(const std::wstring& path);
// `path` as it is when absolute, else taken from the current directory.
std::wstring FromCurrentDirectory(const std::wstring& path);
// Whether two normalized absolute paths lie on one drive, device prefixes
// aside. Paths without a drive letter compare by their first character.
bool OnSameDrive(const std::wstring& a, const std::wstring& b);
// The directory that holds `path`; for a path at a drive's root that is
// the root with its backslash ("d:\" for "d:\x.jar").
std::wstring ContainingDirectory(const std::wstring& path);

// ---- Reporting their own failure ----
// Unlike the launcher's other helpers (false and an error text for the
// caller), these two write their message (ReportError) and return false:
// each caller then writes a message of its own or ends the run, and the
// two lines come in that order.

// Reads the current drive for a path that starts with a single backslash;
// reports a path that has no Windows form and returns false.
bool NormalizeLowerCasePath(const std::wstring& path, std::wstring* result);
// Reports two paths that have no relative form and returns false.
bool CalculateRelativePath(const std::wstring& path, const std::wstring& base,
                           std::wstring* result);

// ---- Ending the process ----

// The normalized, lower-cased form of `path`; ends the run with the message
// `failure` (after NormalizeLowerCasePath's) when the path has no such form.
std::wstring NormalizedPathOrExit(const std::wstring& path,
                                  const char* failure);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_PATH_STRINGS_H_
