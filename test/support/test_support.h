// Shared test support: a scoped temporary directory, a scoped current
// directory, file helpers, running a child process with captured output, the
// recorder fixture's records, and re-running the current test binary as a
// child.
#ifndef KELVO_TEST_SUPPORT_TEST_SUPPORT_H_
#define KELVO_TEST_SUPPORT_TEST_SUPPORT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvo {
namespace testing {

// The path of this program's own executable.
std::wstring ModulePath();
// The folder that holds the test binaries, launcher.exe and the fixtures.
std::wstring TestBinDir();
// TestBinDir() + "\" + name.
std::wstring TestBinary(const std::wstring& name);
// Whether the tests run under Wine rather than Windows (its ntdll exports
// its version), for the few cases where Wine cannot do what is tested.
bool RunsUnderWine();
// Wine's version ("8.0"), or empty on Windows.
std::string WineVersion();
// A time limit of a wait on processes, in milliseconds, multiplied by the
// whole-number factor in KELVO_TEST_TIME_FACTOR (CTest sets it where the
// programs run in emulation and a process start takes many times as long).
uint32_t TimeLimitMs(uint32_t ms);

// A new, empty directory under the system's temporary folder, removed with
// everything in it (junctions as links only) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Absolute path, backslashes, no trailing backslash.
  const std::wstring& path() const { return path_; }
  // path() + "\" + relative.
  std::wstring Sub(const std::wstring& relative) const;

 private:
  std::wstring path_;
};

// Makes `directory` this process's current directory for the length of a
// scope (CreateProcessW resolves a relative program against it). Declare it
// after any TempDir it points into, so that the old directory is back before
// the TempDir is removed.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::wstring& directory);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;
  // False when the system refused the directory.
  bool changed() const { return changed_; }

 private:
  std::wstring saved_;
  bool changed_ = false;
};

