// The tree of the Java launcher tests: a launcher copy bin\app.exe with a
// runfiles manifest beside it, recorder copies as the JVM and the jar tool,
// and helpers for the JVM's arguments, the classpath jar's files, junction
// support and a second drive.
#ifndef KELVO_TEST_JAVA_JAVA_FIXTURE_H_
#define KELVO_TEST_JAVA_JAVA_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "src/main/cpp/util/windows_api.h"
#include "src/main/native/windows/file.h"
#include "test/support/launcher_fixture.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {

// The variables that the Java launcher reads; the tests set them per run.
constexpr const wchar_t* kJavaVariables[] = {
    L"JAVA_RUNFILES",
    L"DEFAULT_JVM_DEBUG_PORT",
    L"DEFAULT_JVM_DEBUG_SUSPEND",
    L"PERSISTENT_TEST_RUNNER",
    L"JVM_FLAGS",
    L"TEST_TMPDIR",
    kRecorderExitCodeVar,
    kRecorderKeepManifestVar,
};

inline bool WaitForPath(const std::wstring& path) {
  const uint32_t limit_ms = TimeLimitMs(30000);
  for (uint32_t waited_ms = 0; waited_ms < limit_ms; waited_ms += 20) {
    if (PathExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Empty when this platform can create directory junctions, otherwise why
// not (Wine 8, for one, refuses the reparse point).
inline std::wstring JunctionProblem() {
  TempDir dir;
  MakeDirs(dir.Sub(L"target"));
  std::wstring error;
  native::JunctionResult result =
      native::CreateJunction(dir.Sub(L"j"), dir.Sub(L"target"), &error);
  if (result == native::Success) return L"";
  return L"this platform cannot create directory junctions (result " +
         std::to_wstring(result) + L"): " + error;
}

// A drive letter mapped to a fresh directory for the length of a scope, so
// that class path entries can lie on another drive than the launcher. Empty
// root() when no letter could be mapped.
class MappedDrive {
 public:
  MappedDrive() : dir_(temp_.Sub(L"drive")) {
    MakeDirs(dir_);
    const DWORD used = GetLogicalDrives();
    for (wchar_t letter = L'Y'; letter > L'D' && root_.empty(); --letter) {
      if (used & (1u << (letter - L'A'))) continue;
      const std::wstring device = std::wstring(1, letter) + L":";
      if (!DefineDosDeviceW(0, device.c_str(), dir_.c_str())) continue;
      // Some platforms accept the definition without resolving paths
      // through it; a probe file shows whether it works.
      WriteFileBytes(dir_ + L"\\probe", "x");
      if (GetFileAttributesW((device + L"\\probe").c_str()) !=
          INVALID_FILE_ATTRIBUTES) {
        device_ = device;
        root_ = device + L"\\";
      } else {
        DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                         device.c_str(), dir_.c_str());
        break;
      }
    }
  }
  ~MappedDrive() {
    if (!device_.empty()) {
      DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                       device_.c_str(), dir_.c_str());
    }
  }
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;

  // "Y:\" or empty.
  const std::wstring& root() const { return root_; }
  // The directory that root() leads to.
  const std::wstring& dir() const { return dir_; }

 private:
  TempDir temp_;
  std::wstring dir_;
  std::wstring device_;
  std::wstring root_;
};

// The root of an existing drive other than that of `path`, or empty.
inline std::wstring OtherExistingDriveRoot(const std::wstring& path) {
  const DWORD used = GetLogicalDrives();
  for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
    if (!(used & (1u << (letter - L'A')))) continue;
    if (towlower(letter) == towlower(path[0])) continue;
    const std::wstring root = std::wstring(1, letter) + L":\\";
    if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED) return root;
  }
  return L"";
}

class JavaLauncherTest : public LauncherFixture {
 protected:
  void SetUp() override {
    bin_ = temp().Sub(L"bin");
    launcher_ = bin_ + L"\\app.exe";
    java_ = temp().Sub(L"jdk\\bin\\java.exe");
    jar_ = temp().Sub(L"jdk\\bin\\jar.exe");
    lib_a_ = temp().Sub(L"lib\\a.jar");
    lib_b_ = temp().Sub(L"lib\\b.jar");
    PlaceRecorder(java_);
    PlaceRecorder(jar_);
    MakeDirs(bin_);
    ASSERT_TRUE(WriteFileBytes(
        launcher_ + L".runfiles_manifest",
        ToUtf8(L"local_jdk/bin/java.exe " + java_ + L"\n" +
               L"ws/jdk/bin/jar.exe " + jar_ + L"\n" + L"ws/lib/a.jar " +
               lib_a_ + L"\n" + L"ws/lib/b.jar " + lib_b_ + L"\n")));
    data_ = {{"binary_type", L"Java"},
             {"workspace_name", L"ws"},
             {"symlink_runfiles_enabled", L"0"},
             {"java_bin_path", L"local_jdk/bin/java.exe"},
             {"java_start_class", L"com.example.Main"},
             {"classpath", L"lib/a.jar;lib/b.jar"},
             {"jvm_flags", L"-Xmx1g\t-Dk=v w"},
             {"jar_bin_path", L"jdk/bin/jar.exe"}};
  }

