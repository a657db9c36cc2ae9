// Benchmarks of launcher.exe, printed as figures (nothing here passes or
// fails on a time):
//   launch    the cost of starting a program through a launcher copy, against
//             starting it directly and through a batch-file wrapper;
//   manifest  runfiles-manifest loading time and peak memory, against a floor
//             that only reads the file and converts it to UTF-16;
//   size      the size of launcher.exe and the DLLs that it imports.
// Each measured load runs in a child process of its own (this program started
// again with a --child-* argument), so that every peak is its own.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "src/main/cpp/entry/wide_main.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/test_support.h"
#include "tools/make_launcher/launch_data_writer.h"

// After windows.h (through windows_api.h), which it needs.
#include <psapi.h>

namespace kelvo {
namespace bench {
namespace {

using testing::ModulePath;
using testing::TempDir;
using testing::TestBinary;
using testing::ToUtf8;
using testing::WithForwardSlashes;
using trune_util::AutoHandle;

// ---- Small helpers ----

double NowMs() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / frequency;
}

struct Spread {
  double min, p25, median, p75, max;
};

// Nearest-rank quantiles of the samples.
Spread Summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    size_t i = static_cast<size_t>(q * (samples.size() - 1) + 0.5);
    return samples[i];
  };
  return {samples.front(), at(0.25), at(0.5), at(0.75), samples.back()};
}

void PrintSpreadHeader(const char* unit) {
  std::printf("  %-44s %9s %9s %9s %9s %9s  (%s)\n", "", "min", "p25",
              "median", "p75", "max", unit);
}

void PrintSpread(const std::string& label, const Spread& s) {
  std::printf("  %-44s %9.2f %9.2f %9.2f %9.2f %9.2f\n", label.c_str(), s.min,
              s.p25, s.median, s.p75, s.max);
}

void PrintGoal(const std::string& figure, double value, const char* goal,
               bool met) {
  std::printf("  %-44s %9.3f   goal %s: %s\n", figure.c_str(), value, goal,
              met ? "met" : "NOT met");
}

// Reports a failure and gives false, so that callers return and their
// temporary directories go with them.
bool Failed(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "launcher_bench: %s\n", what.c_str());
  std::fflush(stderr);
  return false;
}

// For the child modes, which own no temporary files.
[[noreturn]] void ChildFailed(const std::string& what) {
  Failed(what);
  ExitProcess(2);
}

bool Write(const std::wstring& path, const std::string& bytes) {
  return testing::WriteFileBytes(path, bytes) ||
         Failed("cannot write " + ToUtf8(path));
}

// Sets (or, for an empty value, removes) a variable of this process, which
// the children started afterwards inherit.
void SetVariable(const wchar_t* name, const std::wstring& value) {
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

// ---- Realistic manifest lines ----

// One manifest line of about 100 bytes: a logical path in the workspace and
// the absolute path of an output file, every 16th file name with non-ASCII
// letters (two-byte and three-byte UTF-8).
std::string ManifestLine(uint32_t i) {
  static const char* const kNames[] = {"file_", "module_", "données_",
                                       "データ_"};
  const char* name = kNames[(i % 16 == 15) ? 2 + (i / 16) % 2 : (i / 7) % 2];
  std::string package = "pkg" + std::to_string(i % 997) + "/sub" +
                        std::to_string(i % 13);
  std::string file = name + std::to_string(i) + (i % 3 ? ".py" : ".dat");
  std::string real_dir = package;
  std::replace(real_dir.begin(), real_dir.end(), '/', '\\');
  return "main/src/" + package + "/" + file +
         " C:\\build\\out\\x64-opt\\bin\\src\\" + real_dir + "\\" + file +
         "\n";
}

std::string ManifestText(uint32_t lines) {
  std::string text;
  text.reserve(static_cast<size_t>(lines) * 104);
  for (uint32_t i = 0; i < lines; ++i) text += ManifestLine(i);
  return text;
}

// ---- Child modes: one measured load each ----

struct Memory {
  uint64_t working_set = 0;
  uint64_t peak_working_set = 0;
  uint64_t peak_pagefile = 0;
};

Memory ProcessMemory() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  Memory memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
    memory.working_set = counters.WorkingSetSize;
    memory.peak_working_set = counters.PeakWorkingSetSize;
    memory.peak_pagefile = counters.PeakPagefileUsage;
  }
  return memory;
}

