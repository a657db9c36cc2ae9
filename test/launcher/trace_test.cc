// The launcher's trace (KELVO_LAUNCHER_TRACE) through real launcher copies:
// the lines each decision gives, the file form, a file that cannot be
// written, and that an unset variable changes no byte of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/java/java_fixture.h"
#include "test/support/launcher_fixture.h"
#include "test/support/spawn.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

using trune_util::AutoHandle;

// Starts real copies of a launcher as child processes with its trace variable set, empty or unset,
// and compares exit codes, stream bytes and trace lines with what each case expects. A case first
// builds its tree and copy, then runs it; the captured bytes go through TraceTexts, which strips
// the line form, and on to ExpectTraceLines, which looks for patterns in order. The table rows
// cover the launcher's decisions. The later tests take a run without the trace as their reference
// and compare other runs of the same copy with it.
constexpr wchar_t kTraceVar[] = L"KELVO_LAUNCHER_TRACE";
// An array and not a pointer, so that sizeof minus one gives the prefix length without the
// terminating null: 16 here.
constexpr char kTracePrefix[] = "LAUNCHER TRACE: ";

// The texts of the trace lines in `bytes` (what follows "LAUNCHER TRACE: pid
// P, N ms: "), checking the form of each; `pids` (unless null) gets each
// line's P. `others` gets the lines that are not trace lines.
std::vector<std::wstring> TraceTexts(const std::string& bytes,
                                     std::vector<std::string>* others,
                                     std::vector<uint32_t>* pids = nullptr) {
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
    // A number in decimal at `*i`, then `after`.
    auto number = [&line](size_t* i, const char* after, uint32_t* value) {
      const size_t digits = *i;
      *value = 0;
      while (*i < line.size() && line[*i] >= '0' && line[*i] <= '9') {
        *value = *value * 10 + static_cast<uint32_t>(line[(*i)++] - '0');
      }
      const size_t size = std::strlen(after);
      const bool ok = *i > digits && line.compare(*i, size, after) == 0;
      *i += size;
      return ok;
    };
    size_t i = sizeof(kTracePrefix) - 1;
    uint32_t pid = 0, ms = 0;
    EXPECT_EQ(line.compare(i, 4, "pid "), 0) << line;
    i += 4;
    EXPECT_TRUE(number(&i, ", ", &pid)) << line;
    EXPECT_TRUE(number(&i, " ms: ", &ms)) << line;
    if (pids != nullptr) pids->push_back(pid);
    texts.push_back(FromUtf8(line.substr(std::min(i, line.size()))));
  }
  return texts;
}

// Whether the pieces of `pattern` between its "*"s stand in `text` in this
// order (letters compared without regard to case: the launcher lower-cases
// some paths).
bool HoldsPattern(const std::wstring& text, const std::wstring& pattern) {
  // Nothing anchors the pattern to either end of the text, so "exit: 0" also holds for "exit: 0
  // (0x00000000)", and an empty pattern holds for any text.
  const std::wstring lower_text = Lower(text);
  const std::wstring lower_pattern = Lower(pattern);
  size_t at = 0;
  size_t piece_start = 0;
  for (;;) {
    const size_t star = lower_pattern.find(L'*', piece_start);
    const std::wstring piece = lower_pattern.substr(
        piece_start,
        star == std::wstring::npos ? std::wstring::npos : star - piece_start);
    // Taking the earliest place for each piece is enough: it leaves the most text for the pieces
    // after it. "classpath: * characters" needs "classpath: " first and " characters" somewhere
    // behind it.
    at = lower_text.find(piece, at);
    if (at == std::wstring::npos) return false;
    at += piece.size();
    // No further star means that this was the last piece, and it was found.
    if (star == std::wstring::npos) return true;
    piece_start = star + 1;
  }
}