  // The class path that the JVM gets for the default launch data: no ";"
  // after the last entry, which the JVM would read as the current directory.
  std::wstring DefaultClasspath() const { return lib_a_ + L";" + lib_b_; }

  void MakeJavaCopy() { MakeCopy(launcher_, data_); }

  // Runs the launcher copy as `program` with the Java variables unset unless
  // `options` sets them.
  ProcessResult RunCopyAs(const std::wstring& program,
                          const std::vector<std::wstring>& arguments,
                          ProcessOptions options = ProcessOptions()) const {
    for (const wchar_t* name : kJavaVariables) {
      if (options.set_env.count(name) == 0) options.unset_env.push_back(name);
    }
    return Run(program, arguments, options);
  }

  // Makes the copy anew from data_ and runs it.
  ProcessResult RunJava(const std::vector<std::wstring>& arguments,
                        const ProcessOptions& options = ProcessOptions()) {
    MakeJavaCopy();
    return RunCopyAs(launcher_, arguments, options);
  }

  // The recorded runs of the recorder copy `program`, told apart by file
  // name, since the system may spell the folders differently (short names).
  std::vector<RecordedRun> RunsOf(const std::wstring& program) const {
    auto name = [](const std::wstring& path) {
      return AsciiLower(path.substr(path.find_last_of(L"\\/") + 1));
    };
    std::vector<RecordedRun> runs;
    for (const RecordedRun& run : Runs()) {
      if (name(run.program) == name(program)) runs.push_back(run);
    }
    return runs;
  }

  // The arguments of the one JVM run, without argv[0].
  std::vector<std::wstring> JvmArguments() const {
    std::vector<RecordedRun> runs = RunsOf(java_);
    EXPECT_EQ(runs.size(), 1u);
    if (runs.empty() || runs[0].argv.empty()) return {};
    return std::vector<std::wstring>(runs[0].argv.begin() + 1,
                                     runs[0].argv.end());
  }

  // The random part of a classpath jar or manifest file name of this
  // launcher ("-" and ten letters or digits), or empty for another name.
  std::wstring RandomPartOf(const std::wstring& path,
                            const std::wstring& suffix) const {
    const std::wstring base = bin_ + L"\\app-";
    const size_t length = base.size() + 10 + suffix.size();
    if (path.size() != length || path.compare(0, base.size(), base) != 0 ||
        path.compare(base.size() + 10, suffix.size(), suffix) != 0) {
      return L"";
    }
    const std::wstring part = path.substr(base.size() - 1, 11);
    for (size_t i = 1; i < part.size(); ++i) {
      if (!iswalnum(part[i]) || part[i] > 0x7f) return L"";
    }
    return part;
  }

  std::wstring JunctionBaseDir() const { return launcher_ + L".j"; }

  // A run of the launcher copy, on a thread of its own, whose JVM (the
  // waiting_jvm fixture in java_bin_path) keeps running until Finish.
  class WaitingRun {
   public:
    WaitingRun(const JavaLauncherTest* test,
               const std::vector<std::wstring>& arguments,
               ProcessOptions options = ProcessOptions())
        : started_(markers_.Sub(L"started")),
          release_(markers_.Sub(L"release")) {
      options.set_env[L"KELVO_WAIT_STARTED"] = started_;
      options.set_env[L"KELVO_WAIT_RELEASE"] = release_;
      thread_ = std::thread([this, test, arguments, options]() {
        result_ = test->RunCopyAs(test->launcher_, arguments, options);
      });
    }
    ~WaitingRun() { Finish(); }
    WaitingRun(const WaitingRun&) = delete;
    WaitingRun& operator=(const WaitingRun&) = delete;

    // True once the JVM has started.
    bool WaitUntilStarted() const { return WaitForPath(started_); }
    // Lets the JVM end and waits for the launcher.
    const ProcessResult& Finish() {
      if (thread_.joinable()) {
        WriteFileBytes(release_, "");
        thread_.join();
      }
      return result_;
    }

   private:
    TempDir markers_;
    std::wstring started_;
    std::wstring release_;
    ProcessResult result_;
    std::thread thread_;
  };

  // What a run leaves in bin\ when it has cleaned up after itself.
  std::vector<std::wstring> CleanBinListing() const {
    return {L"app.exe", L"app.exe.runfiles_manifest"};
  }

  std::wstring bin_;
  std::wstring launcher_;
  std::wstring java_;
  std::wstring jar_;
  std::wstring lib_a_;
  std::wstring lib_b_;
  LaunchData data_;
};

}  // namespace testing
}  // namespace kelvo

#endif  // KELVO_TEST_JAVA_JAVA_FIXTURE_H_