// Prints the result line that the parent reads, then ends at once: freeing a
// million map entries is no part of the figure.
[[noreturn]] void ReportChild(double ms, const Memory& before, size_t entries) {
  Memory after = ProcessMemory();
  std::printf("result ms=%.3f base=%llu peak=%llu peak_pagefile=%llu "
              "entries=%llu\n",
              ms, static_cast<unsigned long long>(before.working_set),
              static_cast<unsigned long long>(after.peak_working_set),
              static_cast<unsigned long long>(after.peak_pagefile),
              static_cast<unsigned long long>(entries));
  std::fflush(stdout);
  ExitProcess(0);
}

[[noreturn]] void ChildLoad(const std::wstring& path) {
  Memory before = ProcessMemory();
  launcher::RunfilesManifest manifest;
  double start = NowMs();
  launcher::LoadManifestFile(&manifest, path);
  double ms = NowMs() - start;
  ReportChild(ms, before, manifest.size());
}

// The floor: the least any loader must do, reading the file whole and
// converting it to UTF-16 in one call.
[[noreturn]] void ChildFloor(const std::wstring& path) {
  Memory before = ProcessMemory();
  double start = NowMs();
  AutoHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE |
                                  FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  LARGE_INTEGER size;
  if (!file.IsValid() || !GetFileSizeEx(file.Get(), &size)) {
    ChildFailed("cannot open " + ToUtf8(path));
  }
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(
        std::min<size_t>(bytes.size() - done, 64u << 20));
    DWORD n = 0;
    if (!ReadFile(file.Get(), &bytes[done], chunk, &n, nullptr) || n == 0) {
      ChildFailed("cannot read " + ToUtf8(path));
    }
    done += n;
  }
  int wide_size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(),
                                      static_cast<int>(bytes.size()), nullptr,
                                      0);
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                      &wide[0], wide_size);
  double ms = NowMs() - start;
  ReportChild(ms, before, std::count(wide.begin(), wide.end(), L'\n'));
}

// ---- Launch overhead ----

// Runs a command line with the standard streams on NUL; gives the time from
// CreateProcessW to the end of the wait, in milliseconds, and the exit code.
bool TimedRun(const std::wstring& command_line, double* ms,
              uint32_t* exit_code) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  AutoHandle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device.Get();
  startup.hStdOutput = null_device.Get();
  startup.hStdError = null_device.Get();
  std::wstring mutable_line = command_line;
  PROCESS_INFORMATION info = {};
  double start = NowMs();
  if (!CreateProcessW(nullptr, &mutable_line[0], nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &info)) {
    return Failed("cannot start " + ToUtf8(command_line) + ", error " +
                  std::to_string(GetLastError()));
  }
  AutoHandle process(info.hProcess), thread(info.hThread);
  WaitForSingleObject(process.Get(), INFINITE);
  *ms = NowMs() - start;
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  *exit_code = code;
  return true;
}

struct LaunchVariant {
  std::string label;
  std::wstring command_line;
  std::wstring record_file;  // empty: the child is not started
  std::vector<double> samples;
};

std::wstring SystemDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  return std::wstring(buffer, n);
}

