// The Bash launcher: runs the interpreter with "-c" and one command string
// made of the script beside the launcher and the caller's arguments.
#include "launcher/bash_launcher.h"

#include <string>
#include <utility>
#include <vector>

#include "launcher/util/escaping.h"
#include "launcher/util/path_strings.h"
#include "launcher/util/system_helpers.h"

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

ExitCode BashBinaryLauncher::Launch() {
  std::wstring bash = LookupLaunchInfo("bash_bin_path");
  if (StripExeSuffix(bash) != L"bash") {
    bash = Rlocation(std::move(bash), /*has_workspace_name=*/true);
  }
  if (IsExistingFile(bash.c_str())) {
    // The interpreter's own tools are found beside it.
    std::wstring path;
    ReadEnvironmentVariable(L"PATH", &path);
    WriteEnvironmentVariable(L"PATH", PathDirName(bash) + L";" + path);
  } else {
    // Left to the system's search for the bare name.
    bash = L"bash.exe";
  }

  // Each word is single-quoted so that the shell takes the script path and
  // every argument literally: no expansion, splitting or command syntax.
  const std::vector<std::wstring>& arguments = GetLauncherArguments();
  // The long name is looked up for the file itself: a launcher started
  // without ".exe" has no file under the name it was started by.
  std::wstring command = QuoteShellWord(
      StripExeSuffix(ToLongWindowsPath(EnsureExeSuffix(arguments[0]))));
  for (size_t i = 1; i < arguments.size(); ++i) {
    command += L' ';
    command += QuoteShellWord(arguments[i]);
  }
  return RunChildProcess(bash, {L"-c", EscapeBashArgument(command)},
                         /*no_window=*/false);
}

}  // namespace launcher
}  // namespace kelvo