// Each of `expected`, in order, is held by a trace line of its own.
void ExpectTraceLines(const std::vector<std::wstring>& texts,
                      const std::vector<std::wstring>& expected) {
  // Index of the first trace line not yet used up. Lines between two matches are skipped, so a
  // list of patterns may leave out lines but must keep their order, and two equal patterns need
  // two lines.
  size_t next = 0;
  for (const std::wstring& want : expected) {
    size_t found = next;
    while (found < texts.size() && !HoldsPattern(texts[found], want)) {
      ++found;
    }
    // The first missing pattern ends the check, with the whole trace in the message; searching on
    // for later patterns would have no sound starting place.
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
  // The search resumes behind the inserted path, so a path that itself held "%T%" would not be
  // expanded again and the loop ends.
  for (size_t at = text.find(L"%T%"); at != std::wstring::npos;
       at = text.find(L"%T%", at + root.size())) {
    text.replace(at, 3, root);
  }
  return text;
}

// Declared ahead because the two types need each other: the fixture takes the row as its parameter
// type, and the row's function takes a pointer to the fixture.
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

  // The base class sets up first, then the recorder is put at python_, the path that rows name as
  // interpreter or as the target of a manifest entry.
  void SetUp() override {
    JavaLauncherTest::SetUp();
    python_ = temp().Sub(L"py\\python.exe");
    PlaceRecorder(python_);
  }

  // Just the interpreter differs between callers, and its form picks the launcher's path: an
  // absolute path is taken as it is, "ws/py/python.exe" is looked up in the runfiles, and "python"
  // is left to the system's search.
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
    // Null and L"" are different requests: null takes the variable out of the run's environment,
    // while L"" passes on an empty value. `options` is a copy, so the caller's own stays
    // unchanged.
    if (trace != nullptr) {
      options.set_env[kTraceVar] = trace;
    } else {
      // Removed explicitly, so that a value in the environment of the test run itself does not
      // switch the trace on.
      options.unset_env.push_back(kTraceVar);
    }
    return RunCopyAs(launcher_, arguments, options);
  }

  // Path of the recorder that plays python.exe, inside the temporary tree; set in SetUp.
  std::wstring python_;
};

// The run gets the fixture as an argument because the table is built before any test object or
// temporary tree exists.
struct TraceRow {
  // Also becomes part of the test's name through RowName, so two rows must still differ once
  // punctuation and spaces have turned into underscores.
  const char* name;
  // Makes the tree and runs the copy with the given trace value.
  std::function<ProcessResult(TraceTest*, const wchar_t* trace)> run;
  // The exit code of the launcher: the child's own if one ran, otherwise that of the launcher's
  // decision or error.
  uint32_t exit_code;
  // Patterns for ExpectTraceLines: they may hold "*" and must stand in the order of the trace, but
  // need not cover all of it.
  std::vector<std::wstring> lines;  // with %T% for the temporary tree
};

TEST_P(TraceTest, DecisionGivesItsLines) {
  const TraceRow& row = GetParam();
  const std::wstring root = temp().path();
  // The value "1" sends the trace to the standard error stream, where it can mix with what the
  // launcher and the child write there.
  const ProcessResult result = row.run(this, L"1");
  // Without a started process the exit code and bytes below mean nothing, so the test stops here.
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, row.exit_code);
  // Collected because TraceTexts needs somewhere to put them; this test does not check them, so a
  // row may print other lines too.
  std::vector<std::string> others;
  const std::vector<std::wstring> texts =
      TraceTexts(result.stderr_bytes, &others);
  std::vector<std::wstring> expected;
  for (const std::wstring& line : row.lines) {
    // Expanded here and not in the table, since the temporary path is known only once the fixture
    // is set up.
    expected.push_back(Expand(line, root));
  }
  ExpectTraceLines(texts, expected);
  // Echoed input never reaches the stream as a control character.
  for (char c : result.stderr_bytes) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and so
    // count as below 0x20.
    EXPECT_TRUE(c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x20)
        << "control byte " << static_cast<int>(c);
  }
}

