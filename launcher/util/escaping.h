// Argument escaping for the child command lines.
#ifndef KELVO_LAUNCHER_UTIL_ESCAPING_H_
#define KELVO_LAUNCHER_UTIL_ESCAPING_H_

#include <string>

namespace kelvo {
namespace launcher {

std::wstring EscapeBashArgument(const std::wstring& argument);
std::wstring EscapeWindowsArgument(const std::wstring& argument);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_ESCAPING_H_
