// Starting launcher copies the way a hostile caller may: with an application
// path apart from the command line's argv[0], many at once, with a time
// limit. Output goes to files, so that no pipe can fill up and a child that
// hangs cannot block the test.
#ifndef KELVO_TEST_SUPPORT_SPAWN_H_
#define KELVO_TEST_SUPPORT_SPAWN_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/main/cpp/util/scoped_handle.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {

struct SpawnOptions {
  // The program to start; empty: the first token of the command line.
  std::wstring application;
  std::map<std::wstring, std::wstring> set_env;
  std::vector<std::wstring> unset_env;
  // Empty: this process's current directory.
  std::wstring current_dir;
  // The child gets no standard handles at all (null), as a program started
  // detached from any console and pipe does.
  bool no_standard_streams = false;
};

// One child process, started suspended; its standard output and error go to
// `output_base` + ".out" and ".err", its standard input is the NUL device.
// With a recorder output file in the options, each recorder run of the
// child's there must end by itself (ExpectRecordedRunsEnded).
// Apart from RunProcess because many run at once (files, not pipes that a
// test would have to drain), with an application name of their own.
class SpawnedProcess {
 public:
  SpawnedProcess(const std::wstring& command_line, const SpawnOptions& options,
                 const std::wstring& output_base);
  // A child still running is killed.
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  bool started() const { return process_.IsValid(); }
  uint32_t start_error() const { return start_error_; }
  void Resume();
  // Waits at most `timeout_ms`; a child that takes longer is killed and the
  // result says timed_out.
  ProcessResult Wait(uint32_t timeout_ms);

 private:
  std::wstring output_base_;
  // The child's recorder output file, if any, and the child's tag there.
  std::wstring record_file_;
  std::wstring record_tag_;
  trune_util::AutoHandle process_;
  trune_util::AutoHandle thread_;
  uint32_t start_error_ = 0;
};

// Starts, runs and waits for one child.
ProcessResult Spawn(const std::wstring& command_line,
                    const SpawnOptions& options,
                    const std::wstring& output_base,
                    uint32_t timeout_ms = 20000);

// True for the exit codes that a crashed process leaves: NTSTATUS errors
// (access violation, stack overflow, heap corruption, failed stack-cookie
// check and the like), a breakpoint, and the C runtime's abort.
bool IsCrashExitCode(uint32_t code);

// The child must have started, finished within its time limit and not
// crashed. Use as ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result)).
void ExpectSurvived(const ProcessResult& result);

}  // namespace testing
}  // namespace kelvo

#endif  // KELVO_TEST_SUPPORT_SPAWN_H_