const TraceRow kRows[] = {
    {"python, directory mode, absolute interpreter",
     [](TraceTest* t, const wchar_t* trace) {
       // With the Java manifest still beside the copy the launcher would choose manifest mode, and
       // the two "no manifest" lines would not appear.
       t->RemoveJavaManifest();
       t->MakeCopy(t->launcher_, t->PythonData(t->python_));
       ProcessOptions options;
       // A code other than 0 shows that the child's result is passed on: 7 must turn up in the
       // child line, the exit line and the process's own exit code.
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
       // Takes the place of the Java tree's manifest, hence "entries: 1". An entry is the runfiles
       // path, a space and the real path. The pattern for RUNFILES_MANIFEST_FILE starts with "*"
       // because that value has forward slashes.
       WriteFileBytes(t->launcher_ + L".runfiles_manifest",
                      ToUtf8(L"ws/py/python.exe " + t->python_ + L"\n"));
       return t->RunTraced({}, trace);
     },
     0,
     {L"runfiles: manifest %T%\\bin\\app.exe.runfiles_manifest (from the "
      L"file beside the copy)",
      L"runfiles: manifest mode (lines read: 1, entries kept: 1 of 1 "
      L"wanted)",
      L"rlocation: ws/py/python.exe -> %T%\\py\\python.exe (manifest)",
      L"interpreter: %T%\\py\\python.exe (from python_bin_path)",
      L"runfiles: the manifest's memory is given back",
      L"env: RUNFILES_MANIFEST_ONLY=1",
      L"env: RUNFILES_MANIFEST_FILE=*/bin/app.exe.runfiles_manifest",
      L"child: exited with 0", L"exit: 0"}},
    {"manifest named by RUNFILES_MANIFEST_FILE",
     [](TraceTest* t, const wchar_t* trace) {
       // The Java manifest is left beside the copy on purpose of the case: the variable must win
       // over it.
       t->MakeCopy(t->launcher_, t->PythonData(L"ws/py/python.exe"));
       const std::wstring manifest = t->temp().Sub(L"m\\MANIFEST");
       // The folder has to exist before the manifest can be written into it.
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
       // An empty manifest counts as found but gives directory mode. The lookup then joins the
       // directory and the path to rf/ws/py/python.exe, where nothing was placed, so the launcher
       // falls back to the bare name.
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
       // The launcher adds the extension, so "python" is traced as python.exe. The system's search
       // finds none, which gives exit code 2 as in the row above.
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
       // SetUp places just the Python recorder, so this row has to put its own at the Bash path
       // before the run.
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
       // Started through Spawn directly, because argv[0] must differ from the file that is run:
       // `application` names the real copy and the command line says nowhere\app.
       SpawnOptions options;
       options.application = t->launcher_;
       // Assigned without a null check, so this row must be run with a trace value; the table's
       // test passes L"1".
       options.set_env[kTraceVar] = trace;
       options.set_env[kRecorderOutVar] = t->RecordFile();
       // Inherited values of these would send the launcher to other runfiles than the directory
       // beside the copy, which the row expects.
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
       // Keeps the Java manifest with its four entries, none of them for ws/py/python.exe. In
       // manifest mode a missing entry is an error, with no fallback to a bare name, so no child
       // starts.
       t->MakeCopy(t->launcher_, t->PythonData(L"ws/py/python.exe"));
       return t->RunTraced({}, trace);
     },
     1,
     {L"runfiles: manifest mode (lines read: 4, entries kept: 0 of 1 "
      L"wanted)",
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
       // The Java manifest stays, as the lookups of java.exe and a.jar go through it. The count of
       // characters is a "*" in the pattern because it changes with the length of the temporary
       // path.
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
       // Any class path with full paths is longer than 10 characters, so two children run: jar.exe
       // builds the classpath jar, then java.exe uses it. The order of the patterns also checks
       // the cleanup: the jar manifest goes before java.exe starts, the jar and the junctions
       // after it has ended.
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

// Found by GoogleTest through the row's namespace; without it a failure would show the row as raw
// bytes.
void PrintTo(const TraceRow& row, std::ostream* os) { *os << row.name; }

// GoogleTest accepts just letters, digits and underscores here. "java, class path over the limit"
// becomes "java__class_path_over_the_limit", the comma and the space giving one underscore each.
std::string RowName(const ::testing::TestParamInfo<TraceRow>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    // The cast is needed because isalnum is undefined for negative values other than EOF.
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
    // May be called again on the same tree, as happens when a case runs once with the variable
    // unset and once with it empty.
    RemoveJavaManifest();
    MakeCopy(launcher_, PythonData(python_));
  }
  // These variables are meant for the recorder; they reach it through the launcher's environment,
  // which the child inherits.
  ProcessOptions PrintingOptions() const {
    ProcessOptions options;
    options.set_env[kRecorderPrintVar] = L"out";
    options.set_env[kRecorderExitCodeVar] = L"3";
    return options;
  }
};

void ExpectSameRun(const ProcessResult& run, const ProcessResult& unset) {
  // A failed ASSERT leaves this helper alone, not the test that called it.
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
  // Apart from the (empty) variable itself, which the child inherits.
  std::map<std::wstring, std::wstring> empty_run_env = runs[1].env;
  EXPECT_EQ(empty_run_env[kTraceVar], L"");
  empty_run_env.erase(kTraceVar);
  EXPECT_EQ(runs[0].env, empty_run_env);
}

// The file form: the lines are appended to what the file holds, and the
// standard streams carry exactly what they carry without a trace.
TEST_F(TraceOutputTest, FileFormAppendsTheLinesAndLeavesTheStreamsAlone) {
  MakePrintingCopy();
  const ProcessResult unset = RunTraced({L"a"}, nullptr, PrintingOptions());
  const std::wstring file = temp().Sub(L"trace.log");
  // Made empty first, as a build tool may.
  ASSERT_TRUE(WriteFileBytes(file, ""));
  ExpectSameRun(RunTraced({L"a"}, file.c_str(), PrintingOptions()), unset);
  ExpectSameRun(RunTraced({L"b"}, file.c_str(), PrintingOptions()), unset);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file, &bytes));
  std::vector<std::string> others;
  std::vector<uint32_t> pids;
  const std::vector<std::wstring> texts = TraceTexts(bytes, &others, &pids);
  EXPECT_TRUE(others.empty());
  // Each run's lines name its process, "self" first.
  ASSERT_FALSE(pids.empty());
  const size_t second = std::find_if(pids.begin(), pids.end(),
                                     [&pids](uint32_t p) { return p != pids[0]; }) -
                        pids.begin();
  ASSERT_LT(second, pids.size());
  EXPECT_EQ(texts[second].rfind(L"self: ", 0), 0u);
  EXPECT_TRUE(std::all_of(pids.begin() + second, pids.end(),
                          [&pids, second](uint32_t p) { return p == pids[second]; }));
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
  // A trace file whose lock another run holds and never lets go: the
  // launcher waits a while, then goes on without the trace.
  const std::wstring held = temp().Sub(L"held.log");
  ASSERT_TRUE(WriteFileBytes(held, ""));
  AutoHandle holder(CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  OVERLAPPED lock_byte = {};
  lock_byte.Offset = 0xfffffff0;
  lock_byte.OffsetHigh = 0x7fffffff;
  ASSERT_TRUE(LockFileEx(holder.Get(),
                         LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                         0, 1, 0, &lock_byte));
  const struct {
    const char* name;
    std::wstring value;
    std::string reason;  // the start of the reason after the file's name
    std::string echoed;  // the name as the report shows it; empty: as given
  } cases[] = {
      {"missing folder", temp().Sub(L"none\\trace.log"), "(error: 3)", ""},
      {"a directory", temp().Sub(L"a directory"), "(error: 5)", ""},
      {"invalid name", temp().Sub(L"bad|name.log"), "(error: 123)", ""},
      {"no Windows form", L"/unix/trace.log", "Unix-style", ""},
      {"control characters, escaped",
       temp().Sub(L"none\\a\x1b[31m\r\nforged.log"), "(error: ",
       ToUtf8(temp().Sub(L"none\\a")) + "\\x1b[31m\\x0d\\x0aforged.log"},
      {"lock never let go", held, "(error: 33)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run =
        RunTraced({L"a"}, c.value.c_str(), PrintingOptions());
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, unset.exit_code);
    EXPECT_EQ(run.stdout_bytes, unset.stdout_bytes);
    const std::string report =
        "LAUNCHER ERROR: Cannot open the trace file " +
        (c.echoed.empty() ? ToUtf8(c.value) : c.echoed) + ": " + c.reason;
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
  EXPECT_EQ(Runs().size(), 7u);
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(held, &bytes));
  EXPECT_EQ(bytes, "");
}

// The trace writes only where that is safe: a new or empty file, or one that
// holds a trace. Anything else, and a device name other than NUL, is refused
// with one line; the run goes on as without a trace, the file untouched.
TEST_F(TraceOutputTest, WritesOnlyToATraceOrAnEmptyFile) {
  MakePrintingCopy();
  const ProcessResult unset = RunTraced({L"a"}, nullptr, PrintingOptions());
  std::string copy_bytes;
  ASSERT_TRUE(ReadFileBytes(launcher_, &copy_bytes));
  const std::string earlier_trace = "LAUNCHER TRACE: pid 1, 0 ms: self: x\r\n";
  const std::string manifest_bytes = "ws/a C:\\a\n";
  const std::string empty;
  const std::string refused =
      "it is not empty and does not begin with \"LAUNCHER TRACE: \", so it is "
      "left as it is";
  const std::string device =
      "it names a device; of the devices, the trace writes only to NUL";
  const struct {
    const char* name;
    const wchar_t* value;          // in a working directory of its own
    const std::string* before;     // the file's bytes before; null: none
    const std::string* reason;     // null: the trace is written
    bool file_expected;            // a file of that name afterwards
  } cases[] = {
      {"another launcher copy", L"other.exe", &copy_bytes, &refused, true},
      {"a manifest", L"MANIFEST", &manifest_bytes, &refused,
       true},
      {"new file", L"new.log", nullptr, nullptr, true},
      {"empty file", L"empty.log", &empty, nullptr, true},
      {"a trace", L"trace.log", &earlier_trace, nullptr, true},
      {"CON", L"CON", nullptr, &device, false},
      {"AUX", L"aux", nullptr, &device, false},
      {"COM1", L"COM1", nullptr, &device, false},
      {"CONOUT$", L"CONOUT$", nullptr, &device, false},
      {"nul.txt", L"nul.txt", nullptr, &device, false},
      {"a device name in a folder", L"sub\\Con .log", nullptr, &device, false},
      {"a device name, many spaces before its extension", L"aux     .log",
       nullptr, &device, false},
      {"NUL", L"NUL", nullptr, nullptr, false},
      {"0 is off", L"0", nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir cwd;
    MakeDirs(cwd.Sub(L"sub"));
    const std::wstring file = cwd.Sub(c.value);
    if (c.before != nullptr) {
      ASSERT_TRUE(WriteFileBytes(file, *c.before));
    }
    ProcessOptions options = PrintingOptions();
    options.current_dir = cwd.path();
    const ProcessResult run = RunTraced({L"a"}, c.value, options);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, unset.exit_code);
    EXPECT_EQ(run.stdout_bytes, unset.stdout_bytes);
    const std::string report =
        c.reason == nullptr
            ? ""
            : "LAUNCHER ERROR: Cannot open the trace file " + ToUtf8(c.value) +
                  ": " + *c.reason + "\r\n";
    EXPECT_EQ(run.stderr_bytes, report + unset.stderr_bytes);
    std::string after;
    const bool exists = ReadFileBytes(file, &after);
    std::vector<std::wstring> listing = ListDir(cwd.path());
    listing.erase(std::remove(listing.begin(), listing.end(), L"sub"),
                  listing.end());
    EXPECT_EQ(listing.size(), c.file_expected ? 1u : 0u);
    EXPECT_TRUE(ListDir(cwd.Sub(L"sub")).empty());
    if (!c.file_expected) continue;
    ASSERT_TRUE(exists);
    if (c.reason != nullptr) {
      EXPECT_TRUE(after == *c.before) << "the file was written to";
      continue;
    }
    const std::string kept = c.before != nullptr ? *c.before : "";
    ASSERT_GT(after.size(), kept.size());
    EXPECT_EQ(after.compare(0, kept.size(), kept), 0);
    std::vector<std::string> others;
    const std::vector<std::wstring> texts =
        TraceTexts(after.substr(kept.size()), &others);
    EXPECT_TRUE(others.empty());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].rfind(L"self: ", 0), 0u);
    EXPECT_EQ(texts.back(), L"exit: 3 (0x00000003)");
  }
}

