// A stand-in JVM that stays running while a test looks at what its launcher
// keeps on disk: it creates the file named by KELVO_WAIT_STARTED, holding its
// process id in decimal (written under another name and renamed, so that a
// test never sees it open or half written), then waits
// until the file named by KELVO_WAIT_RELEASE exists (a minute at most) and
// exits with 0. Without KELVO_WAIT_RELEASE it exits at once.
#include <string>

#include "src/main/cpp/entry/wide_main.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"

namespace {

bool GetVariable(const wchar_t* name, std::wstring* value) {
  wchar_t buffer[32768];
  DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  if (n == 0 || n >= 32768) return false;
  value->assign(buffer, n);
  return true;
}

}  // namespace

int WideMain(int, wchar_t*[]) {
  std::wstring started, release;
  if (GetVariable(L"KELVO_WAIT_STARTED", &started)) {
    const std::wstring partial = started + L".partial";
    {
      trune_util::AutoHandle marker(
          CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!marker.IsValid()) return 2;
      const std::string id = std::to_string(GetCurrentProcessId());
      DWORD written = 0;
      if (!WriteFile(marker.Get(), id.data(), static_cast<DWORD>(id.size()),
                     &written, nullptr) ||
          written != id.size()) {
        return 2;
      }
    }
    if (!MoveFileExW(partial.c_str(), started.c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
      return 2;
    }
  }
  if (!GetVariable(L"KELVO_WAIT_RELEASE", &release)) return 0;
  for (int waited_ms = 0; waited_ms < 60000; waited_ms += 20) {
    if (GetFileAttributesW(release.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return 0;
    }
    Sleep(20);
  }
  return 3;
}
