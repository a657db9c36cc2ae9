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

// Checks "key=value" records that already passed CheckLaunchRecords
// against the known keys: `binary_type` names a kind, every key is known and
// read by that kind, each kind's required keys are present, and values with
// a fixed set are in it. False and a message in `*error` otherwise.
bool CheckLaunchDataKeys(const std::vector<std::string>& records,
                         std::string* error);

// The known key nearest to `key` by edit distance (ASCII letter case
// ignored), or "" when none is near enough to be a plausible misspelling.
std::string NearestKnownKey(const std::string& key);

}  // namespace tools
}  // namespace kelvo

#endif  // KELVO_TOOLS_MAKE_LAUNCHER_LAUNCH_DATA_CHECK_H_