bool BenchLaunch(int rounds) {
  TempDir dir;
  const std::wstring bin = dir.Sub(L"bin");
  const std::wstring interpreter = dir.Sub(L"tools\\python.exe");
  testing::MakeDirs(bin);
  testing::MakeDirs(dir.Sub(L"tools"));
  testing::MakeDirs(dir.Sub(L"records"));
  if (!testing::CopyFileTo(TestBinary(L"recorder.exe"), interpreter)) {
    return Failed("cannot copy recorder.exe");
  }
  const std::wstring program = bin + L"\\prog";
  if (!Write(program, "print('hello')\n")) return false;

  // The launcher copy and its manifest of 1,000 entries, the interpreter's
  // among them, near the middle.
  std::string error;
  if (!tools::WriteLauncherCopy(
          TestBinary(L"launcher.exe"), program + L".exe",
          tools::EncodeLaunchRecords(
              {"binary_type=Python", "workspace_name=main",
               "symlink_runfiles_enabled=0",
               "python_bin_path=main/tools/python.exe", "use_zip_file=0"}),
          &error)) {
    return Failed(error);
  }
  std::string manifest;
  for (uint32_t i = 0; i < 998; ++i) {
    if (i == 500) {
      manifest += "main/tools/python.exe " + ToUtf8(interpreter) + "\n";
      manifest += "main/prog " + ToUtf8(program) + "\n";
    }
    manifest += ManifestLine(i);
  }
  if (!Write(program + L".exe.runfiles_manifest", manifest)) return false;

  // The usual hand-written alternative: a batch file that sets the same
  // runfiles variables and starts the interpreter.
  if (!Write(bin + L"\\prog.bat",
             "@set RUNFILES_MANIFEST_ONLY=1\r\n"
             "@set RUNFILES_MANIFEST_FILE=%~dpn0.exe.runfiles_manifest\r\n"
             "@\"" + ToUtf8(interpreter) + "\" \"%~dpn0\" %*\r\n"
             "@exit /b %ERRORLEVEL%\r\n")) {
    return false;
  }

  const std::wstring args = L" --flag value";
  std::vector<LaunchVariant> variants = {
      {"(a) recorder.exe started directly",
       testing::Quoted(interpreter) + L" " + testing::Quoted(program) + args,
       dir.Sub(L"records\\direct.txt"), {}},
      {"(b) launcher copy, Python, manifest",
       testing::Quoted(program + L".exe") + args,
       dir.Sub(L"records\\launcher.txt"), {}},
      {"(c) cmd.exe running a .bat wrapper",
       testing::Quoted(SystemDirectory() + L"\\cmd.exe") + L" /d /c " +
           testing::Quoted(bin + L"\\prog.bat") + args,
       dir.Sub(L"records\\batch.txt"), {}},
      {"(d) launcher copy, --print_launcher_command",
       testing::Quoted(program + L".exe") + args +
           L" --print_launcher_command",
       L"", {}},
  };

  // The launcher must find its manifest beside itself, as in a normal run.
  SetVariable(L"RUNFILES_MANIFEST_FILE", L"");
  SetVariable(L"RUNFILES_DIR", L"");
  SetVariable(L"RUNFILES_MANIFEST_ONLY", L"");

  // Interleaved rounds, the order rotated each round, after a warm-up round
  // that fills the file cache.
  const int kWarmUp = 3;
  for (int round = -kWarmUp; round < rounds; ++round) {
    for (size_t k = 0; k < variants.size(); ++k) {
      const size_t shift = static_cast<size_t>(round + kWarmUp);
      LaunchVariant& v = variants[(k + shift) % variants.size()];
      SetVariable(testing::kRecorderOutVar, v.record_file);
      double ms = 0;
      uint32_t code = 0;
      if (!TimedRun(v.command_line, &ms, &code)) return false;
      if (code != 0) {
        return Failed(v.label + ": exit code " + std::to_string(code));
      }
      if (round >= 0) v.samples.push_back(ms);
    }
  }
  SetVariable(testing::kRecorderOutVar, L"");

  // Every timed run must really have reached the child.
  for (const LaunchVariant& v : variants) {
    if (v.record_file.empty()) continue;
    size_t runs = testing::ReadRecordedRuns(v.record_file).size();
    if (runs != static_cast<size_t>(rounds + kWarmUp)) {
      return Failed(v.label + ": the child ran " + std::to_string(runs) +
                    " times, expected " + std::to_string(rounds + kWarmUp));
    }
  }

  std::printf("== Launch overhead: %d interleaved rounds (+%d warm-up), "
              "CreateProcessW to end of wait\n",
              rounds, kWarmUp);
  PrintSpreadHeader("ms");
  std::vector<Spread> spreads;
  for (const LaunchVariant& v : variants) {
    spreads.push_back(Summarize(v.samples));
    PrintSpread(v.label, spreads.back());
  }
  const double a = spreads[0].median, b = spreads[1].median,
               c = spreads[2].median, d = spreads[3].median;
  std::printf("\n");
  PrintGoal("b/a (medians)", b / a, "<= 1.10", b / a <= 1.10);
  PrintGoal("b/c (medians)", b / c, "< 1", b < c);
  std::printf("  %-44s %9.2f ms\n", "b-a: added by the launcher", b - a);
  std::printf("  %-44s %9.2f ms\n", "d-a: launcher alone vs. the child alone",
              d - a);
  std::printf("\n");
  return true;
}

// ---- Manifest loading ----

struct ChildResult {
  double ms = 0;
  uint64_t base = 0;
  uint64_t peak = 0;
  uint64_t entries = 0;
};

uint64_t Field(const std::string& line, const char* key) {
  size_t at = line.find(std::string(" ") + key + "=");
  if (at == std::string::npos) return 0;
  return std::strtoull(line.c_str() + at + std::strlen(key) + 2, nullptr, 10);
}

