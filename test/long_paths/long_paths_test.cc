// Launcher copies, their runfiles and manifests under directories whose
// paths reach and pass MAX_PATH, with spaces and non-ASCII names on the way:
// each launcher kind runs its program end to end.
//
// Starting a program at a path over MAX_PATH is up to the system: Wine 8
// refuses it (error 3), as does Windows without long-path support. The
// launcher itself finds everything through argv[0], so such a copy is
// started through the short (8.3) name of the same file when there is one,
// or else from a byte-identical copy at a short path; argv[0] is always the
// long path.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/main/cpp/util/windows_api.h"
#include "test/support/spawn.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

constexpr uint32_t kTimeLimitMs = 20000;
constexpr uint32_t kProgramExitCode = 7;
// Lengths of the launcher's directory: with "\bin\prog ...exe" the launcher
// stays just within MAX_PATH while its manifest passes it; or all is over.
constexpr size_t kAtTheEdge = 230;
constexpr size_t kDeep = 300;

// `root`, the unusual names, then padding, to exactly `length` characters.
std::wstring DeepDirectory(const std::wstring& root, size_t length) {
  std::wstring dir = root + L"\\dir with space\\\u00fcn\u00efc\u00f6d\u00e9\\"
                            L"\u65e5\u672c";
  while (dir.size() + 30 < length) dir += L"\\level with padding";
  dir += L"\\" + std::wstring(length - dir.size() - 1, L'p');
  return dir;
}

std::wstring Doubled(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    out += c;
    if (c == L'\\') out += c;
  }
  return out;
}

