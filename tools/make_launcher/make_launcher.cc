// make_launcher: writes a launcher copy with launch data, or shows the launch
// data of one.
//   make_launcher LAUNCHER_EXE OUTPUT key=value...
//   make_launcher --show COPY
// The output may not be the launcher file itself.
// Exit codes: 0 done, 1 a file could not be read or written, 2 bad usage.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/make_launcher/launch_data_writer.h"

#ifdef _WIN32
#include "src/main/cpp/entry/wide_main.h"
#endif

namespace {

constexpr int kIoFailure = 1;
constexpr int kBadUsage = 2;

#ifdef _WIN32
typedef wchar_t ArgChar;
#else
typedef char ArgChar;
#endif

int Usage(const std::string& problem) {
  std::cerr << "make_launcher: " << problem << "\n"
            << "usage: make_launcher LAUNCHER_EXE OUTPUT key=value...\n"
            << "       make_launcher --show COPY\n";
  return kBadUsage;
}

int Fail(const std::string& message) {
  std::cerr << "make_launcher: " << message << "\n";
  return kIoFailure;
}

// The argument as UTF-8, the encoding of launch-data values.
bool ToUtf8(const ArgChar* argument, std::string* utf8) {
  try {
    *utf8 = std::filesystem::path(argument).u8string();
    return true;
  } catch (...) {
    return false;
  }
}

bool IsShowFlag(const ArgChar* argument) {
  const char flag[] = "--show";
  for (size_t i = 0;; ++i) {
    if (argument[i] != static_cast<ArgChar>(flag[i])) return false;
    if (flag[i] == '\0') return true;
  }
}

int Show(const std::filesystem::path& copy) {
  std::vector<std::string> records;
  std::string error;
  if (!kelvo::tools::ReadLauncherRecords(copy, &records, &error)) {
    return Fail(error);
  }
  for (const std::string& record : records) std::cout << record << "\n";
  std::cout.flush();
  return std::cout ? 0 : kIoFailure;
}

int Write(const std::filesystem::path& launcher,
          const std::filesystem::path& output, int count,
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
  if (!kelvo::tools::CheckLaunchRecords(records, &error)) return Usage(error);
  // A write that fails removes its half-written output, which must then not
  // be the only launcher image there is.
  std::error_code not_comparable;
  if (std::filesystem::equivalent(launcher, output, not_comparable)) {
    return Usage("the output is the launcher itself");
  }
  if (!kelvo::tools::WriteLauncherCopy(
          launcher, output, kelvo::tools::EncodeLaunchRecords(records),
          &error)) {
    return Fail(error);
  }
  return 0;
}

int Run(int argc, ArgChar* argv[]) {
  if (argc >= 2 && IsShowFlag(argv[1])) {
    if (argc != 3) return Usage("--show takes exactly one file");
    return Show(argv[2]);
  }
  if (argc < 4) return Usage("expected a launcher, an output and records");
  return Write(argv[1], argv[2], argc - 3, argv + 3);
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
