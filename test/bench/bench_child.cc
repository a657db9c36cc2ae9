// The smallest child that the benchmark starts. By its arguments:
//   (none, or anything else)  exits at once: what starting a process costs;
//   --read=PATH               reads PATH whole into one buffer with ReadFile,
//                             converting nothing, and exits with 0 once all
//                             of it is in (1 otherwise): the least that any
//                             manifest reader must do.
// With KELVO_BENCH_PARENT_MEMORY set in its environment it first writes its
// parent's peak working set to standard output, as "parent_peak=BYTES". It
// is then the interpreter of a launcher copy, which waits for it, and Wine
// gives the figures of a process only while that process runs.
#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "src/main/cpp/entry/wide_main.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"

// After windows.h (through windows_api.h), which they need.
#include <psapi.h>
#include <tlhelp32.h>

namespace {

using trune_util::AutoHandle;

DWORD ParentProcessId() {
  AutoHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.IsValid()) return 0;
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
       more = Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return 0;
}

void ReportParentPeak() {
  uint64_t peak = 0;
  AutoHandle parent(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION |
                                    PROCESS_VM_READ,
                                FALSE, ParentProcessId()));
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (parent.IsValid() &&
      GetProcessMemoryInfo(parent.Get(), &counters, sizeof(counters))) {
    peak = counters.PeakWorkingSetSize;
  }
  std::printf("parent_peak=%llu\n", static_cast<unsigned long long>(peak));
  std::fflush(stdout);
}

int ReadWhole(const wchar_t* path) {
  AutoHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file.IsValid() || !GetFileSizeEx(file.Get(), &size)) return 1;
  const size_t total = static_cast<size_t>(size.QuadPart);
  struct Buffer {
    char* bytes;
    ~Buffer() { VirtualFree(bytes, 0, MEM_RELEASE); }
  } buffer{static_cast<char*>(VirtualAlloc(
      nullptr, total + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))};
  if (buffer.bytes == nullptr) return 1;
  size_t done = 0;
  while (done < total) {
    const DWORD chunk =
        static_cast<DWORD>(total - done < (64u << 20) ? total - done
                                                      : (64u << 20));
    DWORD n = 0;
    if (!ReadFile(file.Get(), buffer.bytes + done, chunk, &n, nullptr) ||
        n == 0) {
      return 1;
    }
    done += n;
  }
  return 0;
}

}  // namespace

int WideMain(int argc, wchar_t* argv[]) {
  if (GetEnvironmentVariableW(L"KELVO_BENCH_PARENT_MEMORY", nullptr, 0) > 0) {
    ReportParentPeak();
  }
  static const wchar_t kRead[] = L"--read=";
  const size_t read_length = sizeof(kRead) / sizeof(kRead[0]) - 1;
  if (argc == 2 && std::wcsncmp(argv[1], kRead, read_length) == 0) {
    return ReadWhole(argv[1] + read_length);
  }
  return 0;
}
