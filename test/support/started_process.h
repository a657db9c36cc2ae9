// A child process that a test starts and then watches, signals or kills
// while it runs, with the standard handles the test chooses; and other
// processes opened by id, such as a recorder's child or grandchild.
#ifndef KELVO_TEST_SUPPORT_STARTED_PROCESS_H_
#define KELVO_TEST_SUPPORT_STARTED_PROCESS_H_

#include <cstdint>
#include <string>

#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace testing {

// The child's standard handles, given through STARTF_USESTDHANDLES with
// handle inheritance on: each must be inheritable, or a value that is no
// handle at all (null, or any invalid value a careless caller may pass).
struct StdHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

// The child gets this process's environment; a child still running when
// the object goes is killed. Apart from RunProcess and SpawnedProcess
// because the test signals or kills it while it runs and chooses its
// standard handles (consoles, inheritable pipes, invalid values).
class StartedProcess {
 public:
  // Without `std_handles` the child gets copies of this process's standard
  // handles, and no other handle.
  explicit StartedProcess(const std::wstring& command_line,
                          DWORD creation_flags = 0,
                          const StdHandles* std_handles = nullptr);
  ~StartedProcess();
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  bool started() const { return process_.IsValid(); }
  DWORD start_error() const { return start_error_; }
  HANDLE handle() const { return process_.Get(); }
  DWORD id() const { return id_; }
  // True and the exit code once the process has ended within `timeout_ms`.
  bool Wait(DWORD timeout_ms, uint32_t* exit_code) const;

 private:
  trune_util::AutoHandle process_;
  DWORD id_ = 0;
  DWORD start_error_ = 0;
};

// A process of this machine opened by id, for waiting and killing; empty
// when it is gone. Killed when the object goes, unless it has ended.
class ProcessById {
 public:
  explicit ProcessById(DWORD id);
  ~ProcessById();
  ProcessById(const ProcessById&) = delete;
  ProcessById& operator=(const ProcessById&) = delete;

  bool IsValid() const { return process_.IsValid(); }
  HANDLE handle() const { return process_.Get(); }
  // True once the process has ended within `timeout_ms`.
  bool HasEnded(DWORD timeout_ms) const;

 private:
  trune_util::AutoHandle process_;
};

// Opens the NUL device for reading and writing, inheritable.
HANDLE OpenInheritableNul();

}  // namespace testing
}  // namespace kelvo

#endif  // KELVO_TEST_SUPPORT_STARTED_PROCESS_H_
