// The Python launcher: runs the interpreter with the program (a script or a
// zip archive beside the launcher) and the caller's arguments.
#include "launcher/python_launcher.h"

#include <string>
#include <utility>
#include <vector>

#include "launcher/util/escaping.h"
#include "launcher/util/path_strings.h"
#include "launcher/util/system_helpers.h"

namespace kelvo {
namespace launcher {

ExitCode PythonBinaryLauncher::Launch() {
  std::wstring python = LookupLaunchInfo("python_bin_path");
  if (StripExeSuffix(python) != L"python") {
    python = Rlocation(std::move(python), /*has_workspace_name=*/true);
  }
  if (!IsExistingFile(python.c_str())) {
    // Left to the system's search for the bare name.
    python = L"python.exe";
  }

  std::vector<std::wstring> arguments = GetLauncherArguments();
  const std::wstring use_zip_file = LookupLaunchInfo("use_zip_file");
  // The long name is looked up for the file itself: a launcher started
  // without ".exe" has no file under the name it was started by.
  std::wstring program =
      StripExeSuffix(ToLongWindowsPath(EnsureExeSuffix(arguments[0])));
  if (use_zip_file == L"1") program += L".zip";
  arguments[0] = program;
  for (std::wstring& argument : arguments) {
    argument = EscapeWindowsArgument(argument);
  }
  return RunChildProcess(python, arguments, /*no_window=*/false);
}

}  // namespace launcher
}  // namespace kelvo
