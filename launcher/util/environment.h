// The launcher's own environment, which its children inherit.
#ifndef KELVO_LAUNCHER_UTIL_ENVIRONMENT_H_
#define KELVO_LAUNCHER_UTIL_ENVIRONMENT_H_

#include <cstddef>
#include <string>
#include <utility>

namespace kelvo {
namespace launcher {

// A variable to set for a child: its name and its value.
typedef std::pair<std::wstring, std::wstring> EnvironmentVariable;

// The longest value that a variable can be set to (32767 with the NUL).
constexpr size_t kMaxEnvironmentValueLength = 32766;

// False for an unset or empty variable, the output then left as it was. A
// value of any length is read whole.
bool ReadEnvironmentVariable(const wchar_t* name, std::wstring* value);
// Sets a variable that child processes inherit (an empty value too; the
// variable is never removed). A value that cannot be set ends the run with
// a message naming the variable: a child must not start with a wrong one.
void WriteEnvironmentVariableOrExit(const std::wstring& name,
                                    const std::wstring& value);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_ENVIRONMENT_H_
