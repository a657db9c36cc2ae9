// The launcher's trace (KELVO_LAUNCHER_TRACE) through real launcher copies:
// the lines each decision gives, the file form, a file that cannot be
// written, and that an unset variable changes no byte of a run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test/java/java_fixture.h"
#include "test/support/launcher_fixture.h"
#include "test/support/spawn.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

constexpr wchar_t kTraceVar[] = L"KELVO_LAUNCHER_TRACE";
constexpr char kTracePrefix[] = "LAUNCHER TRACE: ";

// The texts of the trace lines in `bytes` (what follows "LAUNCHER TRACE: N
// ms: "), checking the form of each. `others` gets the lines that are not
// trace lines.
std::vector<std::wstring> TraceTexts(const std::string& bytes,
                                     std::vector<std::string>* others) {
  std::vector<std::wstring> texts;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    EXPECT_NE(end, std::string::npos)
        << "unterminated: " << bytes.substr(start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, sizeof(kTracePrefix) - 1, kTracePrefix) != 0) {
      others->push_back(line);
      continue;
    }
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t i = sizeof(kTracePrefix) - 1;
    const size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    EXPECT_GT(i, digits) << line;
    EXPECT_EQ(line.compare(i, 5, " ms: "), 0) << line;
    texts.push_back(FromUtf8(line.substr(i + 5)));
  }
  return texts;
}

// Whether the pieces of `pattern` between its "*"s stand in `text` in this
// order (letters compared without regard to case: the launcher lower-cases
// some paths).
bool HoldsPattern(const std::wstring& text, const std::wstring& pattern) {
  const std::wstring lower_text = Lower(text);
  const std::wstring lower_pattern = Lower(pattern);
  size_t at = 0;
  size_t piece_start = 0;
  for (;;) {
    const size_t star = lower_pattern.find(L'*', piece_start);
    const std::wstring piece = lower_pattern.substr(
        piece_start,
        star == std::wstring::npos ? std::wstring::npos : star - piece_start);
    at = lower_text.find(piece, at);
    if (at == std::wstring::npos) return false;
    at += piece.size();
    if (star == std::wstring::npos) return true;
    piece_start = star + 1;
  }
}

// Each of `expected`, in order, is held by a trace line of its own.
void ExpectTraceLines(const std::vector<std::wstring>& texts,
                      const std::vector<std::wstring>& expected) {
  size_t next = 0;
  for (const std::wstring& want : expected) {
    size_t found = next;
    while (found < texts.size() && !HoldsPattern(texts[found], want)) {
      ++found;
    }
    if (found == texts.size()) {
      std::string all;
      for (const std::wstring& text : texts) all += "\n  " + ToUtf8(text);
      ADD_FAILURE() << "no trace line (after line " << next
                    << ") holds: " << ToUtf8(want) << "\ntrace:" << all;
      return;
    }
    next = found + 1;
  }
}

// Every "%T%" replaced by the temporary tree's path.
std::wstring Expand(std::wstring text, const std::wstring& root) {
  for (size_t at = text.find(L"%T%"); at != std::wstring::npos;
       at = text.find(L"%T%", at + root.size())) {
    text.replace(at, 3, root);
  }
  return text;
}

struct TraceRow;

// The Java tree of the Java tests (bin\app.exe and its manifest, recorder
// copies as the JVM and the jar tool), with Python and Bash copies made at
// the same place where a row needs them. Public, for the rows' setups.
class TraceTest : public JavaLauncherTest,
                  public ::testing::WithParamInterface<TraceRow> {
 public:
  using JavaLauncherTest::launcher_;
  using JavaLauncherTest::MakeCopy;
  using JavaLauncherTest::MakeJavaCopy;
  using JavaLauncherTest::PlaceRecorder;
  using JavaLauncherTest::RecordFile;
  using JavaLauncherTest::temp;

  void SetUp() override {
    JavaLauncherTest::SetUp();
    python_ = temp().Sub(L"py\\python.exe");
    PlaceRecorder(python_);
  }

  LaunchData PythonData(const std::wstring& python_bin_path) const {
    return {{"binary_type", L"Python"},
            {"workspace_name", L"ws"},
            {"symlink_runfiles_enabled", L"0"},
            {"python_bin_path", python_bin_path},
            {"use_zip_file", L"0"}};
  }

  // The Java tree's manifest gives way to a directory-mode tree.
  void RemoveJavaManifest() { RemoveTree(launcher_ + L".runfiles_manifest"); }

  // Runs the copy with the trace set to `trace` (unset when null).
  ProcessResult RunTraced(const std::vector<std::wstring>& arguments,
                          const wchar_t* trace,
                          ProcessOptions options = ProcessOptions()) const {
    if (trace != nullptr) {
      options.set_env[kTraceVar] = trace;
    } else {
      options.unset_env.push_back(kTraceVar);
    }
    return RunCopyAs(launcher_, arguments, options);
  }

  std::wstring python_;
};

