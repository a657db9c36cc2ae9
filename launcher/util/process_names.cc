// Names of programs as the system takes them: this process's own module
// (its path, its subsystem), and the application name of a child with a
// long path.
#include "launcher/util/process_names.h"

#include <utility>

#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

bool GetModuleFilePath(std::wstring* path) {
  // A path of the module may be as long as any path: 32767 characters.
  constexpr DWORD kLongestPath = 32768;
  std::wstring buffer;
  if (trune_util::GrowAndRetry(
          [](wchar_t* text, DWORD size) -> DWORD {
            const DWORD length = GetModuleFileNameW(nullptr, text, size);
            // A name that does not fit comes back cut to the buffer's size,
            // with no word of the size it needs: twice the size is tried.
            if (length < size) return length;
            return size >= kLongestPath ? 0 : size * 2;
          },
          MAX_PATH, &buffer) == 0) {
    return false;
  }
  *path = std::move(buffer);
  return true;
}

bool RunsWindowed() {
  const BYTE* image = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const IMAGE_NT_HEADERS* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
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
  std::wstring short_name;
  if (trune_util::GrowAndRetry(
          [&prefixed](wchar_t* text, DWORD size) {
            return GetShortPathNameW(prefixed.c_str(), text, size);
          },
          0, &short_name) > 0) {
    const std::wstring plain = trune_util::SkipDevicePrefix(short_name.c_str());
    if (plain.size() < MAX_PATH) return plain;
  }
  return prefixed;
}

}  // namespace launcher
}  // namespace kelvo
