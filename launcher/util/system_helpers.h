// The launcher's helpers that call the system: file-system tests and
// removals, the long-name lookup, the name of a child's program, random
// names and the environment.
#ifndef KELVO_LAUNCHER_UTIL_SYSTEM_HELPERS_H_
#define KELVO_LAUNCHER_UTIL_SYSTEM_HELPERS_H_

#include <cstddef>
#include <string>

namespace kelvo {
namespace launcher {

// ---- File system, after conversion to an absolute Windows path ----
// Each ends the process when the path cannot be converted.

std::wstring ToAbsoluteWindowsPath(const wchar_t* path);
bool IsExistingFile(const wchar_t* path);
bool IsExistingDirectory(const wchar_t* path);
bool RemoveFileAtPath(const wchar_t* path);
bool RemoveDirectoryAtPath(const wchar_t* path);
// The absolute long form, without device prefix. Reports a failure of the
// long-name lookup and then goes on with the absolute path.
std::wstring ToLongWindowsPath(const std::wstring& path);

// ---- Child processes ----

// The application name to give CreateProcessW for `executable`, or empty
// when the first word of the command line will do. The system reads the
// program from the command line only up to MAX_PATH characters, long paths
// enabled or not; a longer absolute path is named apart, by its short name
// where the volume keeps short names, otherwise with the device prefix.
std::wstring ProcessApplicationName(const std::wstring& executable);

// ---- Random names ----

std::wstring MakeRandomAlnumString(size_t count);

// ---- Environment ----

bool ReadEnvironmentVariable(const std::wstring& name, std::wstring* value);
bool WriteEnvironmentVariable(const std::wstring& name,
                              const std::wstring& value);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_SYSTEM_HELPERS_H_
