// Writes launcher copies: a copy of launcher.exe with launch data appended
// (NUL-terminated key=value records, then the data's length as 8 bytes,
// little-endian), and reads the records of an existing copy back.
// Portable: the files are reached through file_io.h, so that the tool also
// builds for a build host.
#ifndef KELVO_TOOLS_MAKE_LAUNCHER_LAUNCH_DATA_WRITER_H_
#define KELVO_TOOLS_MAKE_LAUNCHER_LAUNCH_DATA_WRITER_H_

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace tools {

// Checks "key=value" records before they are written: each needs a non-empty
// key before its first "=" and no NUL byte, and no key may come twice, since
// the launcher refuses such data. False and a message in `*error` otherwise.
bool CheckLaunchRecords(const std::vector<std::string>& records,
                        std::string* error);

// The launch-data block for records of the form "key=value" (UTF-8 bytes):
// each record followed by one NUL.
std::string EncodeLaunchRecords(const std::vector<std::string>& records);

// Writes `output` as the bytes of `launcher` followed by `block` and its
// trailer, through a temporary file beside it (an existing `output` is
// replaced; a failure leaves it as it was). NULs at the end of the block
// make the copy's size a multiple of 8, so that a signing tool adds no
// padding after it. False and a message in `*error` on failure. No check of
// the records or of the image.
bool WriteLauncherCopy(const std::filesystem::path& launcher,
                       const std::filesystem::path& output,
                       const std::string& block, std::string* error);
// As WriteLauncherCopy, with the launcher's bytes at hand.
bool WriteLauncherCopyOf(std::string image, const std::filesystem::path& output,
                         const std::string& block, std::string* error);

// The launch data that follow a bare launcher of `image_size` bytes in a copy:
// `block`, the NULs that pad it, and the trailer.
std::string LaunchDataTail(uint64_t image_size, std::string block);

// Reads the records of a launcher copy, in order, and the version of the
// launcher it was made from ("" when its version resource gives none). False
// and a message in `*error` when the file cannot be read or has no valid
// launch data.
bool ReadLauncherRecords(const std::filesystem::path& copy,
                         std::vector<std::string>* records,
                         std::string* version, std::string* error);

}  // namespace tools
}  // namespace kelvo

#endif  // KELVO_TOOLS_MAKE_LAUNCHER_LAUNCH_DATA_WRITER_H_
