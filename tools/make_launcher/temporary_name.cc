// Random names for temporary files: neither a process id (which comes round
// again, and is always 1 for the first process of a container) nor a time.
#include "tools/make_launcher/temporary_name.h"

#include <chrono>
#include <random>
#include <string>

namespace kelvo {
namespace tools {

namespace {

// The system's random source, or, where it fails, a clock mixed with an
// address, still different for each run.
std::mt19937_64 RandomEngine() {
  try {
    std::random_device device;
    return std::mt19937_64((static_cast<uint64_t>(device()) << 32) ^ device());
  } catch (...) {
    static int anchor;
    return std::mt19937_64(
        static_cast<uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count()) ^
        reinterpret_cast<uintptr_t>(&anchor));
  }
}

}  // namespace

std::filesystem::path TemporaryNameBeside(const std::filesystem::path& path) {
  static std::mt19937_64 engine = RandomEngine();
  static const char kCharacters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix = ".";
  for (int i = 0; i < 6; ++i) {
    suffix += kCharacters[engine() % (sizeof(kCharacters) - 1)];
  }
  suffix += ".tmp";
  std::filesystem::path temporary = path;
  temporary += suffix;
  return temporary;
}

}  // namespace tools
}  // namespace kelvo
