// The process entry: reads the launch data appended to this executable, picks
// the launcher kind that it names, and runs that launcher.
#include <memory>
#include <string>

#include "launcher/data_parser.h"
#include "launcher/launch_data_format.h"
#include "launcher/launcher.h"
#include "launcher/util/error_report.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/entry/wide_main.h"

using kelvo::launcher::BinaryLauncherBase;
using kelvo::launcher::ExitCode;
using kelvo::launcher::LaunchInfo;
using kelvo::launcher::LauncherExecutablePath;
using kelvo::launcher::ReadLaunchData;
using kelvo::launcher::ReportErrorAndExit;
using kelvo::launcher::ShowCollectedErrors;
using kelvo::launcher::StartTrace;
using kelvo::launcher::Trace;
using kelvo::launcher::TraceCodeText;
using kelvo::launcher::TraceOn;

namespace {

// How the launcher of each kind of the table is made, by `binary_type` value.
struct LauncherMaker {
  const wchar_t* value;
  std::unique_ptr<BinaryLauncherBase> (*make)(const LaunchInfo&,
                                              const std::wstring&, int,
                                              wchar_t**);
};
#define KELVO_WIDE(text) L##text
#define KELVO_LAUNCHER_MAKER(value) \
  {KELVO_WIDE(#value), &kelvo::launcher::Make##value##Launcher},
const LauncherMaker kLauncherMakers[] = {
    KELVO_LAUNCHER_KINDS(KELVO_LAUNCHER_MAKER)};
#undef KELVO_LAUNCHER_MAKER
#undef KELVO_WIDE

}  // namespace

int WideMain(int argc, wchar_t* argv[]) {
  StartTrace();
  LaunchInfo launch_info;
  const std::wstring binary_path = LauncherExecutablePath(argv[0]);
  if (!ReadLaunchData(binary_path, &launch_info)) {
    ReportErrorAndExit("Failed to parse launch info.");
  }

  const auto binary_type = launch_info.find("binary_type");
  if (binary_type == launch_info.end()) {
    ReportErrorAndExit("Cannot find key \"%hs\" from launch data.",
                       "binary_type");
  }
  std::unique_ptr<BinaryLauncherBase> launcher;
  for (const LauncherMaker& maker : kLauncherMakers) {
    if (binary_type->second == maker.value) {
      launcher = maker.make(launch_info, binary_path, argc, argv);
      break;
    }
  }
  if (launcher == nullptr) {
    ReportErrorAndExit("Unknown binary type, cannot launch anything.");
  }

  const ExitCode exit_code = launcher->Launch();
  launcher.reset();
  if (TraceOn()) Trace("exit: %hs", TraceCodeText(exit_code).c_str());
  ShowCollectedErrors();
  // The runtime hands the int to ExitProcess unchanged, so all 32 bits of a
  // child's code (a status such as 0xC0000005 included) pass through.
  return static_cast<int>(exit_code);
}
