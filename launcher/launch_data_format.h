// The format of launch data, shared by the launcher, which reads it, and by
// the make_launcher tool, which writes and shows it: NUL-separated
// "key=value" records, then their length in an 8-byte trailer, and the keys
// that each launcher kind reads. Plain standard C++: no system calls, no
// messages.
#ifndef KELVO_LAUNCHER_LAUNCH_DATA_FORMAT_H_
#define KELVO_LAUNCHER_LAUNCH_DATA_FORMAT_H_

#include <cstddef>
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
// `*records`, which is emptied first. Gives kNone when every record is well
// formed. With `key_order`, also gives the KeyOrder of the records split
// before any repeat of a key was left out: its indices below
// records->size() are those of `*records`, in the order of their keys.
LaunchRecordError SplitLaunchRecords(const char* data, int64_t size,
                                     std::vector<LaunchRecord>* records,
                                     std::string* bad_record,
                                     std::vector<size_t>* key_order = nullptr);

// The indices of `records` in the order of their keys (byte by byte), those
// of one key in their own order. n log n for n records.
std::vector<size_t> KeyOrder(const std::vector<LaunchRecord>& records);

// The key of a record: its bytes before the first "=".
std::string KeyOfRecord(const std::string& record);

// The trailer, the last bytes of a launcher copy: the length of the launch
// data before it (not counting itself), 64-bit little-endian.
constexpr uint64_t kLaunchDataTrailerSize = 8;

std::string EncodeLaunchDataTrailer(uint64_t length);
// Reads the length from kLaunchDataTrailerSize bytes.
uint64_t DecodeLaunchDataTrailer(const unsigned char* bytes);

// The one table of launcher kinds, a row each: the kind's `binary_type`
// value, which also names the function that makes its launcher
// (Make<value>Launcher, declared in launcher.h and defined in the kind's own
// source file). The entry makes the launcher by it, make_launcher checks and
// lists the kinds by it, and the tests walk it. A new kind adds its row
// here, its keys to kLaunchDataKeys, its source files (listed in
// launcher/CMakeLists.txt) and its lines on the reference page.
#define KELVO_LAUNCHER_KINDS(KIND) \
  KIND(Python)                     \
  KIND(Bash)                       \
  KIND(Java)

// The rows of the table, in order.
enum LauncherKindRow : unsigned {
#define KELVO_LAUNCHER_KIND_ROW(value) k##value##KindRow,
  KELVO_LAUNCHER_KINDS(KELVO_LAUNCHER_KIND_ROW)
#undef KELVO_LAUNCHER_KIND_ROW
  kLauncherKindCount
};

// The kinds as flags (kPythonKind, kBashKind, kJavaKind: the bit of each
// row), so that a key can name the kinds reading it.
enum LauncherKindFlag : unsigned {
#define KELVO_LAUNCHER_KIND_FLAG(value) \
  k##value##Kind = 1u << k##value##KindRow,
  KELVO_LAUNCHER_KINDS(KELVO_LAUNCHER_KIND_FLAG)
#undef KELVO_LAUNCHER_KIND_FLAG
  kEveryKind = (1u << kLauncherKindCount) - 1,
};

// One row of the table as data.
struct LauncherKind {
  const char* value;  // the `binary_type` value
  unsigned flag;      // its LauncherKindFlag
};
extern const LauncherKind kLauncherKinds[kLauncherKindCount];

// One key that a launcher reads. kLaunchDataKeys is the one table of them:
// make_launcher checks records against it and lists it in its help, and the
// reference page is checked against it. Its first row is `binary_type`,
// whose values are the kinds' table, in its order.
struct LaunchDataKey {
  const char* name;
  unsigned read_by;      // the kinds that read it (LauncherKindFlag bits)
  unsigned required_by;  // the kinds that end the run when it is missing
  // The values accepted, separated by "|"; null for a free value.
  const char* values;
  const char* example;  // a value as a build tool writes it
  const char* meaning;  // one line for the tool's help
};

extern const LaunchDataKey kLaunchDataKeys[];
extern const size_t kLaunchDataKeyCount;

// The key named `name`, or null.
const LaunchDataKey* FindLaunchDataKey(const std::string& name);

// The kind that a `binary_type` value names (exact bytes), or 0.
unsigned LauncherKindOfValue(const std::string& value);

// The `binary_type` value of one kind flag.
std::string LauncherKindValue(unsigned kind);

// The "|"-separated values of a key's value set, one by one.
std::vector<std::string> ValueList(const char* values);

// Whether `value` is one of the key's fixed values (any value for a free
// key).
bool IsAcceptedValue(const LaunchDataKey& key, const std::string& value);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_LAUNCH_DATA_FORMAT_H_
