// The Java launcher: launcher flags, the JVM command line and, for a class
// path over the limit, a classpath jar whose manifest names the entries.
#include "launcher/java_launcher.h"

#include <memory>
#include <utility>

#include "launcher/util/environment.h"
#include "launcher/util/error_report.h"
#include "launcher/util/escaping.h"
#include "launcher/util/file_system.h"
#include "launcher/util/message_format.h"
#include "launcher/util/path_strings.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/std_stream.h"
#include "src/main/cpp/util/strings.h"

namespace kelvo {
namespace launcher {

namespace {

using trune_util::AppendAscii;

const wchar_t kPrintJavabin[] = L"--print_javabin";

std::vector<std::wstring> ClasspathEntries(const std::wstring& classpath) {
  return SplitAtSeparator(classpath, L';');
}

std::wstring EnvironmentValue(const wchar_t* name,
                              const wchar_t* default_value) {
  std::wstring value;
  if (!ReadEnvironmentVariable(name, &value)) value = default_value;
  return value;
}

void Append(const std::vector<std::wstring>& pieces,
            std::vector<std::wstring>* list) {
  for (const std::wstring& piece : pieces) list->push_back(piece);
}

// The JDWP agent option for a debugging port, or empty for none.
std::wstring DebugAgentOption(const std::wstring& port) {
  if (port.empty()) return std::wstring();
  std::wstring option;
  AppendAscii("-agentlib:jdwp=transport=dt_socket,server=y,suspend=", &option);
  option += EnvironmentValue(L"DEFAULT_JVM_DEBUG_SUSPEND", L"y");
  AppendAscii(",address=", &option);
  option += port;
  std::wstring persistent;
  if (ReadEnvironmentVariable(L"PERSISTENT_TEST_RUNNER", &persistent) &&
      persistent == L"true") {
    AppendAscii(",quiet=y", &option);
  }
  return option;
}

// The JVM options from JVM_FLAGS, the launch data's tab-separated
// `jvm_flags` and TEST_TMPDIR, in this order.
std::vector<std::wstring> JvmOptions(const std::wstring& launch_data_flags) {
  std::vector<std::wstring> options;
  std::wstring env_flags;
  if (ReadEnvironmentVariable(L"JVM_FLAGS", &env_flags)) {
    Append(SplitAtSeparator(env_flags, L' '), &options);
  }
  Append(SplitAtSeparator(launch_data_flags, L'\t'), &options);
  std::wstring test_tmpdir;
  if (ReadEnvironmentVariable(L"TEST_TMPDIR", &test_tmpdir) &&
      IsConvertibleExistingDirectory(test_tmpdir.c_str())) {
    options.push_back(L"-Djava.io.tmpdir=" + test_tmpdir);
  }
  return options;
}

// A path beside the launcher as the file system takes it. A long one is
// cleaned up (separators, "." and "..", trailing dots) and made absolute
// first: after the device prefix the system takes every character
// literally. Short paths stay as they are.
std::wstring PathBesideLauncher(const std::wstring& path, bool prefixed) {
  if (!trune_util::NeedsDevicePrefix(path)) return path;
  const std::wstring absolute = ToAbsoluteWindowsPathOrExit(path.c_str());
  return prefixed ? absolute : trune_util::SkipDevicePrefix(absolute.c_str());
}

// A path relative to the current directory: not empty, not rooted, no
// drive.
bool IsPlainRelativePath(const std::wstring& path) {
  return !path.empty() && path[0] != L'\\' && path[0] != L'/' &&
         path.find(L':') == std::wstring::npos;
}

// Removes the run's file at `*path` (`what` names it in the trace) unless
// it is forgotten already, and forgets it.
void RemoveRunFile(const char* what, std::wstring* path) {
  if (path->empty()) return;
  const bool removed = RemoveFileAtPath(path->c_str());
  Trace("cleanup: %hs %s %hs", what, path->c_str(),
        removed ? "removed" : "not removed");
  path->clear();
}

}  // namespace

bool JavaBinaryLauncher::ApplyLauncherFlag(const std::wstring& argument) {
  if (argument == L"--debug") {
    jvm_debug_port = EnvironmentValue(L"DEFAULT_JVM_DEBUG_PORT", L"5005");
    return true;
  }
  // Flags whose value is kept as it is given.
  if (ExtractFlagValue(argument, "--debug=", &jvm_debug_port) ||
      ExtractFlagValue(argument, "--main_advice=", &main_advice) ||
      ExtractFlagValue(argument, "--main_advice_classpath=",
                       &main_advice_classpath)) {
    return true;
  }
  std::wstring value;
  if (ExtractFlagValue(argument, "--jvm_flag=", &value)) {
    extra_jvm_flags.push_back(value);
  } else if (ExtractFlagValue(argument, "--jvm_flags=", &value)) {
    Append(SplitAtSeparator(value, L' '), &extra_jvm_flags);
  } else if (argument == L"--singlejar") {
    singlejar = true;
  } else if (argument == kPrintJavabin) {
    print_javabin = true;
  } else if (ExtractFlagValue(argument, "--classpath_limit=", &value)) {
    if (!ParseClasspathLimit(value, &classpath_limit)) {
      ReportErrorAndExit("Invalid value for --classpath_limit: %s",
                         value.c_str());
    }
  } else {
    return false;
  }
  return true;
}

std::vector<std::wstring> JavaBinaryLauncher::CollectProgramArguments() {
  std::vector<std::wstring> program_arguments;
  const std::vector<std::wstring>& arguments = GetLauncherArguments();
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    std::wstring value;
    if (ExtractFlagValue(argument, "--wrapper_script_flag=", &value)) {
      if (!ApplyLauncherFlag(value)) {
        ReportErrorAndExit("invalid wrapper argument '%s'", argument.c_str());
      }
    } else if (!program_arguments.empty() || !ApplyLauncherFlag(argument)) {
      // Plain launcher flags count only before the first program argument.
      program_arguments.push_back(argument);
    }
  }
  return program_arguments;
}

std::vector<RunfilesPath> JavaBinaryLauncher::WantedRunfilesPaths(
    const LaunchInfo& launch_info) {
  // As BuildCommand, BuildClasspath and CreateClasspathJar look them up.
  std::vector<RunfilesPath> wanted;
  WantPath(launch_info, "java_bin_path", true, &wanted);
  const LaunchInfo::const_iterator classpath = launch_info.find("classpath");
  if (classpath != launch_info.end()) {
    for (std::wstring& piece : ClasspathEntries(classpath->second)) {
      wanted.push_back({std::move(piece), false});
    }
  }
  WantPath(launch_info, "jar_bin_path", false, &wanted);
  return wanted;
}

std::wstring JavaBinaryLauncher::BuildClasspath() {
  if (singlejar) {
    const std::wstring deploy_jar = GetBasePath() + L"_deploy.jar";
    if (!IsExistingFile(deploy_jar.c_str())) {
      ReportErrorAndExit(
          "Option --singlejar was passed, but %s does not exist.\n  (You may "
          "need to build it explicitly.)",
          deploy_jar.c_str());
    }
    Trace("classpath: the deploy jar %s (--singlejar)", deploy_jar.c_str());
    return deploy_jar + L";";
  }
  std::wstring classpath;
  if (!main_advice_classpath.empty()) {
    classpath += main_advice_classpath;
    classpath += L';';
  }
  for (const std::wstring& piece :
       ClasspathEntries(LookupLaunchInfo("classpath"))) {
    classpath += GetRunfiles().Rlocation(piece, false);
    classpath += L';';
  }
  return classpath;
}

bool JavaBinaryLauncher::BuildCommand(ChildCommand* command) {
  const std::vector<std::wstring> program_arguments = CollectProgramArguments();

  std::wstring java_runfiles;
  if (!ReadEnvironmentVariable(L"JAVA_RUNFILES", &java_runfiles)) {
    java_runfiles = GetRunfiles().DirectoryBesideLauncher();
  }
  const EnvironmentVariable java_runfiles_variable(L"JAVA_RUNFILES",
                                                   java_runfiles);

  StartCommand(GetRunfiles().Rlocation(LookupLaunchInfo("java_bin_path"), true),
               command);
  command->environment.push_back(java_runfiles_variable);
  // Read only when needed, so that a print request works without the key.
  const std::wstring start_class =
      print_javabin ? std::wstring() : LookupLaunchInfo("java_start_class");
  if (print_javabin || start_class == kPrintJavabin) {
    Trace("command: the JVM's path printed, nothing run (%s)", kPrintJavabin);
    trune_util::WriteWideText(trune_util::StdStream::kOutput,
                              command->executable + L"\n");
    return false;
  }

  const std::wstring classpath = BuildClasspath();
  const std::wstring debug_option = DebugAgentOption(jvm_debug_port);
  const std::vector<std::wstring> jvm_options =
      JvmOptions(LookupLaunchInfo("jvm_flags"));

  std::vector<std::wstring>& arguments = command->arguments;
  arguments.push_back(L"-classpath");
  // The limit counts the string with its final ";", the JVM gets it without:
  // it reads an empty last entry as the current directory.
  const bool over_limit =
      ExceedsClasspathLimit(classpath.size(), classpath_limit);
  const std::wstring jvm_classpath = classpath.substr(
      0, classpath.size() - (!classpath.empty() && classpath.back() == L';'));
  if (TraceOn()) {
    Trace("classpath: %hs characters, limit %hs: %hs%s",
          trune_util::DecimalText(classpath.size()).c_str(),
          trune_util::SignedDecimalText(classpath_limit).c_str(),
          over_limit ? "over it, a classpath jar" : "on the command line: ",
          over_limit ? L"" : jvm_classpath.c_str());
  }
  if (over_limit) {
    CreateClasspathJar(classpath, java_runfiles_variable);
    arguments.push_back(classpath_jar_);
  } else {
    arguments.push_back(jvm_classpath);
  }
  if (!debug_option.empty()) arguments.push_back(debug_option);
  Append(jvm_options, &arguments);
  Append(extra_jvm_flags, &arguments);
  if (!main_advice.empty()) arguments.push_back(main_advice);
  arguments.push_back(start_class);
  Append(program_arguments, &arguments);

  for (std::wstring& argument : arguments) {
    argument = EscapeWindowsArgument(argument);
  }
  return true;
}

ExitCode JavaBinaryLauncher::RunCommand(const ChildCommand& jvm) {
  if (!classpath_jar_.empty()) {
    const ExitCode jar_exit_code = RunChild(jar_tool_command_);
    if (jar_exit_code != 0) {
      ReportErrorAndExit(
          "Couldn't create classpath jar: %s (exit code %hs)",
          EchoText(classpath_jar_).c_str(),
          TraceCodeText(jar_exit_code).c_str());
    }
    RemoveRunFile("jar manifest", &jar_manifest_path_);
    Trace("classpath: classpath jar %s made", classpath_jar_.c_str());
  }
  const ExitCode exit_code = RunChild(jvm);
  RemoveRunFiles();
  return exit_code;
}

JavaBinaryLauncher* JavaBinaryLauncher::run_to_clean_up_ = nullptr;

JavaBinaryLauncher::~JavaBinaryLauncher() { RemoveRunFiles(); }

void JavaBinaryLauncher::RemoveFilesOfRunToCleanUp() {
  if (run_to_clean_up_ != nullptr) run_to_clean_up_->RemoveRunFiles();
}

void JavaBinaryLauncher::RemoveRunFiles() {
  // Each piece is forgotten once it is gone, so that this runs once.
  RemoveRunFile("jar manifest", &jar_manifest_path_);
  RemoveRunFile("classpath jar", &classpath_jar_);
  if (run_to_clean_up_ == this) {
    RemoveJunctions();
    run_to_clean_up_ = nullptr;
    SetCleanupBeforeExit(nullptr);
  }
}

void JavaBinaryLauncher::CreateClasspathJar(
    const std::wstring& classpath,
    const EnvironmentVariable& java_runfiles_variable) {
  const std::wstring manifest_jar_dir = GetManifestJarDir();
  StartJunctionRun();
  WriteJarManifest(ClassPathText(classpath, manifest_jar_dir));
  BuildJarToolCommand(java_runfiles_variable);
}

void JavaBinaryLauncher::StartJunctionRun() {
  const std::wstring junction_base_dir = DeriveJunctionBaseDir();
  RemoveEndedJunctionRuns(junction_base_dir, GetBasePath());
  // From here on, a run that ends with an error removes what it made.
  run_to_clean_up_ = this;
  SetCleanupBeforeExit(&RemoveFilesOfRunToCleanUp);
  junction_run_.Start(junction_base_dir);
  Trace("classpath: junction run %s (%hs)", junction_run_.path().c_str(),
        junction_run_.started()
            ? "started"
            : "not started, shown when a junction is needed");
}

std::string JavaBinaryLauncher::ClassPathText(
    const std::wstring& classpath, const std::wstring& manifest_jar_dir) {
  std::string text = "Class-Path:";
  // One junction per directory, however many entries lie in it.
  SortedMap<std::wstring, std::wstring> junctions;
  for (std::wstring& entry : SplitAtSeparator(classpath, L';')) {
    // On the command line the JVM resolves a relative entry against the
    // current directory, through the jar against the jar's directory: made
    // absolute first, it takes the absolute entries' path. Empty, rooted
    // and drive-relative entries stay as they are.
    if (IsPlainRelativePath(entry)) entry = FromCurrentDirectory(entry);
    if (trune_util::PathIsAbsolute(entry)) {
      entry = JarRelativeEntry(entry, manifest_jar_dir, &junctions);
    }
    text += ' ';
    text += EncodeClassPathEntry(entry);
  }
  return text;
}

std::wstring JavaBinaryLauncher::JarRelativeEntry(
    const std::wstring& entry, const std::wstring& manifest_jar_dir,
    SortedMap<std::wstring, std::wstring>* junctions) {
  std::wstring normalized;
  if (!NormalizeLowerCasePath(entry, &normalized)) {
    ReportErrorAndExit("CreateClasspathJar failed");
  }
  const bool is_directory = IsExistingDirectory(normalized.c_str());
  // A relative URL cannot leave the drive of the jar; an entry on another
  // drive is reached through a junction beside the launcher.
  if (!OnSameDrive(normalized, manifest_jar_dir)) {
    const std::wstring dir = ContainingDirectory(normalized);
    Trace("classpath: %s is on another drive than %s: reached through "
          "a junction",
          normalized.c_str(), manifest_jar_dir.c_str());
    auto found = junctions->find(dir);
    if (found == junctions->end()) {
      const std::wstring problem = JunctionDriveProblem(
          DriveTypeOf(manifest_jar_dir), DriveTypeOf(dir), dir);
      if (!problem.empty()) {
        ReportErrorAndExit("CreateClasspathJar failed: %s", problem.c_str());
      }
      std::wstring junction, error;
      if (!junction_run_.AddJunction(dir, &junction, &error)) {
        ReportErrorAndExit("CreateClasspathJar failed: %s", error.c_str());
      }
      Trace("classpath: junction %s -> %s", junction.c_str(), dir.c_str());
      found = junctions->emplace(dir, junction).first;
    }
    const std::wstring name = PathBaseName(normalized);
    normalized = found->second;
    normalized += L'\\';
    normalized += name;
  }
  // Relative steps between a path with a device prefix and one without are
  // the same as between the two without.
  std::wstring relative;
  if (!CalculateRelativePath(
          trune_util::SkipDevicePrefix(normalized.c_str()),
          trune_util::SkipDevicePrefix(manifest_jar_dir.c_str()), &relative)) {
    ReportErrorAndExit("CreateClasspathJar failed");
  }
  return is_directory ? DirectoryClassPathEntry(relative) : relative;
}

void JavaBinaryLauncher::WriteJarManifest(const std::string& class_path_text) {
  const std::wstring& launcher_base = GetBasePath();
  // One random part keeps the manifest and the jar of this run apart from
  // those of other runs, also from those that a killed run left behind. It
  // is the run's id, so that a later run's sweep removes them when this run
  // does not live to.
  std::wstring run_base = launcher_base;
  run_base += L'-';
  run_base += junction_run_.started() ? junction_run_.id()
                                      : MakeRandomAlnumString(10);
  jar_manifest_path_ =
      PathBesideLauncher(run_base + kJarManifestSuffix, /*prefixed=*/true);
  // The JVM and the jar tool take the jar's path as their own, unprefixed.
  classpath_jar_ =
      PathBesideLauncher(run_base + kClasspathJarSuffix, /*prefixed=*/false);
  if (!WriteNewFile(jar_manifest_path_, JarManifestBytes(class_path_text))) {
    ReportErrorAndExit("Couldn't write jar manifest file: %s",
                       jar_manifest_path_.c_str());
  }
  Trace("classpath: jar manifest %s written", jar_manifest_path_.c_str());
}

void JavaBinaryLauncher::BuildJarToolCommand(
    const EnvironmentVariable& java_runfiles_variable) {
  StartCommand(GetRunfiles().Rlocation(LookupLaunchInfo("jar_bin_path"), false),
               &jar_tool_command_);
  jar_tool_command_.environment.push_back(java_runfiles_variable);
  std::vector<std::wstring>& jar_arguments = jar_tool_command_.arguments;
  jar_arguments.push_back(EscapeWindowsArgument(L"cvfm"));
  jar_arguments.push_back(EscapeWindowsArgument(classpath_jar_));
  jar_arguments.push_back(EscapeWindowsArgument(jar_manifest_path_));
  // Its listing of what it added is no part of the program's output.
  jar_tool_command_.streams = ChildStreams::kNullDevice;
}

void JavaBinaryLauncher::RemoveJunctions() {
  Trace("cleanup: removing junction run %s", junction_run_.path().c_str());
  junction_run_.Finish();
}

std::wstring JavaBinaryLauncher::DeriveJunctionBaseDir() {
  // Keeps the ".exe" that the manifest-jar directory and file names drop.
  // Junctions and the relative paths to them need an absolute directory,
  // also for a launcher started through a relative path.
  return NormalizedPathOrExit(
      FromCurrentDirectory(GetExecutablePath() + L".j"),
      "Failed to get normalized junction base directory.");
}

std::wstring JavaBinaryLauncher::GetManifestJarDir() {
  // The directory part of the launcher's absolute path, as it stands: the
  // relative URLs of the jar manifest start there.
  const std::wstring base = FromCurrentDirectory(GetBasePath());
  const size_t separator = base.find_last_of(L"/\\");
  return NormalizedPathOrExit(
      separator == std::wstring::npos ? std::wstring()
                                      : base.substr(0, separator),
      "GetManifestJarDir Failed");
}

std::unique_ptr<BinaryLauncherBase> MakeJavaLauncher(
    const LaunchInfo& launch_info, const std::wstring& executable_path,
    int argc, wchar_t* argv[]) {
  return std::unique_ptr<BinaryLauncherBase>(new JavaBinaryLauncher(
      launch_info, executable_path, argc, argv));
}

}  // namespace launcher
}  // namespace kelvo