struct TraceRow {
  const char* name;
  // Makes the tree and runs the copy with the given trace value.
  std::function<ProcessResult(TraceTest*, const wchar_t* trace)> run;
  uint32_t exit_code;
  std::vector<std::wstring> lines;  // with %T% for the temporary tree
};

TEST_P(TraceTest, DecisionGivesItsLines) {
  const TraceRow& row = GetParam();
  const std::wstring root = temp().path();
  const ProcessResult result = row.run(this, L"1");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, row.exit_code);
  std::vector<std::string> others;
  const std::vector<std::wstring> texts =
      TraceTexts(result.stderr_bytes, &others);
  std::vector<std::wstring> expected;
  for (const std::wstring& line : row.lines) {
    expected.push_back(Expand(line, root));
  }
  ExpectTraceLines(texts, expected);
  // Echoed input never reaches the stream as a control character.
  for (char c : result.stderr_bytes) {
    EXPECT_TRUE(c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x20)
        << "control byte " << static_cast<int>(c);
  }
}

const TraceRow kRows[] = {
    {"python, directory mode, absolute interpreter",
     [](TraceTest* t, const wchar_t* trace) {
       t->RemoveJavaManifest();
       t->MakeCopy(t->launcher_, t->PythonData(t->python_));
       ProcessOptions options;
       options.set_env[kRecorderExitCodeVar] = L"7";
       return t->RunTraced({L"a"}, trace, options);
     },
     7,
     {L"self: %T%\\bin\\app.exe (from argv[0])", L"launch data: ",
      L"launch data: binary_type=Python",
      L"launch data: python_bin_path=%T%\\py\\python.exe",
      L"runfiles: no manifest at %T%\\bin\\app.exe.runfiles/MANIFEST (from "
      L"the file beside the copy)",
      L"runfiles: no manifest at %T%\\bin\\app.exe.runfiles_manifest (from "
      L"the file beside the copy)",
      L"runfiles: directory %T%\\bin\\app.exe.runfiles (from the path "
      L"beside the copy)",
      L"runfiles: directory mode (no manifest found)",
      L"rlocation: %T%\\py\\python.exe: absolute, taken as it is",
      L"interpreter: %T%\\py\\python.exe (from python_bin_path)",
      L"env: RUNFILES_DIR=%T%\\bin\\app.exe.runfiles",
      L"command: \"%T%\\py\\python.exe\" %T%\\bin\\app a", L"console: ",
      L"job: the child joined the lifetime job",
      L"child: exited with 7 (0x00000007)", L"exit: 7 (0x00000007)"}},
    {"manifest beside the copy, looked up",
     [](TraceTest* t, const wchar_t* trace) {
       t->MakeCopy(t->launcher_, t->PythonData(L"ws/py/python.exe"));
       WriteFileBytes(t->launcher_ + L".runfiles_manifest",
                      ToUtf8(L"ws/py/python.exe " + t->python_ + L"\n"));
       return t->RunTraced({}, trace);
     },
     0,
     {L"runfiles: manifest %T%\\bin\\app.exe.runfiles_manifest (from the "
      L"file beside the copy)",
      L"runfiles: manifest mode (entries: 1)",
      L"rlocation: ws/py/python.exe -> %T%\\py\\python.exe (manifest)",
      L"interpreter: %T%\\py\\python.exe (from python_bin_path)",
      L"runfiles: the manifest's memory is given back",
      L"env: RUNFILES_MANIFEST_ONLY=1",
      L"env: RUNFILES_MANIFEST_FILE=*/bin/app.exe.runfiles_manifest",
      L"child: exited with 0", L"exit: 0"}},
    {"manifest named by RUNFILES_MANIFEST_FILE",
     [](TraceTest* t, const wchar_t* trace) {
       t->MakeCopy(t->launcher_, t->PythonData(L"ws/py/python.exe"));
       const std::wstring manifest = t->temp().Sub(L"m\\MANIFEST");
       MakeDirs(t->temp().Sub(L"m"));
       WriteFileBytes(manifest,
                      ToUtf8(L"ws/py/python.exe " + t->python_ + L"\n"));
       ProcessOptions options;
       options.set_env[L"RUNFILES_MANIFEST_FILE"] = manifest;
       return t->RunTraced({}, trace, options);
     },
     0,
     {L"runfiles: manifest %T%\\m\\MANIFEST (from RUNFILES_MANIFEST_FILE)",
      L"rlocation: ws/py/python.exe -> %T%\\py\\python.exe (manifest)"}},
    {"RUNFILES_DIR with an empty manifest; a missing interpreter gives way "
     "to the bare name",
     [](TraceTest* t, const wchar_t* trace) {
       t->RemoveJavaManifest();
       t->MakeCopy(t->launcher_, t->PythonData(L"ws/py/python.exe"));
       MakeDirs(t->temp().Sub(L"rf"));
       WriteFileBytes(t->temp().Sub(L"rf\\MANIFEST"), "");
       ProcessOptions options;
       options.set_env[L"RUNFILES_DIR"] = t->temp().Sub(L"rf");
       return t->RunTraced({}, trace, options);
     },
     2,  // the bare python.exe is found nowhere
     {L"runfiles: manifest %T%\\rf/MANIFEST (from RUNFILES_DIR)",
      L"runfiles: directory %T%\\rf (from RUNFILES_DIR)",
      L"runfiles: directory mode (the manifest has no entries)",
      L"rlocation: ws/py/python.exe -> %T%\\rf/ws/py/python.exe (runfiles "
      L"directory)",
      L"warning: python_bin_path names %T%\\rf/ws/py/python.exe, which is "
      L"missing (looked up in the runfiles directory %T%\\rf (from the "
      L"inherited RUNFILES_DIR)): the bare name python.exe runs instead",
      // The child is still told of the manifest that the launcher found.
      L"env: RUNFILES_MANIFEST_ONLY=1", L"command: \"python.exe\"",
      L"error: Cannot launch process: \"python.exe\"",
      L"exit: 2 (0x00000002)"}},
    {"bare interpreter name",
     [](TraceTest* t, const wchar_t* trace) {
       t->RemoveJavaManifest();
       t->MakeCopy(t->launcher_, t->PythonData(L"python"));
       return t->RunTraced({}, trace);
     },
     2,
     {L"interpreter: python.exe, left to the system's search "
      L"(python_bin_path gives the bare name)"}},
    {"bash: the interpreter's directory first on PATH",
     [](TraceTest* t, const wchar_t* trace) {
       t->RemoveJavaManifest();
       const std::wstring bash = t->temp().Sub(L"sh\\bash.exe");
       t->PlaceRecorder(bash);
       t->MakeCopy(t->launcher_, {{"binary_type", L"Bash"},
                                  {"workspace_name", L"ws"},
                                  {"symlink_runfiles_enabled", L"0"},
                                  {"bash_bin_path", bash}});
       return t->RunTraced({L"x"}, trace);
     },
     0,
     {L"interpreter: %T%\\sh\\bash.exe (from bash_bin_path)",
      L"env: RUNFILES_DIR=", L"env: PATH=%T%\\sh;",
      L"command: \"%T%\\sh\\bash.exe\" -c "}},
    {"self from the module's name when argv[0] names no file",
     [](TraceTest* t, const wchar_t* trace) {
       t->RemoveJavaManifest();
       t->MakeCopy(t->launcher_, t->PythonData(t->python_));
       SpawnOptions options;
       options.application = t->launcher_;
       options.set_env[kTraceVar] = trace;
       options.set_env[kRecorderOutVar] = t->RecordFile();
       options.unset_env = {L"RUNFILES_DIR", L"RUNFILES_MANIFEST_FILE",
                            L"RUNFILES_MANIFEST_ONLY"};
       return Spawn(L"nowhere\\app", options, t->temp().Sub(L"spawned"));
     },
     0,
     {L"self: %T%\\bin\\app.exe (from the module's name; argv[0] "
      L"nowhere\\app names no file)",
      L"runfiles: directory %T%\\bin\\app.exe.runfiles", L"exit: 0"}},
    {"print request",
     [](TraceTest* t, const wchar_t* trace) {
       t->RemoveJavaManifest();
       t->MakeCopy(t->launcher_, t->PythonData(t->python_));
       return t->RunTraced({L"--print_launcher_command"}, trace);
     },
     0,
     {L"command: printed, not run (--print_launcher_command among the "
      L"arguments)",
      L"exit: 0 (0x00000000)"}},
    {"a lookup that the manifest lacks",
     [](TraceTest* t, const wchar_t* trace) {
       t->MakeCopy(t->launcher_, t->PythonData(L"ws/py/python.exe"));
       return t->RunTraced({}, trace);
     },
     1,
     {L"runfiles: manifest mode (entries: 4)",
      L"error: Rlocation failed on ws/py/python.exe, path doesn't exist in "
      L"MANIFEST file",
      L"exit: 1 (launcher error)"}},
    {"control characters in echoed input",
     [](TraceTest* t, const wchar_t* trace) {
       t->RemoveJavaManifest();
       LaunchData data = t->PythonData(t->python_);
       data["note"] = L"a\x1b[31mb\x07\x85z\U0001F600";
       t->MakeCopy(t->launcher_, data);
       return t->RunTraced({L"one\ntwo\xd800"}, trace);
     },
     0,
     {L"launch data: note=a\\x1b[31mb\\x07\\u0085z\U0001F600",
      L"command: \"%T%\\py\\python.exe\" %T%\\bin\\app "
      L"\"one\\x0atwo\\ud800\""}},
    {"java, class path on the command line",
     [](TraceTest* t, const wchar_t* trace) {
       t->MakeJavaCopy();
       return t->RunTraced({}, trace);
     },
     0,
     {L"rlocation: local_jdk/bin/java.exe -> %T%\\jdk\\bin\\java.exe",
      L"rlocation: ws/lib/a.jar -> %T%\\lib\\a.jar (manifest)",
      L"classpath: * characters, limit 7000: on the command line",
      L"env: JAVA_RUNFILES=%T%\\bin\\app.exe.runfiles",
      L"command: \"%T%\\jdk\\bin\\java.exe\" -classpath", L"exit: 0"}},
    {"java, class path over the limit",
     [](TraceTest* t, const wchar_t* trace) {
       t->MakeJavaCopy();
       return t->RunTraced({L"--classpath_limit=10"}, trace);
     },
     0,
     {L"limit 10: over it, a classpath jar",
      L"classpath: junction run %T%\\bin\\app.exe.j\\",
      L"classpath: jar manifest %T%\\bin\\app-*.jar_manifest written",
      L"rlocation: ws/jdk/bin/jar.exe -> %T%\\jdk\\bin\\jar.exe (manifest)",
      L"command: \"%T%\\jdk\\bin\\jar.exe\" cvfm", L"streams: the null device",
      L"job: the child joined", L"child: exited with 0",
      L"cleanup: jar manifest %T%\\bin\\app-*.jar_manifest removed",
      L"classpath: classpath jar %T%\\bin\\app-",
      L"command: \"%T%\\jdk\\bin\\java.exe\" -classpath %T%\\bin\\app-",
      L"child: exited with 0",
      L"cleanup: classpath jar %T%\\bin\\app-*-classpath.jar removed",
      L"cleanup: removing junction run %T%\\bin\\app.exe.j\\", L"exit: 0"}},
};