// Removes a file or a directory tree (links are not followed).
void RemoveTree(const std::wstring& path);
// Creates the directory and its missing parents.
void MakeDirs(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool ReadFileBytes(const std::wstring& path, std::string* bytes);
bool CopyFileTo(const std::wstring& from, const std::wstring& to);
bool PathExists(const std::wstring& path);
// The names in a directory, sorted; empty when it does not exist.
std::vector<std::wstring> ListDir(const std::wstring& dir);

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
// Lower-cased letter by letter with towlower.
std::wstring Lower(std::wstring text);
// Every backslash turned into a forward slash.
std::wstring WithForwardSlashes(std::wstring text);

struct ProcessOptions {
  // Variables to set in the child's environment and variables to remove
  // from it, on top of this process's environment.
  std::map<std::wstring, std::wstring> set_env;
  std::vector<std::wstring> unset_env;
  // Empty: the child starts in this process's current directory.
  std::wstring current_dir;
  // Bytes for the child's standard input (empty: an empty input).
  std::string stdin_bytes;
  uint32_t timeout_ms = 60000;
};

struct ProcessResult {
  bool started = false;       // CreateProcessW succeeded
  uint32_t start_error = 0;   // GetLastError of a failed start
  bool timed_out = false;     // killed after the time limit
  uint32_t exit_code = 0;     // all 32 bits
  std::string stdout_bytes;   // exactly the bytes written
  std::string stderr_bytes;
};

// Runs a whole command line (program and arguments as the child will see
// them) and captures its standard output and error streams byte for byte.
// The test processes' one starter for a run to its end; SpawnedProcess
// (spawn.h) and StartedProcess (started_process.h) serve runs that a test
// steers while they last, and all three start through StartProcess.
ProcessResult RunProcess(const std::wstring& command_line,
                         const ProcessOptions& options = ProcessOptions());

// CreateProcessW for the tests' own starts, a start that Wine failed with
// its internal error tried again (CreateProcessTriedAgain, wine_start.h).
// Arguments as for CreateProcessW; the command line must be writable. A
// start that Wine still fails is noted on this test's output, as
// NoteWineStartFailure notes it.
bool StartProcess(const wchar_t* application, wchar_t* command_line,
                  bool inherit_handles, unsigned long creation_flags,
                  void* environment, const wchar_t* current_dir,
                  void* startup_info, void* process_info);

// A launcher copy's own start of its child can fail under Wine so too: the
// launcher then reports "(error: 1359)" and exits with 1359. Notes that on
// this test's output, "start error 1359", whatever the test checks first:
// the test command (scripts/test.sh) runs a test that failed on such a
// start once more. RunProcess, SpawnedProcess and StartedProcess note their
// children's ends with it.
void NoteWineStartFailure(uint32_t exit_code, const std::string& stderr_bytes);

// This process's environment block with `unset_env` removed and `set_env`
// set (names match without regard to case), sorted by name as Windows keeps
// it; for CreateProcessW with CREATE_UNICODE_ENVIRONMENT.
std::wstring EnvironmentBlock(
    const std::map<std::wstring, std::wstring>& set_env,
    const std::vector<std::wstring>& unset_env);

// Quotes a program path for the start of a command line.
std::wstring Quoted(const std::wstring& text);

// ---- The recorder fixture (recorder.exe) ----
// The recorder appends one record per run to the file named by
// KELVO_RECORDER_OUT and exits with KELVO_RECORDER_EXIT_CODE (decimal or
// 0x-hex, default 0).

constexpr wchar_t kRecorderOutVar[] = L"KELVO_RECORDER_OUT";
constexpr wchar_t kRecorderExitCodeVar[] = L"KELVO_RECORDER_EXIT_CODE";
// When set to a path, a recorder run as a jar tool with "cvfm JAR MANIFEST"
// copies the manifest file there (the launcher removes it afterwards).
constexpr wchar_t kRecorderKeepManifestVar[] = L"KELVO_RECORDER_KEEP_MANIFEST";

// For the tests of a child's lifetime:
// The recorder appends "pid=N", "console_cp=N" (its GetConsoleCP) and
// "console_window=0|1" (whether GetConsoleWindow gives a window) lines to
// this file once it is ready, and "ctrl=E" when its handler gets event E.
constexpr wchar_t kRecorderStatusVar[] = L"KELVO_RECORDER_STATUS";
// Milliseconds to sleep before exiting.
constexpr wchar_t kRecorderSleepVar[] = L"KELVO_RECORDER_SLEEP_MS";
// A path: once ready, the recorder waits until a file of that name exists
// (a minute at most), and only then sleeps and exits, so that a test can
// look at it while it surely runs.
constexpr wchar_t kRecorderReleaseVar[] = L"KELVO_RECORDER_RELEASE";
// A text written to the standard output and error.
constexpr wchar_t kRecorderPrintVar[] = L"KELVO_RECORDER_PRINT";
// A status file for a grandchild: the recorder starts a copy of itself that
// writes its status there and sleeps for a minute.
constexpr wchar_t kRecorderGrandchildVar[] = L"KELVO_RECORDER_GRANDCHILD";
// An exit code: a handler of Ctrl-C and Ctrl-Break notes the event, sleeps
// 1.5 s and ends the process with it.
constexpr wchar_t kRecorderCtrlExitVar[] = L"KELVO_RECORDER_CTRL_EXIT";

// One recorder run's status lines, by key.
typedef std::map<std::string, std::string> RecorderStatus;
// The runs in a status file, in order; each "pid" line begins one.
std::vector<RecorderStatus> ReadRecorderStatus(const std::wstring& path);
// Waits up to 30 s for `runs` runs in the status file; gives what is there.
std::vector<RecorderStatus> WaitForRecorderStatus(const std::wstring& path,
                                                  size_t runs = 1);

struct RecordedRun {
  std::wstring program;        // the recorder's own module path
  std::wstring command_line;   // GetCommandLineW, raw
  std::vector<std::wstring> argv;  // as the C runtime split it
  std::wstring current_dir;
  // Watched variables; absent from the map when unset.
  std::map<std::wstring, std::wstring> env;
  uint32_t pid = 0;
  std::wstring tag;  // KELVO_RECORDER_TAG as the recorder received it
  // The run's end mark is there: the recorder ended by itself.
  bool ended = false;
};

// Reads all records of a recorder output file, in run order.
std::vector<RecordedRun> ReadRecordedRuns(const std::wstring& path);

// Fails the current test for each run in the file with the tag `tag` that
// was recorded but did not end by itself: a recorder that vanished, killed.
// Under Wine a killed process leaves exit code 0, so the exit code of the
// recorder, or of a launcher that waited for it, cannot show it.
// RunProcess and SpawnedProcess give each child that has a recorder output
// file (KELVO_RECORDER_OUT in its options) a tag of its own
// (WithRecorderTag) and check its runs with this once it has ended.
void ExpectRecordedRunsEnded(const std::wstring& path, const std::wstring& tag);
// `set_env` for a child: when it sets a recorder output file, that file in
// `*record_file` and, added as KELVO_RECORDER_TAG, a tag in `*tag` that no
// other child of this process has; else both are left empty.
std::map<std::wstring, std::wstring> WithRecorderTag(
    const std::map<std::wstring, std::wstring>& set_env,
    std::wstring* record_file, std::wstring* tag);

// ---- Launcher copies ----

// The bare launcher that the end-to-end tests copy: launcher.exe, or the
// one in the test folder that KELVO_TEST_LAUNCHER names (launcher_gui.exe:
// CTest runs the rows that the two launchers share once more against it).
std::wstring TestedLauncher();

// Makes `output` (a path ending in .exe) a copy of `launcher` with the given
// "key=value" records (UTF-8) as its launch data.
void MakeLauncherCopy(const std::wstring& output,
                      const std::vector<std::string>& records,
                      const std::wstring& launcher = TestedLauncher());
// As MakeLauncherCopy, with a raw launch-data block and its trailer.
void MakeLauncherCopyWithBlock(const std::wstring& output,
                               const std::string& block,
                               const std::wstring& launcher = TestedLauncher());

// ---- Re-running this test binary as a child ----

// True inside a child started by RunThisTestAsChild.
bool IsTestChild();
// Runs the current test binary again, filtered to the current test, with
// KELVO_TEST_CHILD=1 in its environment.
ProcessResult RunThisTestAsChild(const ProcessOptions& options = ProcessOptions());

}  // namespace testing
}  // namespace kelvo

#endif  // KELVO_TEST_SUPPORT_TEST_SUPPORT_H_
