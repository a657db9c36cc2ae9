// Names of programs as the system takes them, and this process's subsystem.
#ifndef KELVO_LAUNCHER_UTIL_PROCESS_NAMES_H_
#define KELVO_LAUNCHER_UTIL_PROCESS_NAMES_H_

#include <string>

namespace kelvo {
namespace launcher {

// This process's executable as the system names it (a device prefix
// included, if it has one); false when the system cannot tell.
bool GetModuleFilePath(std::wstring* path);

// Whether this process's image is built for the windowed subsystem (2): the
// two launchers, launcher.exe and launcher_gui.exe, are the same code and
// differ in this header field.
bool RunsWindowed();

// The application name to give CreateProcessW for `executable`, or empty
// when the first word of the command line will do. The system reads the
// program from the command line only up to MAX_PATH characters, long paths
// enabled or not; a longer absolute path is named apart, by its short name
// where the volume keeps short names, otherwise with the device prefix.
std::wstring ProcessApplicationName(const std::wstring& executable);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_PROCESS_NAMES_H_