void PrintTo(const TraceRow& row, std::ostream* os) { *os << row.name; }

std::string RowName(const ::testing::TestParamInfo<TraceRow>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, TraceTest, ::testing::ValuesIn(kRows), RowName);

// The tests that are no row of the table.
class TraceOutputTest : public TraceTest {
 public:
  // A Python copy in directory mode whose interpreter writes "out" to both
  // streams and exits with 3.
  void MakePrintingCopy() {
    RemoveJavaManifest();
    MakeCopy(launcher_, PythonData(python_));
  }
  ProcessOptions PrintingOptions() const {
    ProcessOptions options;
    options.set_env[kRecorderPrintVar] = L"out";
    options.set_env[kRecorderExitCodeVar] = L"3";
    return options;
  }
};

void ExpectSameRun(const ProcessResult& run, const ProcessResult& unset) {
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, unset.exit_code);
  EXPECT_EQ(run.stdout_bytes, unset.stdout_bytes);
  EXPECT_EQ(run.stderr_bytes, unset.stderr_bytes);
}

TEST_F(TraceOutputTest, UnsetOrEmptyChangesNoByte) {
  struct Case {
    const char* name;
    std::function<ProcessResult(TraceOutputTest*, const wchar_t* trace)> run;
    uint32_t exit_code;
    std::string stdout_bytes;  // with %T% for the temporary tree
    std::string stderr_bytes;  // with %T% for it, slashes forward
  };
  const Case cases[] = {
      {"child writing to both streams",
       [](TraceOutputTest* t, const wchar_t* trace) {
         t->MakePrintingCopy();
         return t->RunTraced({L"a"}, trace, t->PrintingOptions());
       },
       3, "out", "out"},
      {"print request",
       [](TraceOutputTest* t, const wchar_t* trace) {
         t->MakePrintingCopy();
         return t->RunTraced({L"--print_launcher_command"}, trace);
       },
       0,
       "%T%\\py\\python.exe\r\n%T%\\bin\\app\r\n--print_launcher_command\r\n",
       ""},
      {"launcher error",
       [](TraceOutputTest* t, const wchar_t* trace) {
         t->MakeCopy(t->launcher_, t->PythonData(L"ws/py/python.exe"));
         WriteFileBytes(t->launcher_ + L".runfiles_manifest", "ws/x y\n");
         return t->RunTraced({}, trace);
       },
       1, "",
       "LAUNCHER ERROR: Rlocation failed on ws/py/python.exe, path doesn't "
       "exist in MANIFEST file %T%/bin/app.exe.runfiles_manifest (from the "
       "file beside the copy)\r\n"},
  };
  const std::string root = ToUtf8(temp().path());
  auto expand = [&root](const std::string& text) {
    return ToUtf8(Expand(FromUtf8(text), FromUtf8(root)));
  };
  const std::string slashed_root = ToUtf8(WithForwardSlashes(temp().path()));
  auto expand_slashed = [&slashed_root](const std::string& text) {
    return ToUtf8(Expand(FromUtf8(text), FromUtf8(slashed_root)));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult unset = c.run(this, nullptr);
    ASSERT_TRUE(unset.started);
    EXPECT_EQ(unset.exit_code, c.exit_code);
    EXPECT_EQ(unset.stdout_bytes, expand(c.stdout_bytes));
    EXPECT_EQ(unset.stderr_bytes, expand_slashed(c.stderr_bytes));
    ExpectSameRun(c.run(this, L""), unset);
  }
  // The child got the same command line and environment either way.
  const std::vector<RecordedRun> runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].command_line, runs[1].command_line);
  EXPECT_EQ(runs[0].env, runs[1].env);
}

