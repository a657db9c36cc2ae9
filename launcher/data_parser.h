// The launch data appended to a launcher copy: NUL-separated key=value records
// followed by an 8-byte little-endian length, before the certificate table of
// a signed copy.
#ifndef KELVO_LAUNCHER_DATA_PARSER_H_
#define KELVO_LAUNCHER_DATA_PARSER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launch_data_format.h"
#include "launcher/util/sorted_map.h"

namespace kelvo {
namespace launcher {

// Launch-data key (raw bytes) to value (UTF-16 from the UTF-8 bytes).
typedef SortedMap<std::string, std::wstring> LaunchInfo;

// Reads the launch data of the executable at `binary_path` into `info`. On
// false a message has been reported.
bool ReadLaunchData(const std::wstring& binary_path, LaunchInfo* info);

// Parses `size` bytes of launch data (not NUL-terminated). On false a message
// has been reported; records before the bad one stay in `info`.
bool ParseLaunchData(LaunchInfo* info, const char* buffer, int64_t size);

// SplitLaunchRecords with the launcher's messages: at the first malformed
// record gives false and the message as it is reported, without the
// "LAUNCHER ERROR: " prefix, in `*error`; the records before it are in
// `*records` (`key_order` as SplitLaunchRecords gives it). No report, no
// conversion, so that it can be driven in process.
bool SplitLaunchData(const char* buffer, int64_t size,
                     std::vector<LaunchRecord>* records, std::wstring* error,
                     std::vector<size_t>* key_order = nullptr);

// Checks the launch-data length N that a trailer ending at offset `end` (at
// least 8; see LaunchDataEnd) gives. False and the message (without prefix)
// in `*error` when there is no data (N is 0) or when N does not fit in front
// of the trailer.
bool CheckLaunchDataLength(uint64_t end, uint64_t length,
                           std::wstring* error);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_DATA_PARSER_H_
