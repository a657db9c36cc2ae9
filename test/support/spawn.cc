// Child processes with an explicit application path, output to files and a
// time limit.
#include "test/support/spawn.h"

#include <gtest/gtest.h>

#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace testing {

namespace {

// Runs a child process from creation to a filled result. Construction opens the three standard
// handles, starts the child suspended and keeps its process and thread handles; waiting resumes
// it, enforces the limit and reads back the two output files. A failed start leaves the process
// handle unset and the error stored, which waiting then reports instead of a run. The last
// functions judge the result by its exit code.
HANDLE InheritableFile(const std::wstring& path, DWORD access,
                       DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

SpawnedProcess::SpawnedProcess(const std::wstring& command_line,
                               const SpawnOptions& options,
                               const std::wstring& output_base)
    : output_base_(output_base) {
  // Made inheritable just for this start and closed right after it, so that
  // children started later from this thread do not inherit them.
  trune_util::AutoHandle input(
      InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING));
  trune_util::AutoHandle output(InheritableFile(
      output_base + L".out", GENERIC_WRITE, CREATE_ALWAYS));
  trune_util::AutoHandle error(InheritableFile(
      output_base + L".err", GENERIC_WRITE, CREATE_ALWAYS));
  if (!input.IsValid() || !output.IsValid() || !error.IsValid()) {
    start_error_ = GetLastError();
    return;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (!options.no_standard_streams) {
    startup.hStdInput = input.Get();
    startup.hStdOutput = output.Get();
    startup.hStdError = error.Get();
  }

  std::wstring environment = EnvironmentBlock(
      WithRecorderTag(options.set_env, &record_file_, &record_tag_),
      options.unset_env);
  std::wstring writable = command_line;
  PROCESS_INFORMATION info = {};
  if (!StartProcess(
          options.application.empty() ? nullptr : options.application.c_str(),
          &writable[0], true,
          CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
              (options.no_standard_streams ? DETACHED_PROCESS : 0),
          &environment[0],
          options.current_dir.empty() ? nullptr : options.current_dir.c_str(),
          &startup, &info)) {
    start_error_ = GetLastError();
    return;
  }
  process_.Reset(info.hProcess);
  thread_.Reset(info.hThread);
}

// The zero timeout only polls. A child that was never resumed also counts as running, so it is
// killed here too.
SpawnedProcess::~SpawnedProcess() {
  if (started() && WaitForSingleObject(process_.Get(), 0) != WAIT_OBJECT_0) {
    TerminateProcess(process_.Get(), 0xDEAD);
    WaitForSingleObject(process_.Get(), INFINITE);
  }
}

// Resuming a thread that already runs does nothing, so Wait can call this after the caller has.
void SpawnedProcess::Resume() {
  if (thread_.IsValid()) ResumeThread(thread_.Get());
}

ProcessResult SpawnedProcess::Wait(uint32_t timeout_ms) {
  ProcessResult result;
  result.start_error = start_error_;
  if (!started()) return result;
  result.started = true;
  Resume();
  if (WaitForSingleObject(process_.Get(), TimeLimitMs(timeout_ms)) !=
      WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process_.Get(), 0xDEAD);
    WaitForSingleObject(process_.Get(), INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process_.Get(), &code);
  result.exit_code = code;
  if (!record_file_.empty() && !result.timed_out) {
    ExpectRecordedRunsEnded(record_file_, record_tag_);
  }
  ReadFileBytes(output_base_ + L".out", &result.stdout_bytes);
  ReadFileBytes(output_base_ + L".err", &result.stderr_bytes);
  NoteWineStartFailure(result.exit_code, result.stderr_bytes);
  return result;
}

ProcessResult Spawn(const std::wstring& command_line,
                    const SpawnOptions& options,
                    const std::wstring& output_base, uint32_t timeout_ms) {
  SpawnedProcess child(command_line, options, output_base);
  return child.Wait(timeout_ms);
}

// The mask needs both top bits: 0xC0000005 matches, while 0x80000003 has only one and is listed by
// itself. The 0xDEAD of a timed-out child does not match, so a hang is not also reported as a
// crash.
bool IsCrashExitCode(uint32_t code) {
  return (code & 0xC0000000u) == 0xC0000000u ||  // NTSTATUS error
         code == 0x80000003u ||                  // breakpoint
         code == 0x40000015u ||                  // fatal application exit
         code == 3u;                             // abort()
}

void ExpectSurvived(const ProcessResult& result) {
  // Stops here on failure, since a child that never started has no exit code to judge.
  ASSERT_TRUE(result.started) << "start error " << result.start_error;
  EXPECT_FALSE(result.timed_out) << "hung: killed after the time limit";
  EXPECT_FALSE(IsCrashExitCode(result.exit_code))
      << "crashed with exit code 0x" << std::hex << result.exit_code;
}

}  // namespace testing
}  // namespace kelvo
