// A launcher's runfiles: the manifest or the directory it finds beside
// itself or through the RUNFILES_* variables, the real path of a runfiles
// path (Rlocation), and the variables that tell the child where they are.
#ifndef KELVO_LAUNCHER_RUNFILES_H_
#define KELVO_LAUNCHER_RUNFILES_H_

#include <memory>
#include <string>
#include <vector>

#include "launcher/util/environment.h"

namespace kelvo {
namespace launcher {

class ManifestEntries;

// A runfiles path that a launcher kind may look up, as it will ask Rlocation
// for it.
struct RunfilesPath {
  std::wstring path;
  bool has_workspace_name;
};

class Runfiles {
 public:
  // Finds the manifest file and the runfiles directory for the launcher at
  // `executable_path`; ends the process when the directory has no normal
  // form. Nothing is read until Load.
  explicit Runfiles(const std::wstring& executable_path);
  ~Runfiles();
  Runfiles(const Runfiles&) = delete;
  Runfiles& operator=(const Runfiles&) = delete;

  // Reads the manifest found, if any, keeping the entries of the `wanted`
  // paths, the only ones that Rlocation may be asked for; ends the process
  // when the manifest is unreadable or malformed. Runfiles paths are taken
  // from the workspace `workspace_name`; with `symlink_runfiles_enabled` the
  // child is given the directory even where a manifest exists.
  void Load(std::wstring workspace_name, bool symlink_runfiles_enabled,
            const std::vector<RunfilesPath>& wanted);

  // The real path of a runfiles path; ends the process when manifest mode
  // has no entry for it, and, as a fault of the launcher's own, when the
  // path was not wanted.
  std::wstring Rlocation(std::wstring path,
                         bool has_workspace_name = false) const;

  // Adds the RUNFILES_* variables for a child: the directory, or that only
  // the manifest names the runfiles, and where it is.
  void AddChildEnvironment(
      std::vector<EnvironmentVariable>* environment) const;

  // Where runfiles paths resolve and how that was found, for messages: "the
  // manifest P (from S)" in manifest mode, "the runfiles directory D (from
  // S)" otherwise, S saying which inherited variable named it or that it is
  // the one beside the copy.
  std::wstring Origin() const;

  // The runfiles directory beside the launcher, as the launcher's path
  // spells it, slashes as backslashes; the RUNFILES_DIR variable aside.
  std::wstring DirectoryBesideLauncher() const;

  // Gives the kept entries' memory back. The mode stays: a lookup after this
  // fails loudly instead of turning to the runfiles directory.
  void ReleaseManifest();

 private:
  // Makes `*path` the key that Rlocation looks up; false for an absolute
  // path, which is taken as it is.
  bool ManifestKey(std::wstring* path, bool has_workspace_name) const;

  const std::wstring executable_path_;
  std::wstring manifest_file_;
  // The manifest's absolute form, as its existence was tested.
  std::wstring manifest_absolute_;
  std::wstring directory_;
  // What named the manifest and the directory, for Origin.
  const char* manifest_source_ = "";
  const char* directory_source_ = "";
  std::wstring workspace_name_;
  // The wanted entries; null once given back.
  std::unique_ptr<ManifestEntries> entries_;
  // Whether paths resolve through the manifest (it has entries).
  bool manifest_mode_ = false;
  // Whether a manifest line holds a carriage return that no line feed
  // follows, for the message of a failed lookup.
  bool lone_carriage_return_ = false;
  bool symlink_runfiles_enabled_ = false;
};

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_RUNFILES_H_
