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
// As IsExistingFile and IsExistingDirectory, but a path that cannot be
// converted names nothing, and the run goes on.
bool IsConvertibleExistingFile(const wchar_t* path);
bool IsConvertibleExistingDirectory(const wchar_t* path);
bool IsExistingDirectory(const wchar_t* path);
bool RemoveFileAtPath(const wchar_t* path);
bool RemoveDirectoryAtPath(const wchar_t* path);
// The absolute long form, without device prefix. Reports a failure of the
// long-name lookup and then goes on with the absolute path.
std::wstring ToLongWindowsPath(const std::wstring& path);

// This process's executable as the system names it (a device prefix
// included, if it has one); false when the system cannot tell.
bool GetModuleFilePath(std::wstring* path);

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

// The longest value that a variable can be set to (32767 with the NUL).
constexpr size_t kMaxEnvironmentValueLength = 32766;

// False for an unset or empty variable, the output then left as it was. A
// value of any length is read whole.
bool ReadEnvironmentVariable(const std::wstring& name, std::wstring* value);
// Sets a variable that child processes inherit (an empty value too; the
// variable is never removed). A value that cannot be set ends the run with
// a message naming the variable: a child must not start with a wrong one.
void WriteEnvironmentVariable(const std::wstring& name,
                              const std::wstring& value);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_SYSTEM_HELPERS_H_
