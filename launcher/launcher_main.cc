// The process entry: reads the launch data appended to this executable, picks
// the launcher kind that it names, and runs that launcher.
#include <memory>
#include <string>

#include "launcher/bash_launcher.h"
#include "launcher/data_parser.h"
#include "launcher/java_launcher.h"
#include "launcher/launcher.h"
#include "launcher/python_launcher.h"
#include "launcher/util/error_display.h"
#include "launcher/util/error_report.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/entry/wide_main.h"

using kelvo::launcher::BashBinaryLauncher;
using kelvo::launcher::BinaryLauncherBase;
using kelvo::launcher::ExitCode;
using kelvo::launcher::JavaBinaryLauncher;
using kelvo::launcher::LaunchInfo;
using kelvo::launcher::LauncherExecutablePath;
using kelvo::launcher::PythonBinaryLauncher;
using kelvo::launcher::ReadLaunchData;
using kelvo::launcher::ReportErrorAndExit;
using kelvo::launcher::ShowCollectedErrors;
using kelvo::launcher::StartTrace;
using kelvo::launcher::Trace;
using kelvo::launcher::TraceCodeText;
using kelvo::launcher::TraceOn;

int WideMain(int argc, wchar_t* argv[]) {
  StartTrace();
  LaunchInfo launch_info;
  const std::wstring binary_path = LauncherExecutablePath(argv[0]);
  if (!ReadLaunchData(binary_path, &launch_info)) {
    ReportErrorAndExit(L"Failed to parse launch info.");
  }

  const auto binary_type = launch_info.find("binary_type");
  if (binary_type == launch_info.end()) {
    ReportErrorAndExit(L"Cannot find key \"%hs\" from launch data.",
                       "binary_type");
  }
  std::unique_ptr<BinaryLauncherBase> launcher;
  if (binary_type->second == L"Python") {
    launcher.reset(new PythonBinaryLauncher(launch_info, binary_path, argc, argv));
  } else if (binary_type->second == L"Bash") {
    launcher.reset(new BashBinaryLauncher(launch_info, binary_path, argc, argv));
  } else if (binary_type->second == L"Java") {
    launcher.reset(new JavaBinaryLauncher(launch_info, binary_path, argc, argv));
  } else {
    ReportErrorAndExit(L"Unknown binary type, cannot launch anything.");
  }

  const ExitCode exit_code = launcher->Launch();
  launcher.reset();
  if (TraceOn()) Trace(L"exit: %hs", TraceCodeText(exit_code).c_str());
  ShowCollectedErrors();
  // The runtime hands the int to ExitProcess unchanged, so all 32 bits of a
  // child's code (a status such as 0xC0000005 included) pass through.
  return static_cast<int>(exit_code);
}
