// The Bash launcher: runs the interpreter with "-c" and one command string
// made of the script beside the launcher and the caller's arguments.
#include "launcher/bash_launcher.h"

#include <string>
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
  bool is_file = false;
  const std::wstring bash = FindInterpreter("bash_bin_path", L"bash", &is_file);
  if (is_file) {
    // The interpreter's own tools are found beside it.
    std::wstring path;
    ReadEnvironmentVariable(L"PATH", &path);
    WriteEnvironmentVariable(L"PATH", PathDirName(bash) + L";" + path);
  }

  // Each word is single-quoted so that the shell takes the script path and
  // every argument literally: no expansion, splitting or command syntax.
  const std::vector<std::wstring>& arguments = GetLauncherArguments();
  std::wstring command = QuoteShellWord(GetProgramPath());
  for (size_t i = 1; i < arguments.size(); ++i) {
    command += L' ';
    command += QuoteShellWord(arguments[i]);
  }
  return RunChildProcess(bash, {L"-c", EscapeBashArgument(command)});
}

}  // namespace launcher
}  // namespace kelvo
