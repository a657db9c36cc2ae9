// The launcher kind for JVM programs: launcher flags, the JVM command, and a
// classpath jar (with junctions for other drives) for a long class path.
#ifndef KELVO_LAUNCHER_JAVA_LAUNCHER_H_
#define KELVO_LAUNCHER_JAVA_LAUNCHER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "launcher/java_text.h"
#include "launcher/junction_runs.h"
#include "launcher/launcher.h"
#include "launcher/util/sorted_map.h"

namespace kelvo {
namespace launcher {

class JavaBinaryLauncher : public BinaryLauncherBase {
 public:
  JavaBinaryLauncher(const LaunchInfo& launch_info,
                     const std::wstring& executable_path, int argc,
                     wchar_t* argv[])
      : BinaryLauncherBase(launch_info, executable_path, argc, argv,
                           WantedRunfilesPaths(launch_info)) {}
  // Every runfiles path that BuildCommand may look up, from the launch data
  // alone.
  static std::vector<RunfilesPath> WantedRunfilesPaths(
      const LaunchInfo& launch_info);
  // What the run made beside the launcher goes with it, however it ends.
  ~JavaBinaryLauncher() override;
  // The JVM's command; for a class path over the limit, the classpath jar's
  // manifest is written and the jar-tool step built too.
  bool BuildCommand(ChildCommand* command) override;
  // The step that makes the classpath jar before the JVM starts; its
  // executable is empty when the class path goes on the command line.
  const ChildCommand& GetJarToolCommand() const { return jar_tool_command_; }

 protected:
  ExitCode RunCommand(const ChildCommand& jvm) override;

 private:
  std::vector<std::wstring> CollectProgramArguments();
  bool ApplyLauncherFlag(const std::wstring& argument);
  // The class path string: each entry followed by ";".
  std::wstring BuildClasspath();
  // Writes the jar's manifest and builds the jar-tool step that makes
  // `classpath_jar_`: the junction run first, then the manifest's text, the
  // manifest, and the step.
  void CreateClasspathJar(const std::wstring& classpath,
                          const EnvironmentVariable& java_runfiles_variable);
  // Sweeps the junction runs that have ended and starts this run's.
  void StartJunctionRun();
  // "Class-Path:" and each entry of `classpath`, an absolute one relative to
  // `manifest_jar_dir` (JarRelativeEntry).
  std::string ClassPathText(const std::wstring& classpath,
                            const std::wstring& manifest_jar_dir);
  // An absolute entry as a path relative to `manifest_jar_dir`, through a
  // junction of this run (one per directory, kept in `junctions`) when it is
  // on another drive. Ends the run when that cannot be.
  std::wstring JarRelativeEntry(
      const std::wstring& entry, const std::wstring& manifest_jar_dir,
      SortedMap<std::wstring, std::wstring>* junctions);
  // Writes the jar's manifest beside the launcher, named after the run.
  void WriteJarManifest(const std::string& class_path_text);
  void BuildJarToolCommand(const EnvironmentVariable& java_runfiles_variable);
  // Removes what this run made beside the launcher (the jar manifest, the
  // classpath jar, the junction run), after the JVM or on the way out of a
  // failed run, once. Never ends the process.
  void RemoveRunFiles();
  // The clean-up that ReportErrorAndExit runs while files of the run exist.
  static void RemoveFilesOfRunToCleanUp();
  static JavaBinaryLauncher* run_to_clean_up_;
  // Removes this run's junctions (see junction_runs.h).
  void RemoveJunctions();
  std::wstring DeriveJunctionBaseDir();
  std::wstring GetManifestJarDir();

  // The fields that the design names keep their names; the others end in
  // "_", as private members do throughout.
  std::wstring jvm_debug_port;
  std::wstring main_advice;
  std::wstring main_advice_classpath;
  std::vector<std::wstring> extra_jvm_flags;
  bool singlejar = false;
  bool print_javabin = false;
  int32_t classpath_limit = 7000;
  JunctionRun junction_run_;
  ChildCommand jar_tool_command_;
  std::wstring jar_manifest_path_;
  std::wstring classpath_jar_;
};

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_JAVA_LAUNCHER_H_
