// Finding and loading a launcher's runfiles, and Rlocation.
#include "launcher/runfiles.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "launcher/runfiles_manifest.h"
#include "launcher/runfiles_manifest_entries.h"
#include "launcher/util/environment.h"
#include "launcher/util/error_report.h"
#include "launcher/util/file_system.h"
#include "launcher/util/message_format.h"
#include "launcher/util/path_strings.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/strings.h"

namespace kelvo {
namespace launcher {

namespace {

void ReplaceAll(std::wstring* text, wchar_t from, wchar_t to) {
  std::replace(text->begin(), text->end(), from, to);
}

// The one place that names the runfiles beside a launcher.
std::wstring RunfilesBeside(const std::wstring& executable_path) {
  // The suffix follows the whole file name, extension included: "c:/b/foo.exe" gives
  // "c:/b/foo.exe.runfiles".
  return executable_path + L".runfiles";
}

// What a message puts before the name of what named a manifest or
// directory: "the inherited " before a variable, nothing before the place
// beside the copy.
const char* SourceQualifier(const char* source) {
  return std::strncmp(source, "RUNFILES_", 9) == 0 ? "the inherited " : "";
}

// Finds the runfiles manifest for the launcher at `executable_path`, given
// RUNFILES_DIR's value (empty when unset): its path, its absolute form and
// what named it.
bool LocateManifestFile(const std::wstring& executable_path,
                        const std::wstring& runfiles_dir_variable,
                        std::wstring* manifest_file, std::wstring* absolute,
                        const char** source) {
  // Each candidate in turn, with what named it, for the trace.
  const auto found = [&](const std::wstring& candidate, const char* from) {
    if (IsExistingFile(candidate.c_str(), absolute)) {
      Trace("runfiles: manifest %s (from %hs)", candidate.c_str(), from);
      *manifest_file = candidate;
      *source = from;
      return true;
    }
    Trace("runfiles: no manifest at %s (from %hs)", candidate.c_str(), from);
    return false;
  };
  std::wstring value;
  if (ReadEnvironmentVariable(L"RUNFILES_MANIFEST_FILE", &value) &&
      found(value, "RUNFILES_MANIFEST_FILE")) {
    return true;
  }
  if (!runfiles_dir_variable.empty() &&
      found(runfiles_dir_variable + L"/MANIFEST", "RUNFILES_DIR")) {
    return true;
  }
  const std::wstring runfiles = RunfilesBeside(executable_path);
  if (found(runfiles + L"/MANIFEST", "the file beside the copy") ||
      found(runfiles + L"_manifest", "the file beside the copy")) {
    return true;
  }
  absolute->clear();
  return false;
}

// The absolute, normalized, lower-cased runfiles directory, from
// RUNFILES_DIR's value unless that is empty.
std::wstring LocateRunfilesDir(const std::wstring& executable_path,
                               const std::wstring& runfiles_dir_variable,
                               const char** source) {
  const bool from_variable = !runfiles_dir_variable.empty();
  *source = from_variable ? "RUNFILES_DIR" : "the path beside the copy";
  std::wstring normalized = NormalizedPathOrExit(
      FromCurrentDirectory(from_variable ? runfiles_dir_variable
                                         : RunfilesBeside(executable_path)),
      "GetRunfilesDir Failed");
  Trace("runfiles: directory %s (from %hs)", normalized.c_str(), *source);
  return normalized;
}

}  // namespace

Runfiles::Runfiles(const std::wstring& executable_path)
    : executable_path_(executable_path) {
  std::wstring runfiles_dir_variable;
  ReadEnvironmentVariable(L"RUNFILES_DIR", &runfiles_dir_variable);
  // Forward slashes, except after a device prefix, which makes the system
  // take every character literally: "//?/c:/..." would be a share, and a
  // slash after the prefix no separator, so backslashes only there.
  if (LocateManifestFile(executable_path_, runfiles_dir_variable,
                         &manifest_file_, &manifest_absolute_,
                         &manifest_source_)) {
    if (trune_util::HasDevicePrefix(manifest_file_.c_str())) {
      ReplaceAll(&manifest_file_, L'/', L'\\');
    } else {
      ReplaceAll(&manifest_file_, L'\\', L'/');
    }
  }
  directory_ = LocateRunfilesDir(executable_path_, runfiles_dir_variable,
                                 &directory_source_);
}

Runfiles::~Runfiles() {}

bool Runfiles::ManifestKey(std::wstring* path, bool has_workspace_name) const {
  if (trune_util::PathIsAbsolute(*path)) return false;
  if (path->compare(0, 3, L"../") == 0) {
    path->erase(0, 3);
  } else if (!has_workspace_name) {
    *path = workspace_name_ + L"/" + *path;
  }
  return true;
}

void Runfiles::Load(std::wstring workspace_name, bool symlink_runfiles_enabled,
                    const std::vector<RunfilesPath>& wanted) {
  workspace_name_ = std::move(workspace_name);
  symlink_runfiles_enabled_ = symlink_runfiles_enabled;
  std::vector<std::wstring> keys;
  keys.reserve(wanted.size());
  for (const RunfilesPath& runfiles_path : wanted) {
    std::wstring key = runfiles_path.path;
    if (ManifestKey(&key, runfiles_path.has_workspace_name)) {
      keys.push_back(std::move(key));
    }
  }
  entries_.reset(new ManifestEntries());
  entries_->Want(keys);
  ManifestSummary summary;
  if (!manifest_file_.empty()) {
    LoadManifestFile(manifest_file_, manifest_absolute_, entries_.get(),
                     &summary);
    manifest_mode_ = summary.lines > 0;
    lone_carriage_return_ = summary.lone_carriage_return;
  }
  if (manifest_mode_ && TraceOn()) {
    Trace("runfiles: manifest mode (lines read: %hs, entries kept: %hs of "
          "%hs wanted)",
          trune_util::DecimalText(summary.lines).c_str(),
          trune_util::DecimalText(entries_->kept()).c_str(),
          trune_util::DecimalText(keys.size()).c_str());
  } else if (!manifest_mode_) {
    Trace("runfiles: directory mode (%hs)",
          manifest_file_.empty() ? "no manifest found"
                                 : "the manifest has no entries");
  }
  if (lone_carriage_return_) {
    Trace("runfiles: in the manifest, %s", kLoneCarriageReturn);
  }
}

std::wstring Runfiles::Rlocation(std::wstring path,
                                 bool has_workspace_name) const {
  if (!ManifestKey(&path, has_workspace_name)) {
    Trace("rlocation: %s: absolute, taken as it is", path.c_str());
    return path;
  }
  // Only the entries of wanted paths were kept: a lookup of any other
  // would miss in a manifest that has it.
  if (entries_ != nullptr && !entries_->IsWanted(path)) {
    ReportErrorAndExit("Internal error: Rlocation of %s, which the launcher "
                       "kind did not name before the manifest was read",
                       EchoText(path).c_str());
  }
  if (!manifest_mode_) {
    Trace("rlocation: %s -> %s/%s (runfiles directory)", path.c_str(),
          directory_.c_str(), path.c_str());
    return directory_ + L"/" + path;
  }
  std::wstring real_path;
  if (entries_ == nullptr || !entries_->Find(path, &real_path)) {
    ReportErrorAndExit(
        "Rlocation failed on %s, path doesn't exist in MANIFEST file %s "
        "(from %hs%hs)%hs%s",
        EchoText(path).c_str(), EchoText(manifest_file_).c_str(),
        SourceQualifier(manifest_source_), manifest_source_,
        lone_carriage_return_ ? "; in that file, " : "",
        lone_carriage_return_ ? kLoneCarriageReturn : L"");
  }
  Trace("rlocation: %s -> %s (manifest)", path.c_str(), real_path.c_str());
  return real_path;
}

void Runfiles::AddChildEnvironment(
    std::vector<EnvironmentVariable>* environment) const {
  if (symlink_runfiles_enabled_ || manifest_file_.empty()) {
    environment->push_back({L"RUNFILES_DIR", directory_});
  } else {
    environment->push_back({L"RUNFILES_MANIFEST_ONLY", L"1"});
    environment->push_back({L"RUNFILES_MANIFEST_FILE", manifest_file_});
  }
}

std::wstring Runfiles::Origin() const {
  if (manifest_mode_) {
    return FormatMessageText("the manifest %s (from %hs%hs)",
                             manifest_file_.c_str(),
                             SourceQualifier(manifest_source_),
                             manifest_source_);
  }
  return FormatMessageText("the runfiles directory %s (from %hs%hs)",
                           directory_.c_str(),
                           SourceQualifier(directory_source_),
                           directory_source_);
}

std::wstring Runfiles::DirectoryBesideLauncher() const {
  // Built afresh because directory_ is normalized and lower-cased and may come from RUNFILES_DIR.
  std::wstring dir = RunfilesBeside(executable_path_);
  ReplaceAll(&dir, L'/', L'\\');
  return dir;
}

void Runfiles::ReleaseManifest() {
  if (entries_ != nullptr && manifest_mode_) {
    Trace("runfiles: the manifest's memory is given back before the child "
          "starts");
  }
  entries_.reset();
}

}  // namespace launcher
}  // namespace kelvo
