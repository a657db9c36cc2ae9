// The process starts of the tests and of the fixtures that start programs
// of their own. Under heavy parallel load Wine now and then fails a start
// with ERROR_INTERNAL_ERROR (1359) although nothing is wrong with the
// program; such a start is tried again, up to three times. Header only, for
// the fixtures, which do not link the test support.
#ifndef KELVO_TEST_SUPPORT_WINE_START_H_
#define KELVO_TEST_SUPPORT_WINE_START_H_

#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace testing {

// CreateProcessW without security attributes; other failures are returned
// at once, with the last error set.
inline bool CreateProcessTriedAgain(const wchar_t* application,
                                    wchar_t* command_line,
                                    bool inherit_handles, DWORD creation_flags,
                                    void* environment,
                                    const wchar_t* current_dir,
                                    STARTUPINFOW* startup_info,
                                    PROCESS_INFORMATION* process_info) {
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(application, command_line, nullptr, nullptr,
                       inherit_handles ? TRUE : FALSE, creation_flags,
                       environment, current_dir, startup_info, process_info)) {
      return true;
    }
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) return false;
    Sleep(100);
  }
}

}  // namespace testing
}  // namespace kelvo

#endif  // KELVO_TEST_SUPPORT_WINE_START_H_