// Launches side by side that append to one file keep every line whole and
// lose none; each line names its process, and "self" is each run's first.
TEST_F(TraceOutputTest, SharedFileKeepsEveryLineOfEveryRun) {
  MakePrintingCopy();
  const std::wstring file = temp().Sub(L"shared.log");
  // One run alone gives the number of lines of each.
  ASSERT_EQ(RunTraced({L"a"}, file.c_str(), PrintingOptions()).exit_code, 3u);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file, &bytes));
  std::vector<std::string> others;
  const size_t lines_per_run = TraceTexts(bytes, &others).size();
  ASSERT_GT(lines_per_run, 5u);
  ASSERT_TRUE(WriteFileBytes(file, ""));

  // Started suspended, all from this thread, and then let go together, so
  // that the runs overlap. (Starts from forty threads at once now and then
  // hang in the system's process creation under user-mode emulation.) Each
  // run keeps its own process id: all are alive, or held, until the end.
  constexpr int kRuns = 40;
  SpawnOptions options;
  options.set_env = PrintingOptions().set_env;
  options.set_env[kTraceVar] = file;
  options.unset_env = {L"RUNFILES_DIR", L"RUNFILES_MANIFEST_FILE",
                       L"RUNFILES_MANIFEST_ONLY"};
  for (const wchar_t* name : kJavaVariables) options.unset_env.push_back(name);
  MakeDirs(temp().Sub(L"out"));
  std::vector<std::unique_ptr<SpawnedProcess>> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back(new SpawnedProcess(
        Quoted(launcher_) + L" a", options,
        temp().Sub(L"out\\" + std::to_wstring(i))));
    ASSERT_TRUE(runs.back()->started()) << runs.back()->start_error();
  }
  for (auto& run : runs) run->Resume();
  for (auto& run : runs) {
    const ProcessResult result = run->Wait(60000);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 3u);
  }

  ASSERT_TRUE(ReadFileBytes(file, &bytes));
  std::vector<uint32_t> pids;
  const std::vector<std::wstring> texts = TraceTexts(bytes, &others, &pids);
  EXPECT_TRUE(others.empty()) << others.size() << " torn lines, the first: "
                              << (others.empty() ? "" : others[0]);
  EXPECT_EQ(texts.size(), kRuns * lines_per_run);
  std::map<uint32_t, std::vector<std::wstring>> by_run;
  for (size_t i = 0; i < texts.size(); ++i) by_run[pids[i]].push_back(texts[i]);
  EXPECT_EQ(by_run.size(), static_cast<size_t>(kRuns));
  for (const auto& run : by_run) {
    EXPECT_EQ(run.second.size(), lines_per_run);
    EXPECT_EQ(run.second[0].rfind(L"self: ", 0), 0u) << ToUtf8(run.second[0]);
    EXPECT_EQ(run.second.back(), L"exit: 3 (0x00000003)");
  }
}

