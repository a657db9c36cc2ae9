// The grammar of launch data, shared by the launcher, which reads it, and by
// the make_launcher tool, which writes and shows it: NUL-separated
// "key=value" records. Plain standard C++: no system calls, no messages.
#ifndef KELVO_LAUNCHER_LAUNCH_DATA_FORMAT_H_
#define KELVO_LAUNCHER_LAUNCH_DATA_FORMAT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {
namespace launcher {

// One record of launch data: the key and the value's UTF-8 bytes.
struct LaunchRecord {
  std::string key;
  std::string value;
};

// Why a block of launch data is refused.
enum class LaunchRecordError {
  kNone,
  kNoEqualSign,   // a record without "="
  kEmptyKey,      // a record that begins with "="
  kDuplicateKey,  // a key given before
};

// Splits `size` bytes (not NUL-terminated; nothing for a size of 0 or less)
// into records, in order. Runs of NULs before, between and after records
// separate nothing. At the first malformed record gives its error kind and
// the record's bytes in `*bad_record`; the records before it are in
// `*records`. Gives kNone when every record is well formed.
LaunchRecordError SplitLaunchRecords(const char* data, int64_t size,
                                     std::vector<LaunchRecord>* records,
                                     std::string* bad_record);

// The key of a record: its bytes before the first "=".
std::string KeyOfRecord(const std::string& record);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_LAUNCH_DATA_FORMAT_H_
