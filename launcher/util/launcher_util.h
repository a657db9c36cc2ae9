// The launcher's utilities: error reporting, path, file and environment
// helpers, random names and argument escaping.
#ifndef KELVO_LAUNCHER_UTIL_LAUNCHER_UTIL_H_
#define KELVO_LAUNCHER_UTIL_LAUNCHER_UTIL_H_

#include <cstddef>
#include <string>

namespace kelvo {
namespace launcher {

// ---- Error reporting ----
// Formats are wide printf-style formats in which "%s" takes a wide string
// (const wchar_t*) and "%hs" a narrow one (const char*).

// Prints "LAUNCHER ERROR: " and the message on the standard error stream.
void ReportError(const wchar_t* format, ...);
// As ReportError, then ends the process with exit code 1.
[[noreturn]] void ReportErrorAndExit(const wchar_t* format, ...);
// "(error: N): " and the system text for the thread's last error; "" for 0.
std::string FormatLastError();

// ---- File system, after conversion to an absolute Windows path ----
// Each ends the process when the path cannot be converted.

std::wstring ToAbsoluteWindowsPath(const wchar_t* path);
bool IsExistingFile(const wchar_t* path);
bool IsExistingDirectory(const wchar_t* path);
bool RemoveFileAtPath(const wchar_t* path);
bool RemoveDirectoryAtPath(const wchar_t* path);

// ---- Path strings ----

std::wstring EnsureExeSuffix(const std::wstring& path);
std::wstring StripExeSuffix(const std::wstring& path);
// The absolute long form, without device prefix. Reports a failure of the
// long-name lookup and then goes on with the absolute path.
std::wstring ToLongWindowsPath(const std::wstring& path);
bool NormalizeLowerCasePath(const std::wstring& path, std::wstring* result);
bool CalculateRelativePath(const std::wstring& path, const std::wstring& base,
                           std::wstring* result);
std::wstring MakeRandomAlnumString(size_t count);

// ---- Environment ----

bool ReadEnvironmentVariable(const std::wstring& name, std::wstring* value);
bool WriteEnvironmentVariable(const std::wstring& name,
                              const std::wstring& value);

// ---- Argument escaping and path splitting ----

std::wstring EscapeBashArgument(const std::wstring& argument);
std::wstring EscapeWindowsArgument(const std::wstring& argument);
std::wstring PathBaseName(const std::wstring& path);
std::wstring PathDirName(const std::wstring& path);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_LAUNCHER_UTIL_H_
