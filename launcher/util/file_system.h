// Files and directories by path, and random names for new files. The first
// group ends the process, through ToAbsoluteWindowsPathOrExit, when a path
// has no Windows form (the launcher's design relies on it, so the names stay
// as they are known); the rest of their failures they give back. The second
// group never ends the process.
#ifndef KELVO_LAUNCHER_UTIL_FILE_SYSTEM_H_
#define KELVO_LAUNCHER_UTIL_FILE_SYSTEM_H_

#include <cstddef>
#include <string>

namespace kelvo {
namespace launcher {

// ---- Ending the process when a path has no Windows form ----

// The absolute form with a device prefix; ends the process with a message
// when `path` has none.
std::wstring ToAbsoluteWindowsPathOrExit(const wchar_t* path);
bool IsExistingFile(const wchar_t* path);
// The same, giving the absolute form it tested in `absolute`.
bool IsExistingFile(const wchar_t* path, std::wstring* absolute);
bool IsExistingDirectory(const wchar_t* path);
// The absolute long form, without device prefix. Reports a failure of the
// long-name lookup and then goes on with the absolute path.
std::wstring ToLongWindowsPath(const std::wstring& path);
// Creates or truncates the file and writes the bytes; false when opening,
// writing or closing fails.
bool WriteNewFile(const std::wstring& path, const std::string& bytes);

// ---- Never ending the process ----

// As IsExistingFile and IsExistingDirectory, but a path that cannot be
// converted names nothing, and the run goes on.
bool IsConvertibleExistingFile(const wchar_t* path);
bool IsConvertibleExistingDirectory(const wchar_t* path);
// Removals, for clean-ups that must never end the run: false, with the last
// error ERROR_INVALID_NAME, for a path that cannot be converted.
bool RemoveFileAtPath(const wchar_t* path);
bool RemoveDirectoryAtPath(const wchar_t* path);

// The GetDriveTypeW type of the volume that holds an absolute path with a
// drive letter or a share ("c:\", "\\server\share\"), device prefix aside;
// DRIVE_NO_ROOT_DIR (1) for other forms.
unsigned DriveTypeOf(const std::wstring& path);

// `count` letters and digits from the system's random source.
std::wstring MakeRandomAlnumString(size_t count);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_FILE_SYSTEM_H_