// The file form: the lines are appended to what the file holds, and the
// standard streams carry exactly what they carry without a trace.
TEST_F(TraceOutputTest, FileFormAppendsTheLinesAndLeavesTheStreamsAlone) {
  MakePrintingCopy();
  const ProcessResult unset = RunTraced({L"a"}, nullptr, PrintingOptions());
  const std::wstring file = temp().Sub(L"trace.log");
  ASSERT_TRUE(WriteFileBytes(file, "earlier\r\n"));
  ExpectSameRun(RunTraced({L"a"}, file.c_str(), PrintingOptions()), unset);
  ExpectSameRun(RunTraced({L"b"}, file.c_str(), PrintingOptions()), unset);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file, &bytes));
  std::vector<std::string> others;
  const std::vector<std::wstring> texts = TraceTexts(bytes, &others);
  EXPECT_EQ(others, std::vector<std::string>{"earlier\r"});
  const std::wstring root = temp().path();
  ExpectTraceLines(
      texts, {Expand(L"self: %T%\\bin\\app.exe (from argv[0])", root),
              Expand(L"command: \"%T%\\py\\python.exe\" %T%\\bin\\app a", root),
              L"child: exited with 3 (0x00000003)", L"exit: 3 (0x00000003)",
              Expand(L"self: %T%\\bin\\app.exe (from argv[0])", root),
              Expand(L"command: \"%T%\\py\\python.exe\" %T%\\bin\\app b", root),
              L"exit: 3 (0x00000003)"});
}

