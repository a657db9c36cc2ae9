// The checks that make_launcher runs before it writes a copy: the input is
// a bare launcher (a Windows executable without launch data), and the
// records name known keys, with accepted values, for one launcher kind.
// Pure functions over bytes and strings.
#ifndef KELVO_TOOLS_MAKE_LAUNCHER_LAUNCH_DATA_CHECK_H_
#define KELVO_TOOLS_MAKE_LAUNCHER_LAUNCH_DATA_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {
namespace tools {

// Where the launcher finds the launch data in a file: the offset just past
// the trailer (0 when the file's layout says it holds none, see
// launcher::LaunchDataEnd) and the length that the trailer gives (0 then).
struct LaunchDataPlace {
  uint64_t end = 0;
  uint64_t length = 0;
};

LaunchDataPlace FindLaunchData(const std::string& bytes);

// What an input file holds.
struct LauncherImage {
  bool is_executable = false;  // an MZ header leading to a PE signature
  // The bytes of the bare launcher: those before the launch data that the
  // launcher would read, or else before a certificate table that ends the
  // file, without the zeros after the image's end.
  uint64_t bare_size = 0;
  bool carries_launch_data = false;
  // The file offsets of the certificate table's directory entry and of the
  // header's checksum when the bare launcher leaves a signature out (both
  // are cleared then, as if it had never been signed); 0 otherwise.
  uint64_t certificate_entry_at = 0;
  uint64_t checksum_at = 0;
};

LauncherImage InspectLauncherImage(const std::string& bytes);

// The bare launcher of `bytes` as `image` describes it: cut at bare_size,
// a dropped signature's directory entry and checksum cleared.
std::string BareLauncher(std::string bytes, const LauncherImage& image);

// What records are checked for: a copy about to be written, or the records
// of one as the launcher reads them (it ignores keys that it does not read
// and takes a flag other than 1 as 0).
enum class RecordCheck { kForWriting, kAsTheLauncherReads };

// Checks "key=value" records that already passed CheckLaunchRecords
// against the known keys: `binary_type` names a kind, each kind's required
// keys are present, and no value fails only at run time (a path form that
// the launcher's path conversion refuses, a control character, an empty
// workspace name or a bare JVM name for the Java kind); for writing, also
// every key is known and read by that kind, and values with a fixed set
// are in it. False and a message in `*error` otherwise, its input escaped
// as EchoedText does.
bool CheckLaunchDataKeys(const std::vector<std::string>& records,
                         std::string* error,
                         RecordCheck check = RecordCheck::kForWriting);

// `bytes` as the launcher echoes input in its messages (control characters
// and bytes that are not well-formed UTF-8 escaped, see EchoText), uncut.
std::string EchoedText(const std::string& bytes);

// The known key nearest to `key` by edit distance (ASCII letter case
// ignored), or "" when none is near enough to be a plausible misspelling.
std::string NearestKnownKey(const std::string& key);

}  // namespace tools
}  // namespace kelvo

#endif  // KELVO_TOOLS_MAKE_LAUNCHER_LAUNCH_DATA_CHECK_H_