// A relative file name is made absolute once and handed on: a launcher that
// the program starts, in whatever directory, writes to the same file.
TEST_F(TraceOutputTest, RelativeFileIsHandedOnAbsolute) {
  MakePrintingCopy();
  TempDir cwd;
  ProcessOptions options = PrintingOptions();
  options.current_dir = cwd.path();
  ASSERT_EQ(RunTraced({L"a"}, L"logs\\..\\t.log", options).exit_code, 3u);
  EXPECT_TRUE(PathExists(cwd.Sub(L"t.log")));
  const std::vector<RecordedRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(Lower(runs[0].env.at(kTraceVar)), Lower(cwd.Sub(L"t.log")));
}

// A class path entry on another drive is reached through a junction; where
// the platform cannot make one (Wine), the trace still shows the decision
// before the failure.
TEST_F(TraceOutputTest, EntryOnAnotherDriveShowsItsJunction) {
  MappedDrive drive;
  std::wstring other_root = drive.root();
  // An empty root means that no drive could be mapped, so a drive already there is tried, other
  // than the one of bin_.
  if (other_root.empty()) other_root = OtherExistingDriveRoot(bin_);
  if (other_root.empty()) GTEST_SKIP() << "no other drive";
  // The entry need not exist: its directory, the drive's root, does.
  const std::wstring other = other_root + L"c.jar";
  std::string manifest;
  ASSERT_TRUE(ReadFileBytes(launcher_ + L".runfiles_manifest", &manifest));
  // Appended and not replaced, because the run still looks up java.exe, jar.exe and a.jar in the
  // existing entries.
  ASSERT_TRUE(WriteFileBytes(launcher_ + L".runfiles_manifest",
                             manifest + "ws/c.jar " + ToUtf8(other) + "\n"));
  // Set before MakeJavaCopy, so that the copy is made with it. "c.jar" is looked up as ws/c.jar,
  // the entry added above.
  data_["classpath"] = L"lib/a.jar;c.jar";
  MakeJavaCopy();
  // The low limit forces the classpath jar, the path on which entries are reached through
  // junctions.
  const ProcessResult result = RunTraced({L"--classpath_limit=10"}, L"1");
  ASSERT_TRUE(result.started);
  std::vector<std::string> others;
  const std::vector<std::wstring> texts =
      TraceTexts(result.stderr_bytes, &others);
  // Expected in both branches: the decision is traced before the junction is tried.
  const std::wstring decision = L"classpath: " + other +
                                L" is on another drive than " + bin_ +
                                L": reached through a junction";
  // An empty text means that junctions can be made here.
  if (JunctionProblem().empty()) {
    EXPECT_EQ(result.exit_code, 0u);
    // The first two characters of the root are the drive without its backslash, "X:" for "X:\".
    // The "*" stands for the part of the junction's path that differs between runs.
    ExpectTraceLines(
        texts, {decision,
                L"classpath: junction " + bin_ + L"\\app.exe.j\\*\\0 -> " +
                    other_root.substr(0, 2),
                L"cleanup: removing junction run ", L"exit: 0"});
  } else {
    // Without the junction there is no classpath jar, so the launcher ends with its own error
    // code.
    EXPECT_EQ(result.exit_code, 1u);
    ExpectTraceLines(texts, {decision, L"error: CreateClasspathJar failed",
                             L"exit: 1 (launcher error)"});
  }
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