// A trace file that cannot be opened is reported once; the run then goes on
// as without a trace.
TEST_F(TraceOutputTest, UnwritableFileIsReportedOnceAndTheRunGoesOn) {
  MakePrintingCopy();
  const ProcessResult unset = RunTraced({L"a"}, nullptr, PrintingOptions());
  MakeDirs(temp().Sub(L"a directory"));
  const struct {
    const char* name;
    std::wstring value;
    std::string reason;  // the start of the reason after the file's name
  } cases[] = {
      {"missing folder", temp().Sub(L"none\\trace.log"), "(error: 3)"},
      {"a directory", temp().Sub(L"a directory"), "(error: 5)"},
      {"invalid name", temp().Sub(L"bad|name.log"), "(error: 123)"},
      {"no Windows form", L"/unix/trace.log", "Unix-style"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run =
        RunTraced({L"a"}, c.value.c_str(), PrintingOptions());
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, unset.exit_code);
    EXPECT_EQ(run.stdout_bytes, unset.stdout_bytes);
    const std::string report = "LAUNCHER ERROR: Cannot open the trace file " +
                               ToUtf8(c.value) + ": " + c.reason;
    EXPECT_EQ(run.stderr_bytes.compare(0, report.size(), report), 0)
        << run.stderr_bytes;
    EXPECT_EQ(run.stderr_bytes.find("LAUNCHER", 1), std::string::npos)
        << run.stderr_bytes;
    // The report, then what the child wrote.
    EXPECT_GE(run.stderr_bytes.size(), unset.stderr_bytes.size());
    EXPECT_EQ(run.stderr_bytes.substr(run.stderr_bytes.size() -
                                      unset.stderr_bytes.size()),
              unset.stderr_bytes);
  }
  EXPECT_EQ(Runs().size(), 5u);
}

