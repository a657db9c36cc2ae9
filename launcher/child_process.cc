// Running a child: its variables and the print request first, then its
// start, its lifetime and the wait for its exit code.
#include "launcher/child_process.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "launcher/child_lifetime.h"
#include "launcher/child_start.h"
#include "launcher/util/environment.h"
#include "launcher/util/error_report.h"
#include "launcher/util/message_format.h"
#include "launcher/util/process_names.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/std_stream.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

namespace {

constexpr wchar_t kPrintLauncherCommand[] = L"--print_launcher_command";

// Prints the command instead of running it. The text goes out as the error
// messages do, UTF-8 with CR LF line ends, so that a caller reading it from a
// pipe or a file gets every character rather than a code page's guess.
void PrintCommand(const std::wstring& executable,
                  const std::vector<std::wstring>& arguments) {
  std::wstring text = executable;
  text += L'\n';
  for (const std::wstring& argument : arguments) {
    text += argument;
    text += L'\n';
  }
  trune_util::WriteWideText(trune_util::StdStream::kOutput, text);
}

// Reports a child that could not be started, with the command's note on a
// line of its own, and gives the Windows error.
DWORD ReportFailedStart(const wchar_t* command_line, const std::wstring& note) {
  const DWORD error = GetLastError();
  const std::string reason = FormatLastError();
  std::wstring tail;
  if (!note.empty()) {
    if (reason.empty() || reason.back() != '\n') tail = L"\n";
    tail += note;
  }
  ReportError("Cannot launch process: %s\nReason: %hs%s",
              EchoText(command_line).c_str(), reason.c_str(), tail.c_str());
  return error;
}

// Sets the command's variables and answers the print request; false when
// the command is not to run (it was printed).
bool PrepareChild(const ChildCommand& command) {
  for (const EnvironmentVariable& variable : command.environment) {
    WriteEnvironmentVariableOrExit(variable.first, variable.second);
  }
  for (const std::wstring& argument : command.arguments) {
    if (argument == kPrintLauncherCommand) {
      Trace("command: printed, not run (%s among the arguments)",
            kPrintLauncherCommand);
      PrintCommand(command.executable, command.arguments);
      return false;
    }
  }
  return true;
}

// Starts the child suspended, puts it in the lifetime job, resumes it and
// waits for its exit code.
ExitCode StartAndWait(const ChildCommand& command) {
  // CreateProcessW may write into the command line, so it gets a buffer.
  std::unique_ptr<wchar_t[]> command_line(
      new wchar_t[kMaxCommandLineLength + 1]);
  BuildCommandLine(command.executable, command.arguments, command_line.get());
  Trace("command: %s", command_line.get());

  // The child is in the job from its first instruction: it starts suspended
  // and runs only once assigned. An assignment after the start would race
  // with a child that exits at once.
  trune_util::AutoHandle job;
  CreateLifetimeJob(&job);
  // Declared in this order so that the process handle is closed first, and
  // only once the control scope has forgotten it.
  trune_util::AutoHandle thread;
  trune_util::AutoHandle process;
  ChildControlScope control;
  PROCESS_INFORMATION process_info = {};
  const std::wstring application =
      ProcessApplicationName(command.executable);
  if (!application.empty()) {
    Trace("command: application named apart: %s", application.c_str());
  }
  if (!StartChildSuspended(application.empty() ? nullptr : application.c_str(),
                           command_line.get(), command.streams,
                           &process_info)) {
    return ReportFailedStart(command_line.get(), command.start_failure_note);
  }
  thread.Reset(process_info.hThread);
  process.Reset(process_info.hProcess);
  // Refused where jobs do not nest (Windows 7) or where the launcher's own
  // job forbids it: the child then runs without one, as it always could.
  if (job.IsValid() && !AssignProcessToJobObject(job.Get(), process.Get())) {
    job.Reset(INVALID_HANDLE_VALUE);
    Trace("job: none: the system refused the child's assignment, the child "
          "runs without one");
  }
  if (job.IsValid()) Trace("job: the child joined the lifetime job");
  control.Watch(process.Get());
  // A Ctrl-C or Ctrl-Break before the child could see it ends the run.
  if (control.EndChildIfInterrupted(process.Get())) return kInterruptedExitCode;
  if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
    const DWORD error =
        ReportFailedStart(command_line.get(), command.start_failure_note);
    TerminateProcess(process.Get(), error);
    return error;
  }
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.Get(), &exit_code)) {
    // Never report success for a child whose result is unknown.
    exit_code = GetLastError();
  }
  if (TraceOn()) {
    Trace("child: exited with %hs", TraceCodeText(exit_code).c_str());
  }
  return exit_code;
}

}  // namespace

ExitCode RunChild(const ChildCommand& command) {
  if (!PrepareChild(command)) return 0;
  return StartAndWait(command);
}

void BuildCommandLine(const std::wstring& executable,
                      const std::vector<std::wstring>& arguments,
                      wchar_t* buffer) {
  size_t length = executable.size() + 2;
  for (const std::wstring& argument : arguments) length += 1 + argument.size();
  std::wstring command_line;
  command_line.reserve(length);
  command_line += L'"';
  command_line += executable;
  command_line += L'"';
  for (const std::wstring& argument : arguments) {
    command_line += L' ';
    command_line += argument;
  }
  if (command_line.size() > kMaxCommandLineLength) {
    ReportErrorAndExit("Command line too long: %s",
                       EchoText(command_line).c_str());
  }
  std::copy(command_line.begin(), command_line.end(), buffer);
  buffer[command_line.size()] = L'\0';
}

}  // namespace launcher
}  // namespace kelvo
