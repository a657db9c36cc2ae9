// The Python launcher: runs the interpreter with the program (a script or a
// zip archive beside the launcher) and the caller's arguments.
#include "launcher/python_launcher.h"

#include <memory>
#include <string>
#include <vector>

#include "launcher/util/escaping.h"
#include "launcher/util/path_strings.h"

namespace kelvo {
namespace launcher {

std::vector<RunfilesPath> PythonBinaryLauncher::WantedRunfilesPaths(
    const LaunchInfo& launch_info) {
  std::vector<RunfilesPath> wanted;
  WantInterpreter(launch_info, "python_bin_path", L"python", &wanted);
  return wanted;
}

bool PythonBinaryLauncher::BuildCommand(ChildCommand* command) {
  FindInterpreter("python_bin_path", L"python", command);

  const bool zip_file = LookupLaunchInfo("use_zip_file") == L"1";
  std::wstring program = GetProgramPath();
  if (zip_file) program += L".zip";
  // The program in argv[0]'s place, then the caller's arguments.
  const std::vector<std::wstring>& arguments = GetLauncherArguments();
  command->arguments.push_back(EscapeWindowsArgument(program));
  for (size_t i = 1; i < arguments.size(); ++i) {
    command->arguments.push_back(EscapeWindowsArgument(arguments[i]));
  }
  return true;
}

std::unique_ptr<BinaryLauncherBase> MakePythonLauncher(
    const LaunchInfo& launch_info, const std::wstring& executable_path,
    int argc, wchar_t* argv[]) {
  return std::unique_ptr<BinaryLauncherBase>(new PythonBinaryLauncher(
      launch_info, executable_path, argc, argv));
}

}  // namespace launcher
}  // namespace kelvo
