// The launcher kind for JVM programs: launcher flags, the JVM command, and a
// classpath jar (with junctions for other drives) for a long class path.
#ifndef KELVO_LAUNCHER_JAVA_LAUNCHER_H_
#define KELVO_LAUNCHER_JAVA_LAUNCHER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/java_text.h"
#include "launcher/junction_runs.h"
#include "launcher/launcher.h"

namespace kelvo {
namespace launcher {

class JavaBinaryLauncher : public BinaryLauncherBase {
 public:
  using BinaryLauncherBase::BinaryLauncherBase;
  // What the run made beside the launcher goes with it, however it ends.
  ~JavaBinaryLauncher() override;
  // The JVM's command; for a class path over the limit, the classpath jar's
  // manifest is written and the jar-tool step built too.
  bool BuildCommand(ChildCommand* command) override;
  // The step that makes the classpath jar before the JVM starts; its
  // executable is empty when the class path goes on the command line.
  const ChildCommand& GetJarToolCommand() const { return jar_tool_command; }

 protected:
  ExitCode RunCommand(const ChildCommand& jvm) override;

 private:
  std::vector<std::wstring> CollectProgramArguments();
  bool ApplyLauncherFlag(const std::wstring& argument);
  // The class path string: each entry followed by ";".
  std::wstring BuildClasspath();
  // Writes the jar's manifest and builds the jar-tool step that makes
  // `classpath_jar`.
  void CreateClasspathJar(const std::wstring& classpath,
                          const EnvironmentVariable& java_runfiles_variable);
  // Removes what this run made beside the launcher (the jar manifest, the
  // classpath jar, the junction run), after the JVM or on the way out of a
  // failed run, once. Never ends the process.
  void RemoveRunFiles();
  // The clean-up that ReportErrorAndExit runs while files of the run exist.
  static void RemoveFilesOfRunToCleanUp();
  static JavaBinaryLauncher* run_to_clean_up;
  // Removes this run's junctions (see junction_runs.h).
  void RemoveJunctions();
  std::wstring DeriveJunctionBaseDir();
  std::wstring GetManifestJarDir();

  std::wstring jvm_debug_port;
  std::wstring main_advice;
  std::wstring main_advice_classpath;
  std::vector<std::wstring> extra_jvm_flags;
  bool singlejar = false;
  bool print_javabin = false;
  int32_t classpath_limit = 7000;
  JunctionRun junction_run;
  ChildCommand jar_tool_command;
  std::wstring jar_manifest_path;
  std::wstring classpath_jar;
};

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_JAVA_LAUNCHER_H_
