// make_launcher: writes a launcher copy with launch data, or shows the launch
// data of one.
//   make_launcher [--replace] LAUNCHER_EXE OUTPUT_EXE key=value...
//   make_launcher --show COPY_EXE
//   make_launcher --help
//   make_launcher --version
// Exit codes: 0 done; 1 a file could not be read or written, or --show found
// no valid launch data or data that the launcher would refuse; 2 bad usage:
// arguments, records, or a LAUNCHER_EXE that is not a bare launcher. Nothing
// is written unless every check passes.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "launcher/launch_data_format.h"
#include "src/main/cpp/util/strings.h"
#include "tools/make_launcher/file_io.h"
#include "tools/make_launcher/launch_data_check.h"
#include "tools/make_launcher/launch_data_writer.h"
#include "tools/make_launcher/version_resource.h"

#ifdef _WIN32
#include "src/main/cpp/entry/wide_main.h"
#endif

namespace {

using kelvo::tools::DescribePath;

constexpr int kIoFailure = 1;
constexpr int kBadUsage = 2;

#ifdef _WIN32
typedef wchar_t ArgChar;
#else
typedef char ArgChar;
#endif

const char kUsage[] =
    "usage: make_launcher [--replace] LAUNCHER_EXE OUTPUT_EXE key=value...\n"
    "       make_launcher --show COPY_EXE\n"
    "       make_launcher --help\n"
    "       make_launcher --version\n";

int Usage(const std::string& problem) {
  std::cerr << "make_launcher: " << problem << "\n" << kUsage;
  return kBadUsage;
}

int Fail(const std::string& message) {
  std::cerr << "make_launcher: " << message << "\n";
  return kIoFailure;
}

// The kinds of a key flag set, for the help: "every kind" or "Python, Java".
std::string KindsText(unsigned kinds) {
  if (kinds == kelvo::launcher::kEveryKind) return "every kind";
  std::string text;
  for (const kelvo::launcher::LauncherKind& kind :
       kelvo::launcher::kLauncherKinds) {
    if ((kinds & kind.flag) == 0) continue;
    if (!text.empty()) text += ", ";
    text += kind.value;
  }
  return text;
}

int Help() {
  std::cout
      << kUsage
      << "\n"
         "Writes OUTPUT_EXE, a copy of LAUNCHER_EXE (the bare launcher.exe,\n"
         "or launcher_gui.exe for a program with a window of its own) with\n"
         "the launch data appended: the records, each followed by a NUL,\n"
         "then their length as 8 bytes, little-endian. The records are\n"
         "checked first, and nothing is written when one is refused. An\n"
         "existing OUTPUT_EXE is replaced; a failed run leaves it as it was.\n"
         "With --replace, LAUNCHER_EXE may be a launcher copy, whose launch\n"
         "data is then left out. --show prints the version of the launcher a\n"
         "copy was made from, then the copy's records, one a line. --version\n"
         "prints the tool's version, which is that of its launcher.exe.\n"
         "\n"
         "Keys (read by which launcher kinds; required or optional):\n";
  for (size_t i = 0; i < kelvo::launcher::kLaunchDataKeyCount; ++i) {
    const kelvo::launcher::LaunchDataKey& key =
        kelvo::launcher::kLaunchDataKeys[i];
    std::cout << "  " << key.name << " (" << KindsText(key.read_by) << "; "
              << (key.required_by != 0 ? "required" : "optional") << ")";
    if (key.values != nullptr) std::cout << ": " << key.values;
    std::cout << "\n      " << key.meaning << "\n      e.g. " << key.name << "="
              << key.example << "\n";
  }
  std::cout << "\n"
               "Exit codes: 0 done; 1 a file could not be read or written, or "
               "--show found\n"
               "no valid launch data, or data that the launcher would refuse; "
               "2 bad usage:\n"
               "arguments, records, or a LAUNCHER_EXE that is not a bare "
               "launcher.\n";
  std::cout.flush();
  return std::cout ? 0 : kIoFailure;
}

// The argument as UTF-8, the encoding of launch-data values. A POSIX
// argument is taken as UTF-8 already and must be well formed: the launcher
// would read other bytes as U+FFFD.
bool ToUtf8(const ArgChar* argument, std::string* utf8) {
  try {
    *utf8 = std::filesystem::path(argument).u8string();
  } catch (...) {
    return false;
  }
  return trune_util::IsWellFormedUtf8(*utf8);
}

bool IsFlag(const ArgChar* argument, const char* flag) {
  for (size_t i = 0;; ++i) {
    if (argument[i] != static_cast<ArgChar>(flag[i])) return false;
    if (flag[i] == '\0') return true;
  }
}

// The tool's version, which is that of the launcher.exe built with it.
int Version() {
  std::cout << "make_launcher (" KELVO_PRODUCT_NAME ") " KELVO_VERSION "\n";
  std::cout.flush();
  return std::cout ? 0 : kIoFailure;
}

int Show(const std::filesystem::path& copy) {
  std::vector<std::string> records;
  std::string version;
  std::string error;
  if (!kelvo::tools::ReadLauncherRecords(copy, &records, &version, &error)) {
    return Fail(error);
  }
  // A line without "=", which no record can be taken for; launchers made
  // before the version resource have none.
  std::cout << "# launcher version "
            << (version.empty() ? "unknown" : kelvo::tools::EchoedText(version))
            << "\n";
  // Escaped as the launcher echoes input: a line feed in a value cannot
  // pass for another record, nor a control sequence reach the terminal.
  for (const std::string& record : records) {
    std::cout << kelvo::tools::EchoedText(record) << "\n";
  }
  std::cout.flush();
  if (!std::cout) return kIoFailure;
  if (!kelvo::tools::CheckLaunchDataKeys(
          records, &error, kelvo::tools::RecordCheck::kAsTheLauncherReads)) {
    return Fail(DescribePath(copy) +
                ": the launcher would refuse this launch data: " + error);
  }
  return 0;
}

int Write(const std::filesystem::path& launcher,
          const std::filesystem::path& output, bool replace, int count,
          ArgChar* arguments[]) {
  std::vector<std::string> records;
  for (int i = 0; i < count; ++i) {
    std::string record;
    if (!ToUtf8(arguments[i], &record)) {
      return Usage("record " + std::to_string(i + 1) +
                   " is not valid Unicode text");
    }
    records.push_back(record);
  }
  std::string error;
  if (!kelvo::tools::CheckLaunchRecords(records, &error) ||
      !kelvo::tools::CheckLaunchDataKeys(records, &error)) {
    return Usage(error);
  }
  std::string image;
  if (!kelvo::tools::ReadWholeFile(launcher, &image, &error)) {
    return Fail(error);
  }
  const kelvo::tools::LauncherImage inspected =
      kelvo::tools::InspectLauncherImage(image);
  if (!inspected.is_executable) {
    return Usage(DescribePath(launcher) +
                 " is not a Windows executable (no MZ and PE headers)");
  }
  if (inspected.carries_launch_data && !replace) {
    return Usage(DescribePath(launcher) +
                 " is a launcher copy: it carries launch data already. "
                 "Give the bare launcher.exe, or --replace to replace "
                 "its launch data");
  }
  // A copy may be replaced in place (its bytes are read, and the new copy
  // goes through a temporary file); the bare launcher turned into a copy of
  // itself is a mistake, never a wish.
  std::error_code not_comparable;
  if (!inspected.carries_launch_data &&
      std::filesystem::equivalent(launcher, output, not_comparable)) {
    return Usage("the output is the launcher itself");
  }
  image = kelvo::tools::BareLauncher(std::move(image), inspected);
  if (!kelvo::tools::WriteLauncherCopyOf(
          std::move(image), output, kelvo::tools::EncodeLaunchRecords(records),
          &error)) {
    return Fail(error);
  }
  return 0;
}

int Run(int argc, ArgChar* argv[]) {
  if (argc >= 2 && (IsFlag(argv[1], "--help") || IsFlag(argv[1], "-h"))) {
    if (argc != 2) return Usage("--help takes no arguments");
    return Help();
  }
  if (argc >= 2 && IsFlag(argv[1], "--version")) {
    if (argc != 2) return Usage("--version takes no arguments");
    return Version();
  }
  if (argc >= 2 && IsFlag(argv[1], "--show")) {
    if (argc != 3) return Usage("--show takes exactly one file");
    return Show(argv[2]);
  }
  const bool replace = argc >= 2 && IsFlag(argv[1], "--replace");
  const int first = replace ? 2 : 1;
  if (argc - first < 3) {
    return Usage("expected a launcher, an output and records");
  }
  return Write(argv[first], argv[first + 1], replace, argc - first - 2,
               argv + first + 2);
}

}  // namespace

#ifdef _WIN32
int WideMain(int argc, wchar_t* argv[]) {
#else
int main(int argc, char* argv[]) {
#endif
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Fail(e.what());
  } catch (...) {
    return Fail("unexpected failure");
  }
}
