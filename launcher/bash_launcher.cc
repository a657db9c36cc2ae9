// The Bash launcher: runs the interpreter with "-c" and one command string
// made of the script beside the launcher and the caller's arguments.
#include "launcher/bash_launcher.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "launcher/util/environment.h"
#include "launcher/util/escaping.h"
#include "launcher/util/path_strings.h"

namespace kelvo {
namespace launcher {

std::wstring QuoteShellWord(const std::wstring& word) {
  std::wstring quoted;
  quoted.reserve(word.size() + 2);
  quoted += L'\'';
  for (wchar_t c : word) {
    if (c == L'\'') {
      quoted += L"'\\''";  // close, an escaped quote, reopen
    } else {
      quoted += c;
    }
  }
  quoted += L'\'';
  return quoted;
}

std::vector<RunfilesPath> BashBinaryLauncher::WantedRunfilesPaths(
    const LaunchInfo& launch_info) {
  std::vector<RunfilesPath> wanted;
  WantInterpreter(launch_info, "bash_bin_path", L"bash", &wanted);
  return wanted;
}

bool BashBinaryLauncher::BuildCommand(ChildCommand* command) {
  if (FindInterpreter("bash_bin_path", L"bash", command)) {
    // The interpreter's own tools are found beside it.
    std::wstring path = PathDirName(command->executable);
    path += L';';
    std::wstring inherited;
    ReadEnvironmentVariable(L"PATH", &inherited);
    path += inherited;
    command->environment.push_back({L"PATH", std::move(path)});
  }

  // Each word is single-quoted so that the shell takes the script path and
  // every argument literally: no expansion, splitting or command syntax.
  const std::vector<std::wstring>& arguments = GetLauncherArguments();
  std::wstring script = QuoteShellWord(GetProgramPath());
  for (size_t i = 1; i < arguments.size(); ++i) {
    script += L' ';
    script += QuoteShellWord(arguments[i]);
  }
  command->arguments.push_back(L"-c");
  command->arguments.push_back(EscapeBashArgument(script));
  return true;
}

std::unique_ptr<BinaryLauncherBase> MakeBashLauncher(
    const LaunchInfo& launch_info, const std::wstring& executable_path,
    int argc, wchar_t* argv[]) {
  return std::unique_ptr<BinaryLauncherBase>(new BashBinaryLauncher(
      launch_info, executable_path, argc, argv));
}

}  // namespace launcher
}  // namespace kelvo