// A class path entry on another drive is reached through a junction; where
// the platform cannot make one (Wine), the trace still shows the decision
// before the failure.
TEST_F(TraceOutputTest, EntryOnAnotherDriveShowsItsJunction) {
  MappedDrive drive;
  std::wstring other_root = drive.root();
  if (other_root.empty()) other_root = OtherExistingDriveRoot(bin_);
  if (other_root.empty()) GTEST_SKIP() << "no other drive";
  // The entry need not exist: its directory, the drive's root, does.
  const std::wstring other = other_root + L"c.jar";
  std::string manifest;
  ASSERT_TRUE(ReadFileBytes(launcher_ + L".runfiles_manifest", &manifest));
  ASSERT_TRUE(WriteFileBytes(launcher_ + L".runfiles_manifest",
                             manifest + "ws/c.jar " + ToUtf8(other) + "\n"));
  data_["classpath"] = L"lib/a.jar;c.jar";
  MakeJavaCopy();
  const ProcessResult result = RunTraced({L"--classpath_limit=10"}, L"1");
  ASSERT_TRUE(result.started);
  std::vector<std::string> others;
  const std::vector<std::wstring> texts =
      TraceTexts(result.stderr_bytes, &others);
  const std::wstring decision = L"classpath: " + other +
                                L" is on another drive than " + bin_ +
                                L": reached through a junction";
  if (JunctionProblem().empty()) {
    EXPECT_EQ(result.exit_code, 0u);
    ExpectTraceLines(
        texts, {decision,
                L"classpath: junction " + bin_ + L"\\app.exe.j\\*\\0 -> " +
                    other_root.substr(0, 2),
                L"cleanup: removing junction run ", L"exit: 0"});
  } else {
    EXPECT_EQ(result.exit_code, 1u);
    ExpectTraceLines(texts, {decision, L"error: CreateClasspathJar failed",
                             L"exit: 1 (launcher error)"});
  }
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
