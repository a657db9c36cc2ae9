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

// What an input file holds.
struct LauncherImage {
  bool is_executable = false;  // an MZ header leading to a PE signature
  // The bytes before the launch data that the launcher would read, or the
  // whole file when it carries none.
  uint64_t bare_size = 0;
  bool carries_launch_data = false;
};

LauncherImage InspectLauncherImage(const std::string& bytes);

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
