// Test support: temporary directories, files, child processes and records.
#include "test/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <thread>

#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/recorder_format.h"
#include "test/support/wine_start.h"
#include "tools/make_launcher/launch_data_writer.h"

namespace kelvo {
namespace testing {

using trune_util::AutoHandle;

namespace {

// Starts child processes for tests, captures what they write and parses the files they leave
// behind. RunProcess joins most of the parts: EnvironmentBlock builds the child's variables,
// StartProcess starts it, and ReadAll drains its pipes; RunThisTestAsChild is a call of RunProcess
// on this same binary. The file helpers pass their paths through Prefixed, which lifts the
// MAX_PATH limit but also turns off Windows' path clean-up, so paths must be absolute and use
// backslashes. ReadRecordedRuns and ReadRecorderStatus load a whole file with ReadFileBytes and
// then walk it line by line.
std::wstring Prefixed(const std::wstring& path) {
  // Two leading backslashes mean a path that is already prefixed or a network path, and both stay
  // as they are; "C:\a" becomes "\\?\C:\a".
  if (path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\') return path;
  return L"\\\\?\\" + path;
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
  return text;
}

// The text that the test command (scripts/test.sh) looks for.
void PrintWineStartNote() {
  std::fprintf(stderr,
               "note: Wine failed a process start with its internal error "
               "(start error 1359)\n");
}

void ReadAll(HANDLE pipe, std::string* out) {
  char buffer[4096];
  DWORD n = 0;
  // A pipe ends with a failed read once its last write handle is closed, a file with a successful
  // read of 0 bytes. Testing both lets one loop serve both.
  while (ReadFile(pipe, buffer, sizeof(buffer), &n, nullptr) && n > 0) {
    out->append(buffer, n);
  }
}

}  // namespace

std::wstring ModulePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, &buffer[0],
                                 static_cast<DWORD>(buffer.size()));
    // A truncated path makes the call return the full buffer size, so only a smaller count proves
    // that the path fitted. Otherwise the buffer doubles, from 260 to 520 and so on.
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring TestBinDir() {
  std::wstring path = ModulePath();
  return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring TestBinary(const std::wstring& name) {
  return TestBinDir() + L"\\" + name;
}

std::string WineVersion() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return std::string();
  using VersionFunction = const char* (*)();
  // Windows has no such export, so the pointer is null there and the result is the empty string
  // that RunsUnderWine tests for.
  const auto version = reinterpret_cast<VersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
  const char* text = version != nullptr ? version() : nullptr;
  return text != nullptr ? text : "";
}

bool RunsUnderWine() { return !WineVersion().empty(); }

uint32_t TimeLimitMs(uint32_t ms) {
  // The factor is read once, at the first call; changing the variable later in the same process
  // has no effect.
  static const uint32_t factor = [] {
    wchar_t text[16] = {};
    const DWORD length =
        GetEnvironmentVariableW(L"KELVO_TEST_TIME_FACTOR", text, 16);
    // A length of 0 means unset or empty, and 16 or more means the text did not fit. Those, text
    // that is no number, and values above 100 all give factor 1.
    const unsigned long value =
        length > 0 && length < 16 ? std::wcstoul(text, nullptr, 10) : 0;
    return value > 0 && value <= 100 ? static_cast<uint32_t>(value) : 1u;
  }();
  // UINT32_MAX is INFINITE to the wait functions, so the product is capped one below it and a wait
  // stays finite. With factor 10, 60000 becomes 600000, while 429496729 or more gives the cap.
  return ms >= UINT32_MAX / factor ? UINT32_MAX - 1 : ms * factor;
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  // The first call only measures and the second fills the string. A length of 0 is an error to
  // this function, which is why empty text returns earlier.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                              static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      &out[0], n);
  return out;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

std::wstring WithForwardSlashes(std::wstring text) {
  std::replace(text.begin(), text.end(), L'\\', L'/');
  return text;
}

TempDir::TempDir() {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  std::wstring base(temp, n);
  // The system's path ends in a backslash. It must go because a doubled separator is not collapsed
  // in a path that Prefixed has extended.
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) {
    base.pop_back();
  }
  // The process id separates test programs that run in parallel; the counter separates directories
  // made in the same clock tick.
  static unsigned counter = 0;
  for (;;) {
    std::wstring candidate = base + L"\\kelvo-test-" +
                             std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(GetTickCount()) + L"-" +
                             std::to_wstring(++counter);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    // Only a name clash is worth another round, as the counter then gives a new name. Any other
    // error would repeat forever, so it is reported as a test failure.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot create a temporary directory, error "
                    << GetLastError();
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() { RemoveTree(path_); }

std::wstring TempDir::Sub(const std::wstring& relative) const {
  return path_ + L"\\" + relative;
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::wstring& directory) {
  // Called with no buffer, the function returns the length needed, including the final null.
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::vector<wchar_t> buffer(size + 1, L'\0');
  GetCurrentDirectoryW(size + 1, buffer.data());
  saved_ = buffer.data();
  changed_ = SetCurrentDirectoryW(directory.c_str()) != 0;
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  if (changed_) SetCurrentDirectoryW(saved_.c_str());
}

void RemoveTree(const std::wstring& path) {
  std::wstring full = Prefixed(path);
  DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // DeleteFileW refuses a read-only file, so the attributes are cleared first.
    SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(full.c_str());
    return;
  }
  // A junction or directory link is not entered, so its target keeps its contents;
  // RemoveDirectoryW below then removes just the link.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW data;
    // The search handle closes at the end of this block, before RemoveDirectoryW runs; left open,
    // it would keep the directory in use.
    trune_util::AutoFindHandle find(
        FindFirstFileW((full + L"\\*").c_str(), &data));
    if (find.IsValid()) {
      do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        RemoveTree(path + L"\\" + name);
      } while (FindNextFileW(find.Get(), &data));
    }
  }
  RemoveDirectoryW(full.c_str());
}

void MakeDirs(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  // The bound of 2 stops the recursion at the drive root. "C:\a\b" has its last slash at 4 and
  // recurses to "C:\a", whose slash is at 2, so that level creates at once.
  if (slash != std::wstring::npos && slash > 2) MakeDirs(path.substr(0, slash));
  // The result is ignored because a parent that already exists makes the call fail as well.
  CreateDirectoryW(Prefixed(path).c_str(), nullptr);
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  AutoHandle file(CreateFileW(Prefixed(path).c_str(), GENERIC_WRITE, 0,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  if (!file.IsValid()) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit count, so the data goes out in pieces of at most 1 MiB; 2.5 MiB
    // takes three writes when each is completed in full.
    DWORD chunk = static_cast<DWORD>(
        std::min<size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file.Get(), bytes.data() + done, chunk, &written,
                   nullptr)) {
      return false;
    }
    done += written;
  }
  return true;
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
  // FILE_SHARE_DELETE too: a file just renamed into place is still held for
  // deletion by the renaming process for a moment, and without it the open
  // fails with a sharing violation then.
  AutoHandle file(CreateFileW(
      Prefixed(path).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  bytes->clear();
  ReadAll(file.Get(), bytes);
  return true;
}

bool CopyFileTo(const std::wstring& from, const std::wstring& to) {
  return CopyFileW(Prefixed(from).c_str(), Prefixed(to).c_str(), FALSE) != 0;
}

bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(Prefixed(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> ListDir(const std::wstring& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  trune_util::AutoFindHandle find(
      FindFirstFileW((Prefixed(dir) + L"\\*").c_str(), &data));
  if (!find.IsValid()) return names;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find.Get(), &data));
  // The order in which Windows lists names depends on the file system. Sorting goes by character
  // code, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring EnvironmentBlock(
    const std::map<std::wstring, std::wstring>& set_env,
    const std::vector<std::wstring>& unset_env) {
  std::map<std::wstring, std::wstring> vars;  // upper-cased name -> "N=V"
  wchar_t* strings = GetEnvironmentStringsW();
  // The block is a run of null-terminated strings closed by an empty one; each step skips a string
  // and its null.
  for (const wchar_t* p = strings; *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring entry(p);
    const size_t equal = entry.find(L'=', 1);  // "=C:=..." begins with "="
    if (equal != std::wstring::npos) {
      vars[Upper(entry.substr(0, equal))] = entry;
    }
  }
  FreeEnvironmentStringsW(strings);
  // Removal comes before setting, so a name in both lists ends up set.
  for (const std::wstring& name : unset_env) vars.erase(Upper(name));
  for (const auto& kv : set_env) {
    // The upper-cased key makes "Path" replace an inherited "PATH" instead of adding a second
    // entry, while the child sees the caller's spelling.
    vars[Upper(kv.first)] = kv.first + L"=" + kv.second;
  }
  std::wstring block;
  for (const auto& kv : vars) {
    block += kv.second;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

bool StartProcess(const wchar_t* application, wchar_t* command_line,
                  bool inherit_handles, unsigned long creation_flags,
                  void* environment, const wchar_t* current_dir,
                  void* startup_info, void* process_info) {
  if (CreateProcessTriedAgain(
          application, command_line, inherit_handles, creation_flags,
          environment, current_dir, static_cast<STARTUPINFOW*>(startup_info),
          static_cast<PROCESS_INFORMATION*>(process_info))) {
    return true;
  }
  if (GetLastError() == ERROR_INTERNAL_ERROR) {
    PrintWineStartNote();
    SetLastError(ERROR_INTERNAL_ERROR);
  }
  return false;
}

void NoteWineStartFailure(uint32_t exit_code, const std::string& stderr_bytes) {
  if (exit_code == ERROR_INTERNAL_ERROR ||
      stderr_bytes.find("(error: 1359)") != std::string::npos) {
    PrintWineStartNote();
  }
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

ProcessResult RunProcess(const std::wstring& command_line,
                         const ProcessOptions& options) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  AutoHandle out_read, out_write, err_read, err_write, in_read, in_write;
  if (!CreatePipe(out_read.Receive(), out_write.Receive(), &inherit, 0) ||
      !CreatePipe(err_read.Receive(), err_write.Receive(), &inherit, 0) ||
      !CreatePipe(in_read.Receive(), in_write.Receive(), &inherit, 0)) {
    result.start_error = GetLastError();
    return result;
  }
  SetHandleInformation(out_read.Get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.Get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(in_write.Get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read.Get();
  startup.hStdOutput = out_write.Get();
  startup.hStdError = err_write.Get();

  std::wstring record_file, tag;
  std::wstring environment = EnvironmentBlock(
      WithRecorderTag(options.set_env, &record_file, &tag), options.unset_env);
  std::wstring mutable_command = command_line;
  PROCESS_INFORMATION info = {};
  bool ok = StartProcess(
      nullptr, &mutable_command[0], true, CREATE_UNICODE_ENVIRONMENT,
      &environment[0],
      options.current_dir.empty() ? nullptr : options.current_dir.c_str(),
      &startup, &info);
  if (!ok) {
    result.start_error = GetLastError();
    return result;
  }
  result.started = true;
  AutoHandle process(info.hProcess), thread(info.hThread);
  // The child holds its own copies now; ours must go so that the reads end.
  out_write.Reset(INVALID_HANDLE_VALUE);
  err_write.Reset(INVALID_HANDLE_VALUE);
  in_read.Reset(INVALID_HANDLE_VALUE);

  std::thread input_writer([&]() {
    DWORD written = 0;
    if (!options.stdin_bytes.empty()) {
      WriteFile(in_write.Get(), options.stdin_bytes.data(),
                static_cast<DWORD>(options.stdin_bytes.size()), &written,
                nullptr);
    }
    in_write.Reset(INVALID_HANDLE_VALUE);
  });
  std::thread error_reader([&]() { ReadAll(err_read.Get(), &result.stderr_bytes); });
  ReadAll(out_read.Get(), &result.stdout_bytes);
  error_reader.join();
  input_writer.join();

  if (WaitForSingleObject(process.Get(), TimeLimitMs(options.timeout_ms)) !=
      WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process.Get(), 0xDEAD);
    WaitForSingleObject(process.Get(), INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  result.exit_code = code;
  NoteWineStartFailure(result.exit_code, result.stderr_bytes);
  if (!record_file.empty() && !result.timed_out) {
    ExpectRecordedRunsEnded(record_file, tag);
  }
  return result;
}

std::vector<RecordedRun> ReadRecordedRuns(const std::wstring& path) {
  std::vector<RecordedRun> runs;
  std::string bytes;
  if (!ReadFileBytes(path, &bytes)) return runs;
  size_t pos = 0;
  RecordedRun* run = nullptr;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    pos = end + 1;
    if (line == "run") {
      runs.emplace_back();
      run = &runs.back();
      continue;
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos && line.compare(0, eq, kRecordEndedKey) == 0) {
      const uint32_t pid =
          static_cast<uint32_t>(strtoul(line.c_str() + eq + 1, nullptr, 10));
      // The latest run of that process id: ids are reused.
      for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        if (it->pid == pid && !it->ended) {
          it->ended = true;
          break;
        }
      }
      continue;
    }
    if (line == "end" || run == nullptr) {
      run = nullptr;
      continue;
    }
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::wstring value = FromUtf8(UnescapeRecordValue(line.substr(eq + 1)));
    if (key == "program") {
      run->program = value;
    } else if (key == "command_line") {
      run->command_line = value;
    } else if (key == "arg") {
      run->argv.push_back(value);
    } else if (key == "cwd") {
      run->current_dir = value;
    } else if (key.compare(0, 4, "env:") == 0) {
      run->env[FromUtf8(key.substr(4))] = value;
    } else if (key == "pid") {
      run->pid = static_cast<uint32_t>(wcstoul(value.c_str(), nullptr, 10));
    } else if (key == "tag") {
      run->tag = value;
    }
  }
  return runs;
}

void ExpectRecordedRunsEnded(const std::wstring& path, const std::wstring& tag) {
  const std::vector<RecordedRun> runs = ReadRecordedRuns(path);
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].tag != tag) continue;
    EXPECT_TRUE(runs[i].ended)
        << "the recorder run " << i + 1 << " (process " << runs[i].pid
        << ") in " << ToUtf8(path)
        << " vanished without its end record: it was killed";
  }
}

std::map<std::wstring, std::wstring> WithRecorderTag(
    const std::map<std::wstring, std::wstring>& set_env,
    std::wstring* record_file, std::wstring* tag) {
  std::map<std::wstring, std::wstring> tagged = set_env;
  const auto record = set_env.find(kRecorderOutVar);
  if (record == set_env.end() || record->second.empty()) return tagged;
  static std::atomic<unsigned> children{0};
  *record_file = record->second;
  *tag = std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++children);
  tagged[kRecorderTagVar] = *tag;
  return tagged;
}

std::vector<RecorderStatus> ReadRecorderStatus(const std::wstring& path) {
  std::vector<RecorderStatus> runs;
  std::string bytes;
  if (!ReadFileBytes(path, &bytes)) return runs;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) break;  // a line still being written
    const std::string line = bytes.substr(pos, end - pos);
    pos = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    // A "pid" line opens a new map and is then stored in it as well. Lines before the first one
    // are dropped, and a repeated key keeps its last value.
    if (key == "pid") runs.emplace_back();
    if (!runs.empty()) runs.back()[key] = line.substr(eq + 1);
  }
  return runs;
}