// The 8.3 form of a long path, without device prefix; empty when the
// volume keeps no short names.
std::wstring ShortName(const std::wstring& path) {
  const std::wstring prefix = L"\\\\?\\";
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetShortPathNameW((prefix + path).c_str(), &buffer[0],
                                    static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return std::wstring();
  buffer.resize(n);
  if (buffer.compare(0, prefix.size(), prefix) == 0) {
    buffer.erase(0, prefix.size());
  }
  return buffer.size() < MAX_PATH ? buffer : std::wstring();
}

std::wstring Variable(const RecordedRun& run, const wchar_t* name) {
  const auto found = run.env.find(name);
  return found == run.env.end() ? L"(unset)" : found->second;
}

enum class Kind { kPython, kBash, kJava, kJavaWithClasspathJar };

class LongPathsTest : public ::testing::Test {
 protected:
  // Runs the copy at `app` with argv[0] = `app`, by the first way that the
  // system accepts; `how` says which.
  ProcessResult RunCopy(const std::wstring& app,
                        const std::vector<std::wstring>& arguments,
                        SpawnOptions options, std::string* how) {
    std::wstring command_line = Quoted(app);
    for (const std::wstring& argument : arguments) {
      command_line += L" " + Quoted(argument);
    }
    const std::wstring output = temp_.Sub(L"output");
    ProcessResult result = Spawn(command_line, options, output, kTimeLimitMs);
    *how = "by its path";
    if (result.started) return result;
    const std::wstring short_name = ShortName(app);
    if (!short_name.empty()) {
      options.application = short_name;
      result = Spawn(command_line, options, output, kTimeLimitMs);
      *how = "by its short name";
      if (result.started) return result;
    }
    const std::wstring copy = temp_.Sub(L"copy.exe");
    EXPECT_TRUE(CopyFileTo(app, copy));
    options.application = copy;
    *how = "from a copy at a short path";
    return Spawn(command_line, options, output, kTimeLimitMs);
  }

  TempDir temp_;
};

TEST_F(LongPathsTest, EachKindRunsEndToEnd) {
  const std::wstring recorder = TestBinary(L"recorder.exe");
  const std::string recorder_utf8 = ToUtf8(recorder);
  const std::vector<std::wstring> arguments = {L"arg with space",
                                               L"\u00fcn\u00ef \u65e5\u672c"};
  struct Case {
    const char* name;
    Kind kind;
    size_t directory_length;
  } cases[] = {
      {"python_at_the_edge", Kind::kPython, kAtTheEdge},
      {"python_deep", Kind::kPython, kDeep},
      {"bash_deep", Kind::kBash, kDeep},
      {"java_deep", Kind::kJava, kDeep},
      {"java_deep_with_classpath_jar", Kind::kJavaWithClasspathJar, kDeep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring bin =
        DeepDirectory(temp_.Sub(FromUtf8(c.name)), c.directory_length) +
        L"\\bin";
    MakeDirs(bin);
    const std::wstring name = L"prog \u00fcn\u00ef";
    const std::wstring app = bin + L"\\" + name + L".exe";
    const std::wstring runfiles = app + L".runfiles";
    const std::wstring lib = runfiles + L"\\ws\\lib";
    MakeDirs(lib);
    const std::wstring jar1 = lib + L"\\\u00fcn\u00ef core.jar";
    const std::wstring jar2 = lib + L"\\\u65e5\u672c.jar";
    ASSERT_TRUE(WriteFileBytes(jar1, "jar"));
    ASSERT_TRUE(WriteFileBytes(jar2, "jar"));
    const std::wstring manifest = runfiles + L"\\MANIFEST";
    ASSERT_TRUE(WriteFileBytes(
        manifest, "ws/tools/interpreter.exe " + recorder_utf8 + "\n" +
                      "ws/lib/\xc3\xbcn\xc3\xaf.jar " + ToUtf8(jar1) +
                      "\n" + "ws/lib/\xe6\x97\xa5\xe6\x9c\xac.jar " +
                      ToUtf8(jar2) + "\n"));
    if (c.directory_length == kAtTheEdge) {
      ASSERT_LT(app.size(), static_cast<size_t>(MAX_PATH));
      ASSERT_GE(manifest.size(), static_cast<size_t>(MAX_PATH));
    } else {
      ASSERT_GT(bin.size(), static_cast<size_t>(MAX_PATH));
    }

    std::vector<std::string> records = {"workspace_name=ws",
                                        "symlink_runfiles_enabled=0"};
    if (c.kind == Kind::kPython) {
      records.insert(records.end(),
                     {"binary_type=Python",
                      "python_bin_path=ws/tools/interpreter.exe",
                      "use_zip_file=0"});
    } else if (c.kind == Kind::kBash) {
      records.insert(records.end(),
                     {"binary_type=Bash",
                      "bash_bin_path=ws/tools/interpreter.exe"});
    } else {
      records.insert(records.end(),
                     {"binary_type=Java",
                      "java_bin_path=ws/tools/interpreter.exe",
                      "jar_bin_path=tools/interpreter.exe",
                      "java_start_class=Main",
                      "classpath=lib/\xc3\xbcn\xc3\xaf.jar;"
                      "lib/\xe6\x97\xa5\xe6\x9c\xac.jar",
                      "jvm_flags="});
    }
    MakeLauncherCopy(app, records);

    SpawnOptions options;
    const std::wstring record_file = temp_.Sub(L"records.txt");
    const std::wstring kept_manifest = temp_.Sub(L"kept_manifest.txt");
    RemoveTree(record_file);
    options.set_env[kRecorderOutVar] = record_file;
    // The recorder is the jar tool too, which must succeed.
    const bool with_jar = c.kind == Kind::kJavaWithClasspathJar;
    const uint32_t exit_code = with_jar ? 0 : kProgramExitCode;
    options.set_env[kRecorderExitCodeVar] = std::to_wstring(exit_code);
    options.set_env[kRecorderKeepManifestVar] = kept_manifest;
    options.unset_env = {L"RUNFILES_DIR", L"RUNFILES_MANIFEST_FILE",
                         L"RUNFILES_MANIFEST_ONLY", L"JAVA_RUNFILES"};
    std::vector<std::wstring> launcher_arguments = arguments;
    if (with_jar) {
      launcher_arguments.insert(launcher_arguments.begin(),
                                L"--classpath_limit=0");
    }
    std::string how;
    const ProcessResult result =
        RunCopy(app, launcher_arguments, options, &how);
    std::printf("%s: started %s\n", c.name, how.c_str());
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    EXPECT_EQ(result.stderr_bytes, "");
    EXPECT_EQ(result.exit_code, exit_code);

    std::vector<RecordedRun> runs = ReadRecordedRuns(record_file);
    ASSERT_EQ(runs.size(), with_jar ? 2u : 1u);
    const RecordedRun& run = runs.back();
    EXPECT_EQ(run.argv.at(0), recorder);
    EXPECT_EQ(Variable(run, L"RUNFILES_MANIFEST_ONLY"), L"1");
    std::wstring forward = manifest;
    for (wchar_t& ch : forward) {
      if (ch == L'\\') ch = L'/';
    }
    EXPECT_EQ(Variable(run, L"RUNFILES_MANIFEST_FILE"), forward);
    const std::wstring script = bin + L"\\" + name;
    if (c.kind == Kind::kPython) {
      EXPECT_EQ(run.argv, (std::vector<std::wstring>{recorder, script,
                                                     arguments[0],
                                                     arguments[1]}));
    } else if (c.kind == Kind::kBash) {
      // The words' quoting belongs to the Bash launcher's own tests; here
      // the long script path and the arguments must arrive whole.
      ASSERT_EQ(run.argv.size(), 3u);
      EXPECT_EQ(run.argv[1], L"-c");
      for (const std::wstring& word : {script, arguments[0], arguments[1]}) {
        EXPECT_NE(run.argv[2].find(Doubled(word)), std::wstring::npos)
            << ToUtf8(word);
      }
    } else {
      EXPECT_EQ(Variable(run, L"JAVA_RUNFILES"), runfiles);
      ASSERT_EQ(run.argv.size(), 6u);
      EXPECT_EQ(run.argv[1], L"-classpath");
      EXPECT_EQ(std::vector<std::wstring>(run.argv.begin() + 3,
                                          run.argv.end()),
                (std::vector<std::wstring>{L"Main", arguments[0],
                                           arguments[1]}));
      if (c.kind == Kind::kJava) {
        EXPECT_EQ(run.argv[2], jar1 + L";" + jar2);
      } else {
        const std::wstring jar = run.argv[2];
        const std::wstring base = bin + L"\\" + name + L"-";
        EXPECT_EQ(jar.compare(0, base.size(), base), 0) << ToUtf8(jar);
        EXPECT_EQ(jar.size(), base.size() + 10 + 14) << ToUtf8(jar);
        EXPECT_EQ(runs[0].argv.at(1), L"cvfm");
        EXPECT_EQ(runs[0].argv.at(2), jar);
        // Entries relative to the jar's long directory, pure ASCII.
        std::string text;
        ASSERT_TRUE(ReadFileBytes(kept_manifest, &text));
        std::string unfolded;
        for (size_t i = 0; i < text.size(); ++i) {
          if (text.compare(i, 3, "\r\n ") == 0) {
            i += 2;
          } else {
            unfolded += text[i];
          }
        }
        const std::string prefix = "prog%20%C3%BCn%C3%AF.exe.runfiles/ws/lib/";
        EXPECT_NE(unfolded.find("Class-Path: " + prefix +
                                "%C3%BCn%C3%AF%20core.jar " + prefix +
                                "%E6%97%A5%E6%9C%AC.jar\r\n"),
                  std::string::npos)
            << unfolded;
      }
      // Nothing of the run is left beside the launcher.
      EXPECT_EQ(ListDir(bin), (std::vector<std::wstring>{
                                  name + L".exe", name + L".exe.runfiles"}));
    }
  }
}

TEST_F(LongPathsTest, InterpreterOverMaxPathStarts) {
  // The launcher stays at a short path; the interpreter lies deep, under
  // long names (started by its short name where the volume keeps them) and
  // under names that are their own short names (started with the device
  // prefix). The command line's first word is the interpreter's path as the
  // manifest gives it.
  const std::wstring recorder = TestBinary(L"recorder.exe");
  const std::wstring record_file = temp_.Sub(L"records.txt");
  MakeDirs(temp_.Sub(L"bin"));
  // Runs a Python launcher copy bin\NAME.exe whose interpreter is given as
  // `interpreter`.
  auto run_python = [&](const std::wstring& name,
                        const std::wstring& interpreter) {
    const std::wstring app = temp_.Sub(L"bin\\" + name + L".exe");
    EXPECT_TRUE(WriteFileBytes(
        app + L".runfiles_manifest",
        "ws/tools/interpreter.exe " + ToUtf8(interpreter) + "\n"));
    MakeLauncherCopy(app, {"binary_type=Python", "workspace_name=ws",
                           "symlink_runfiles_enabled=0",
                           "python_bin_path=ws/tools/interpreter.exe",
                           "use_zip_file=0"});
    SpawnOptions options;
    RemoveTree(record_file);
    options.set_env[kRecorderOutVar] = record_file;
    options.set_env[kRecorderExitCodeVar] = std::to_wstring(kProgramExitCode);
    options.unset_env = {L"RUNFILES_DIR", L"RUNFILES_MANIFEST_FILE",
                         L"RUNFILES_MANIFEST_ONLY"};
    return Spawn(Quoted(app) + L" arg", options, temp_.Sub(L"output"),
                 kTimeLimitMs);
  };

  const struct {
    const wchar_t* name;
    std::wstring level;
  } cases[] = {
      {L"long_names", std::wstring(40, L'n')},
      {L"own_short_names", L"abcdefgh"},
  };
  std::vector<std::wstring> interpreters;
  for (const auto& c : cases) {
    std::wstring interpreter = temp_.Sub(c.name);
    while (interpreter.size() < 280) interpreter += L"\\" + c.level;
    MakeDirs(interpreter);
    interpreter += L"\\interpreter.exe";
    ASSERT_TRUE(CopyFileTo(recorder, interpreter));
    interpreters.push_back(interpreter);
  }
  // Measured: Wine 8 starts such a program from a process that declares
  // itself aware of long paths, as the launcher does, by no name reliably
  // (its short name works in some runs and fails with "file not found" in
  // others).
  if (RunsUnderWine()) {
    GTEST_SKIP() << "Wine starts no program whose long path is over "
                    "MAX_PATH from a long-path-aware process";
  }

  for (size_t i = 0; i < interpreters.size(); ++i) {
    SCOPED_TRACE(ToUtf8(cases[i].name));
    const ProcessResult result = run_python(cases[i].name, interpreters[i]);
    ASSERT_NO_FATAL_FAILURE(ExpectSurvived(result));
    EXPECT_EQ(result.stderr_bytes, "");
    EXPECT_EQ(result.exit_code, kProgramExitCode);
    const std::vector<RecordedRun> runs = ReadRecordedRuns(record_file);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv,
              (std::vector<std::wstring>{
                  interpreters[i], temp_.Sub(L"bin\\") + cases[i].name,
                  L"arg"}));
  }
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
