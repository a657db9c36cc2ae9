// The forms of a Windows path told apart by their characters alone:
// separators, device prefixes, network paths, and the forms that the path
// conversion refuses. Portable, without system calls, so that make_launcher
// (also as built for a build host) refuses launch data that the launcher
// would refuse at run time.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_PATH_FORMS_H_
#define KELVO_SRC_MAIN_CPP_UTIL_PATH_FORMS_H_

#include <string>

namespace trune_util {

bool IsPathSeparator(wchar_t c);
// "\\?\", "\\.\" or "\??\" at the start.
bool HasDevicePrefix(const wchar_t* path);
// Two separators at the start, or a device prefix followed by "UNC" and a
// separator or the end: both name a network share.
bool IsNetworkPath(const std::wstring& path);
// The reason text with which the path conversion (AsWindowsPath) refuses
// `path`: "network paths are unsupported", "working-directory relative
// paths are unsupported" (a drive letter without a separator after it) or
// "Unix-style paths are unsupported" (one leading "/"); null when it takes
// the path.
const char* PathFormRejection(const std::wstring& path);

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_PATH_FORMS_H_