std::vector<RecorderStatus> WaitForRecorderStatus(const std::wstring& path,
                                                  size_t runs) {
  std::vector<RecorderStatus> status;
  const uint32_t limit_ms = TimeLimitMs(30000);
  for (uint32_t waited_ms = 0; waited_ms < limit_ms; waited_ms += 10) {
    status = ReadRecorderStatus(path);
    // A run is complete with its last ready line (the recorder writes
    // "pid", "console_cp" and "console_window" in that order).
    if (status.size() >= runs &&
        status[runs - 1].count("console_window") != 0) {
      break;
    }
    Sleep(10);
  }
  return status;
}

std::wstring TestedLauncher() {
  const wchar_t* name = _wgetenv(L"KELVO_TEST_LAUNCHER");
  return TestBinary(name != nullptr && *name != L'\0' ? name : L"launcher.exe");
}

void MakeLauncherCopy(const std::wstring& output,
                      const std::vector<std::string>& records,
                      const std::wstring& launcher) {
  MakeLauncherCopyWithBlock(output, tools::EncodeLaunchRecords(records),
                            launcher);
}

void MakeLauncherCopyWithBlock(const std::wstring& output,
                               const std::string& block,
                               const std::wstring& launcher) {
  std::string error;
  ASSERT_TRUE(tools::WriteLauncherCopy(launcher, output, block, &error))
      << error;
}

bool IsTestChild() {
  const char* value = std::getenv("KELVO_TEST_CHILD");
  return value != nullptr && std::string(value) == "1";
}

ProcessResult RunThisTestAsChild(const ProcessOptions& options) {
  // The pointer is null outside a running test, so this must be called from a test body. That test
  // must first check IsTestChild, or each child would start another.
  const ::testing::TestInfo* info =
      ::testing::UnitTest::GetInstance()->current_test_info();
  std::wstring filter = FromUtf8(std::string(info->test_suite_name()) + "." +
                                 info->name());
  ProcessOptions child = options;
  // Set on the copy, after the caller's options, so the mark wins over a value given there.
  child.set_env[L"KELVO_TEST_CHILD"] = L"1";
  return RunProcess(Quoted(ModulePath()) + L" --gtest_filter=" + filter, child);
}

}  // namespace testing
}  // namespace kelvo
