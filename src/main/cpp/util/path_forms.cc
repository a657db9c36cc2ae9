// The forms of a Windows path told apart by their characters alone.
#include "src/main/cpp/util/path_forms.h"

#include <cwctype>

namespace trune_util {

bool IsPathSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool HasDevicePrefix(const wchar_t* path) {
  // The comparisons stop at the terminating NUL of a shorter text.
  if (path == nullptr || path[0] != L'\\') return false;
  if (path[1] == L'\\') {
    return (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
  }
  return path[1] == L'?' && path[2] == L'?' && path[3] == L'\\';
}

bool IsNetworkPath(const std::wstring& path) {
  if (HasDevicePrefix(path.c_str())) {
    // "\\?\UNC\server\share" is the device form of "\\server\share".
    return path.size() >= 7 && (path[4] == L'U' || path[4] == L'u') &&
           (path[5] == L'N' || path[5] == L'n') &&
           (path[6] == L'C' || path[6] == L'c') &&
           (path.size() == 7 || IsPathSeparator(path[7]));
  }
  return path.size() >= 2 && IsPathSeparator(path[0]) &&
         IsPathSeparator(path[1]);
}

const char* PathFormRejection(const std::wstring& path) {
  if (IsNetworkPath(path)) return "network paths are unsupported";
  if (HasDevicePrefix(path.c_str())) return nullptr;
  if (path.size() >= 2 && std::iswalpha(path[0]) != 0 && path[1] == L':' &&
      (path.size() == 2 || !IsPathSeparator(path[2]))) {
    return "working-directory relative paths are unsupported";
  }
  if (!path.empty() && path[0] == L'/') {
    return "Unix-style paths are unsupported";
  }
  return nullptr;
}

}  // namespace trune_util
