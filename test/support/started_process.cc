// Test processes started without waiting for them, and processes by id.
#include "test/support/started_process.h"

#include "test/support/test_support.h"

namespace kelvo {
namespace testing {

// Each object here owns one process handle, and its destructor ends the process if it still runs.
// StartedProcess keeps either the handle and id or the error of a failed start, so started() must
// be checked before Wait or id() is used. Limits given by callers pass through TimeLimitMs, while
// the destructor of StartedProcess uses its own fixed ones.
StartedProcess::StartedProcess(const std::wstring& command_line,
                               DWORD creation_flags,
                               const StdHandles* std_handles) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  if (std_handles != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = std_handles->input;
    startup.hStdOutput = std_handles->output;
    startup.hStdError = std_handles->error;
  }
  // CreateProcessW may write into the command line, so it gets a writable copy.
  std::wstring writable = command_line;
  PROCESS_INFORMATION info = {};
  if (!StartProcess(nullptr, &writable[0], std_handles != nullptr,
                    creation_flags, nullptr, nullptr, &startup, &info)) {
    start_error_ = GetLastError();
    return;
  }
  CloseHandle(info.hThread);
  process_.Reset(info.hProcess);
  id_ = info.dwProcessId;
}

StartedProcess::~StartedProcess() {
  if (process_.IsValid() &&
      WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.Get(), 0xDEAD);
    // TerminateProcess returns before the process is gone; waiting lets its open files close
    // before later cleanup.
    WaitForSingleObject(process_.Get(), 5000);
  }
}

bool StartedProcess::Wait(DWORD timeout_ms, uint32_t* exit_code) const {
  if (WaitForSingleObject(process_.Get(), TimeLimitMs(timeout_ms)) !=
      WAIT_OBJECT_0) {
    return false;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process_.Get(), &code)) return false;
  *exit_code = code;
  NoteWineStartFailure(code, std::string());
  return true;
}

ProcessById::ProcessById(DWORD id)
    : process_(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE |
                               PROCESS_QUERY_LIMITED_INFORMATION,
                           FALSE, id)) {}

ProcessById::~ProcessById() {
  // A handle that never opened counts as ended, so TerminateProcess is not called on it. Zero
  // stays zero in TimeLimitMs, which makes this a poll.
  if (!HasEnded(0)) TerminateProcess(process_.Get(), 0xDEAD);
}

bool ProcessById::HasEnded(DWORD timeout_ms) const {
  return !process_.IsValid() ||
         WaitForSingleObject(process_.Get(), TimeLimitMs(timeout_ms)) ==
             WAIT_OBJECT_0;
}

HANDLE OpenInheritableNul() {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace testing
}  // namespace kelvo