bool RunChild(const std::wstring& mode, const std::wstring& path,
              ChildResult* result) {
  testing::ProcessOptions options;
  options.timeout_ms = 600000;
  testing::ProcessResult run = testing::RunProcess(
      testing::Quoted(ModulePath()) + L" " + mode + L"=" + path, options);
  size_t at = run.stdout_bytes.find("result ");
  if (!run.started || run.exit_code != 0 || at == std::string::npos) {
    return Failed("child " + ToUtf8(mode) + " failed with exit code " +
                  std::to_string(run.exit_code) + ": " + run.stdout_bytes +
                  run.stderr_bytes);
  }
  std::string line = " " + run.stdout_bytes.substr(at);
  size_t ms_at = line.find(" ms=");
  result->ms = std::strtod(line.c_str() + ms_at + 4, nullptr);
  result->base = Field(line, "base");
  result->peak = Field(line, "peak");
  result->entries = Field(line, "entries");
  return true;
}

struct ManifestCase {
  uint32_t lines;
  std::wstring path;
  uint64_t bytes = 0;
  uint64_t utf16_bytes = 0;
  std::vector<double> load_ms, floor_ms, load_peak_mib, floor_peak_mib,
      base_mib;
};

double Mib(uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

bool BenchManifest(int rounds) {
  TempDir dir;
  std::vector<ManifestCase> cases(2);
  cases[0].lines = 200000;
  cases[1].lines = 1000000;
  for (ManifestCase& c : cases) {
    std::string text = ManifestText(c.lines);
    c.path = dir.Sub(L"manifest_" + std::to_wstring(c.lines));
    if (!Write(c.path, text)) return false;
    c.bytes = text.size();
    c.utf16_bytes = 2ull * static_cast<uint64_t>(MultiByteToWideChar(
                               CP_UTF8, 0, text.data(),
                               static_cast<int>(text.size()), nullptr, 0));
  }

  // One child per measured load; loads and floors interleaved, the order
  // rotated each round, one warm-up round first.
  struct Job {
    ManifestCase* c;
    bool floor;
  };
  std::vector<Job> jobs;
  for (ManifestCase& c : cases) {
    jobs.push_back({&c, false});
    jobs.push_back({&c, true});
  }
  for (int round = -1; round < rounds; ++round) {
    for (size_t k = 0; k < jobs.size(); ++k) {
      const Job& job = jobs[(k + static_cast<size_t>(round + 1)) % jobs.size()];
      ChildResult r;
      if (!RunChild(job.floor ? L"--child-floor" : L"--child-load",
                    WithForwardSlashes(job.c->path), &r)) {
        return false;
      }
      if (r.entries != job.c->lines) {
        return Failed("a child saw " + std::to_string(r.entries) +
                      " entries, expected " + std::to_string(job.c->lines));
      }
      if (round < 0) continue;
      (job.floor ? job.c->floor_ms : job.c->load_ms).push_back(r.ms);
      (job.floor ? job.c->floor_peak_mib : job.c->load_peak_mib)
          .push_back(Mib(r.peak));
      job.c->base_mib.push_back(Mib(r.base));
    }
  }

  std::printf("== Manifest loading: %d interleaved rounds (+1 warm-up), one "
              "child process per load\n",
              rounds);
  for (const ManifestCase& c : cases) {
    std::printf("  %u lines: %.1f MiB UTF-8, %.1f MiB as UTF-16, %.1f bytes a "
                "line\n",
                c.lines, Mib(c.bytes), Mib(c.utf16_bytes),
                static_cast<double>(c.bytes) / c.lines);
  }
  std::printf("\n");
  PrintSpreadHeader("ms");
  for (const ManifestCase& c : cases) {
    std::string n = std::to_string(c.lines);
    PrintSpread("LoadManifestFile, " + n + " lines", Summarize(c.load_ms));
    PrintSpread("floor (read + convert), " + n + " lines",
                Summarize(c.floor_ms));
  }
  std::printf("\n");
  PrintSpreadHeader("MiB peak working set");
  const double base = Summarize(cases[0].base_mib).median;
  std::vector<Spread> peaks;
  for (const ManifestCase& c : cases) {
    std::string n = std::to_string(c.lines);
    peaks.push_back(Summarize(c.load_peak_mib));
    PrintSpread("LoadManifestFile, " + n + " lines", peaks.back());
    PrintSpread("floor (read + convert), " + n + " lines",
                Summarize(c.floor_peak_mib));
  }
  std::printf("  %-44s %9.2f MiB (median; included in the peaks above)\n",
              "working set of a child before loading", base);
  std::printf("\n");
  for (size_t i = 0; i < cases.size(); ++i) {
    const ManifestCase& c = cases[i];
    std::string n = std::to_string(c.lines);
    double ratio = Summarize(c.load_ms).median / Summarize(c.floor_ms).median;
    PrintGoal("load/floor time, " + n + " lines", ratio, "<= 2.0",
              ratio <= 2.0);
    double memory = peaks[i].median * 1048576.0 / c.utf16_bytes;
    PrintGoal("peak/UTF-16 size, " + n + " lines", memory, "<= 2.5",
              memory <= 2.5);
    double above_base =
        (peaks[i].median - base) * 1048576.0 / c.utf16_bytes;
    std::printf("  %-44s %9.3f\n",
                ("(peak - base)/UTF-16 size, " + n + " lines").c_str(),
                above_base);
  }
  double scale =
      Summarize(cases[1].load_ms).median / Summarize(cases[0].load_ms).median;
  PrintGoal("load time 1,000,000 / 200,000 lines", scale, "<= 5.5",
            scale <= 5.5);
  std::printf("\n");
  return true;
}

// ---- Binary size and imports ----

bool IsSystemDll(std::string name) {
  for (char& ch : name) {
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  static const char* const kSystem[] = {
      "kernel32.dll", "kernelbase.dll", "ntdll.dll",   "user32.dll",
      "advapi32.dll", "shell32.dll",    "ole32.dll",   "oleaut32.dll",
      "shlwapi.dll",  "msvcrt.dll",     "ucrtbase.dll"};
  for (const char* s : kSystem) {
    if (name == s) return true;
  }
  return name.compare(0, 11, "api-ms-win-") == 0;
}

// Reads a little-endian integer of the image; 0 past its end.
template <typename T>
T Read(const std::string& image, uint64_t offset) {
  T value = 0;
  if (offset + sizeof(T) <= image.size()) {
    std::memcpy(&value, image.data() + offset, sizeof(T));
  }
  return value;
}

struct Section {
  std::string name;
  uint32_t virtual_address, virtual_size, raw_offset, raw_size;
};

struct PeImage {
  std::vector<Section> sections;
  uint32_t import_rva = 0;
  bool pe32_plus = false;
};

bool ParsePe(const std::string& image, PeImage* pe) {
  if (Read<uint16_t>(image, 0) != IMAGE_DOS_SIGNATURE) return false;
  uint32_t nt = Read<uint32_t>(image, 0x3c);
  if (Read<uint32_t>(image, nt) != IMAGE_NT_SIGNATURE) return false;
  uint64_t file_header = nt + 4;
  uint16_t section_count = Read<uint16_t>(image, file_header + 2);
  uint16_t optional_size = Read<uint16_t>(image, file_header + 16);
  uint64_t optional = file_header + 20;
  uint16_t magic = Read<uint16_t>(image, optional);
  pe->pe32_plus = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  // The data directories follow the fixed part of the optional header.
  uint64_t directories = optional + (pe->pe32_plus ? 112 : 96);
  pe->import_rva = Read<uint32_t>(
      image, directories + 8 * IMAGE_DIRECTORY_ENTRY_IMPORT);
  uint64_t table = optional + optional_size;
  for (uint16_t i = 0; i < section_count; ++i) {
    uint64_t s = table + 40ull * i;
    Section section;
    char name[9] = {};
    if (s + 8 <= image.size()) std::memcpy(name, image.data() + s, 8);
    section.name = name;
    section.virtual_size = Read<uint32_t>(image, s + 8);
    section.virtual_address = Read<uint32_t>(image, s + 12);
    section.raw_size = Read<uint32_t>(image, s + 16);
    section.raw_offset = Read<uint32_t>(image, s + 20);
    pe->sections.push_back(section);
  }
  return true;
}

uint64_t RvaToOffset(const PeImage& pe, uint32_t rva) {
  for (const Section& s : pe.sections) {
    if (rva >= s.virtual_address &&
        rva < s.virtual_address + std::max(s.virtual_size, s.raw_size)) {
      return static_cast<uint64_t>(s.raw_offset) + (rva - s.virtual_address);
    }
  }
  return UINT64_MAX;
}

std::string StringAt(const std::string& image, uint64_t offset) {
  if (offset >= image.size()) return std::string();
  return std::string(image.c_str() + offset,
                     strnlen(image.c_str() + offset, image.size() - offset));
}

struct Import {
  std::string dll;
  size_t functions = 0;
};

std::vector<Import> Imports(const std::string& image, const PeImage& pe) {
  std::vector<Import> imports;
  if (pe.import_rva == 0) return imports;
  uint64_t descriptor = RvaToOffset(pe, pe.import_rva);
  const size_t thunk_size = pe.pe32_plus ? 8 : 4;
  // An all-zero descriptor (no name) ends the table.
  for (; descriptor < image.size(); descriptor += 20) {
    uint32_t lookup = Read<uint32_t>(image, descriptor);
    uint32_t name = Read<uint32_t>(image, descriptor + 12);
    uint32_t address_table = Read<uint32_t>(image, descriptor + 16);
    if (name == 0) break;
    Import import;
    import.dll = StringAt(image, RvaToOffset(pe, name));
    uint64_t thunk = RvaToOffset(pe, lookup != 0 ? lookup : address_table);
    while (thunk < image.size() &&
           (pe.pe32_plus ? Read<uint64_t>(image, thunk)
                         : Read<uint32_t>(image, thunk)) != 0) {
      ++import.functions;
      thunk += thunk_size;
    }
    imports.push_back(import);
  }
  return imports;
}

bool BenchSize() {
  const std::wstring path = TestBinary(L"launcher.exe");
  std::string image;
  if (!testing::ReadFileBytes(path, &image)) {
    return Failed("cannot read " + ToUtf8(path));
  }
  PeImage pe;
  if (!ParsePe(image, &pe)) return Failed(ToUtf8(path) + " is no PE image");

  const double kib = static_cast<double>(image.size()) / 1024.0;
  std::printf("== Binary size: %s\n", ToUtf8(path).c_str());
  std::printf("  %-44s %9zu bytes = %.1f KiB\n", "launcher.exe", image.size(),
              kib);
  PrintGoal("KiB against the budget", kib, "<= 256 KiB", kib <= 256.0);
  PrintGoal("KiB against the stretch budget", kib, "<= 160 KiB",
            kib <= 160.0);
  std::printf("  sections (bytes in the file):");
  for (const Section& s : pe.sections) {
    std::printf(" %s %u", s.name.c_str(), s.raw_size);
  }
  std::printf("\n");
  bool only_system = true;
  std::printf("  imports:\n");
  for (const Import& import : Imports(image, pe)) {
    bool system = IsSystemDll(import.dll);
    only_system = only_system && system;
    std::printf("    %-24s %4zu functions  %s\n", import.dll.c_str(),
                import.functions, system ? "system DLL" : "NOT A SYSTEM DLL");
  }
  std::printf("  %-44s %s\n", "statically linked (system DLLs only):",
              only_system ? "yes" : "NO");
  std::printf("\n");
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: launcher_bench [--only=launch|manifest|size] "
               "[--runs=N] [--manifest-runs=N]\n");
  return 2;
}

}  // namespace
}  // namespace bench
}  // namespace kelvo

