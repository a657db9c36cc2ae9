// The version that a launcher copy carries: the ProductVersion text of the
// version resource that the build gives launcher.exe, read from a file's
// bytes. Pure, portable: the tool shows it on any build host.
#ifndef KELVO_TOOLS_MAKE_LAUNCHER_VERSION_RESOURCE_H_
#define KELVO_TOOLS_MAKE_LAUNCHER_VERSION_RESOURCE_H_

#include <string>

namespace kelvo {
namespace tools {

// The ProductVersion text (UTF-8) of the first version resource of the
// Windows executable in `bytes`; "" when it has none, or none readable.
std::string ReadProductVersion(const std::string& bytes);

}  // namespace tools
}  // namespace kelvo

#endif  // KELVO_TOOLS_MAKE_LAUNCHER_VERSION_RESOURCE_H_
