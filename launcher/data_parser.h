// The launch data appended to a launcher copy: NUL-separated key=value records
// followed by an 8-byte little-endian length.
#ifndef KELVO_LAUNCHER_DATA_PARSER_H_
#define KELVO_LAUNCHER_DATA_PARSER_H_

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kelvo {
namespace launcher {

// Launch-data key (raw bytes) to value (UTF-16 from the UTF-8 bytes).
typedef std::unordered_map<std::string, std::wstring> LaunchInfo;

// Reads the launch data of the executable at `binary_path` into `info`. On
// false a message has been reported.
bool ReadLaunchData(const std::wstring& binary_path, LaunchInfo* info);

// Parses `size` bytes of launch data (not NUL-terminated). On false a message
// has been reported; records before the bad one stay in `info`.
bool ParseLaunchData(LaunchInfo* info, const char* buffer, int64_t size);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_DATA_PARSER_H_
