// Names of programs as the system takes them: this process's own module,
// and the application name of a child with a long path.
#include "launcher/util/process_names.h"

#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

bool GetModuleFilePath(std::wstring* path) {
  // A path of the module may be as long as any path: 32767 characters.
  constexpr size_t kLongestPath = 32768;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(
        nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    // A name that does not fit comes back cut to the buffer's size.
    if (length < buffer.size()) {
      path->assign(buffer, 0, length);
      return true;
    }
    if (buffer.size() >= kLongestPath) return false;
    buffer.assign(buffer.size() * 2, L'\0');
  }
}

std::wstring ProcessApplicationName(const std::wstring& executable) {
  if (executable.size() < MAX_PATH ||
      !trune_util::PathIsAbsolute(executable)) {
    return std::wstring();
  }
  std::wstring prefixed;
  std::string reason;
  if (!trune_util::MakeAbsoluteWindowsPath(executable, &prefixed, &reason)) {
    return std::wstring();
  }
  const DWORD size = GetShortPathNameW(prefixed.c_str(), nullptr, 0);
  if (size > 0) {
    std::wstring short_name(size, L'\0');
    const DWORD written =
        GetShortPathNameW(prefixed.c_str(), &short_name[0], size);
    if (written > 0 && written < size) {
      short_name.resize(written);
      const std::wstring plain =
          trune_util::SkipDevicePrefix(short_name.c_str());
      if (plain.size() < MAX_PATH) return plain;
    }
  }
  return prefixed;
}

}  // namespace launcher
}  // namespace kelvo