int WideMain(int argc, wchar_t* argv[]) {
  using namespace kelvo::bench;
  std::wstring only;
  long runs = 30, manifest_runs = 30;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    auto value = [&](const wchar_t* prefix) -> const wchar_t* {
      size_t n = std::wcslen(prefix);
      return arg.compare(0, n, prefix) == 0 ? arg.c_str() + n : nullptr;
    };
    if (const wchar_t* v = value(L"--child-load=")) ChildLoad(v);
    if (const wchar_t* v = value(L"--child-floor=")) ChildFloor(v);
    if (const wchar_t* v = value(L"--only=")) {
      only = v;
    } else if (const wchar_t* v = value(L"--runs=")) {
      runs = std::max(1L, std::wcstol(v, nullptr, 10));
    } else if (const wchar_t* v = value(L"--manifest-runs=")) {
      manifest_runs = std::max(1L, std::wcstol(v, nullptr, 10));
    } else {
      return Usage();
    }
  }
  auto wanted = [&](const wchar_t* section) {
    return only.empty() || only == section;
  };
  bool ok = true;
  if (ok && wanted(L"size")) ok = BenchSize();
  if (ok && wanted(L"launch")) ok = BenchLaunch(static_cast<int>(runs));
  if (ok && wanted(L"manifest")) {
    ok = BenchManifest(static_cast<int>(manifest_runs));
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}
