// The make_launcher tool's files: whole files read, and written through a
// temporary name beside them, with the system's reason on failure. One
// implementation per system: file_io_windows.cc (Win32) and file_io_posix.cc
// (POSIX, for build hosts that make Windows copies).
#ifndef KELVO_TOOLS_MAKE_LAUNCHER_FILE_IO_H_
#define KELVO_TOOLS_MAKE_LAUNCHER_FILE_IO_H_

#include <filesystem>
#include <string>

namespace kelvo {
namespace tools {

// The path for a message, in UTF-8; never fails.
std::string DescribePath(const std::filesystem::path& path);

// Reads all of `path`. False and "cannot ...: REASON" in `*error`.
bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes,
                   std::string* error);

// Writes `bytes` to a new file beside `path`, then renames it to `path`,
// replacing a file of that name. On failure the temporary file is removed,
// `path` is as it was, and `*error` gives "cannot ...: REASON".
bool WriteFileReplacing(const std::filesystem::path& path,
                        const std::string& bytes, std::string* error);

}  // namespace tools
}  // namespace kelvo

#endif  // KELVO_TOOLS_MAKE_LAUNCHER_FILE_IO_H_
