// Run directories of the Java launcher's junctions, each guarded by a lock
// file that lives exactly as long as its run (see junction_runs.h).
#include "launcher/junction_runs.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "launcher/util/error_report.h"
#include "launcher/util/file_system.h"
#include "launcher/util/path_strings.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"
#include "src/main/native/windows/file.h"

namespace kelvo {
namespace launcher {

const wchar_t kJarManifestSuffix[] = L".jar_manifest";
const wchar_t kClasspathJarSuffix[] = L"-classpath.jar";

namespace {

using trune_util::AppendAscii;

const wchar_t kLockSuffix[] = L".lock";
const int kStartAttempts = 5;
const size_t kRunIdLength = 10;

bool IsGone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A removal of the base directory that waits for another run's handle to
// it refuses new entries until that handle is closed.
bool IsDeletePending(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING;
}

// Whether the base directory's path names a plain directory, which runs may
// work in. A junction or directory link there leads to somebody else's
// directory, and a file is no place for runs: neither is ever touched.
// Nothing there yet is fit (Start makes the directory).
// It never ends the run: Finish asks it too.
bool IsFitBaseDirectory(const std::wstring& base_dir) {
  std::wstring absolute;
  if (!trune_util::MakeAbsoluteWindowsPath(base_dir, &absolute, nullptr)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(absolute.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return IsGone(GetLastError());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// A name of the shape that Start gives run directories: ten lower-case
// ASCII letters or digits.
bool IsRunId(const std::wstring& name) {
  if (name.size() != kRunIdLength) return false;
  for (wchar_t c : name) {
    if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'))) return false;
  }
  return true;
}

std::wstring LowerAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// Removes a junction (the link only) or an empty directory. Something that
// is gone already, or (with `busy_is_fine`) a directory that is not empty,
// is no failure: another run may be at work there.
void RemoveLinkOrDirectory(const std::wstring& path, bool busy_is_fine) {
  if (RemoveDirectoryAtPath(path.c_str())) return;
  const DWORD error = GetLastError();
  if (IsGone(error) || (busy_is_fine && error == ERROR_DIR_NOT_EMPTY)) return;
  SetLastError(error);
  ReportError("Failed to delete junction directory: %hs",
              FormatLastError().c_str());
}

// The entries of one directory: plain directories and everything else.
class EntryLister : public trune_util::DirectoryEntryConsumerW {
 public:
  void Consume(const std::wstring& path, bool is_directory) override {
    (is_directory ? directories : others).push_back(path);
  }
  std::vector<std::wstring> directories;
  std::vector<std::wstring> others;
};

std::vector<std::wstring> Subdirectories(const std::wstring& dir) {
  EntryLister lister;
  trune_util::ForEachDirectoryEntryW(dir, &lister);
  return std::move(lister.directories);
}

bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void RemoveRunDirectory(const std::wstring& run_dir) {
  std::vector<std::wstring> junctions;
  trune_util::CollectFilesUnderW(run_dir, &junctions);
  for (const std::wstring& junction : junctions) {
    RemoveLinkOrDirectory(junction, false);
  }
  // A junction that could not be made leaves the plain directory that was
  // to become it.
  for (const std::wstring& dir : Subdirectories(run_dir)) {
    RemoveLinkOrDirectory(dir, false);
  }
  // Not empty: something that could not go (reported above), or another run
  // clearing the same ended run at the same time.
  RemoveLinkOrDirectory(run_dir, true);
}

// A run is alive while its lock file is held: then it can be neither
// deleted (it is unshared) nor found missing.
bool RunIsAlive(const std::wstring& run_dir) {
  const std::wstring lock =
      ToAbsoluteWindowsPathOrExit((run_dir + kLockSuffix).c_str());
  if (DeleteFileW(lock.c_str())) return false;  // left behind, held by nobody
  return !IsGone(GetLastError());
}

}  // namespace

std::wstring JunctionResultText(native::JunctionResult result,
                                const std::wstring& junction) {
  std::wstring text = junction;
  switch (result) {
    case native::ExistsWithOtherTarget:
      AppendAscii(" is a junction to another directory already", &text);
      break;
    case native::ExistsNotJunction:
      AppendAscii(" exists already and is not a junction", &text);
      break;
    case native::SharingViolation:
      AppendAscii(" is in use by another process", &text);
      break;
    case native::NotFound:
      AppendAscii(" cannot be made: its directory is gone", &text);
      break;
    default:
      AppendAscii(" cannot be made: CreateJunction result ", &text);
      AppendAscii(trune_util::DecimalText(result).c_str(), &text);
      break;
  }
  return text;
}

std::wstring JunctionDriveProblem(unsigned launcher_drive_type,
                                  unsigned target_drive_type,
                                  const std::wstring& target) {
  std::wstring problem;
  if (launcher_drive_type == DRIVE_REMOTE) {
    AppendAscii("the launcher is on a network drive, whose server would "
                "follow a junction to ",
                &problem);
    problem += target;
    AppendAscii(" on its own drives", &problem);
  } else if (target_drive_type == DRIVE_REMOTE) {
    problem = target;
    AppendAscii(" is on a network drive, to which a junction does not lead",
                &problem);
  }
  return problem;
}

bool IsPassingStartError(unsigned long error) {
  return error == ERROR_FILE_EXISTS || IsGone(error) || IsDeletePending(error);
}

struct JunctionRunLock {
  trune_util::AutoHandle file;
};

JunctionRun::JunctionRun() : lock_(new JunctionRunLock) {}
JunctionRun::~JunctionRun() = default;

bool JunctionRun::started() const { return lock_->file.IsValid(); }

void JunctionRun::Start(const std::wstring& base_dir) {
  if (!IsFitBaseDirectory(base_dir)) {
    ReportErrorAndExit(
        "The junction base directory is a junction, a link or not a "
        "directory, and is left as it is: %s",
        base_dir.c_str());
  }
  base_dir_ = base_dir;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    trune_util::MakeDirectoriesW(base_dir, 0755);
    id_ = LowerAscii(MakeRandomAlnumString(kRunIdLength));
    path_ = base_dir;
    path_ += L'\\';
    path_ += id_;
    const std::wstring lock =
        ToAbsoluteWindowsPathOrExit((path_ + kLockSuffix).c_str());
    lock_->file.Reset(
        CreateFileW(lock.c_str(), DELETE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                    nullptr));
    if (!lock_->file.IsValid()) {
      const DWORD error = GetLastError();
      start_error_ = error;
      if (!IsPassingStartError(error)) return;
      // The other run's handle lives for one directory listing or removal.
      if (IsDeletePending(error) && attempt + 1 < kStartAttempts) {
        Sleep(1u << attempt);
      }
      continue;
    }
    if (CreateDirectoryW(ToAbsoluteWindowsPathOrExit(path_.c_str()).c_str(),
                         nullptr)) {
      return;
    }
    const DWORD error = GetLastError();
    start_error_ = error;
    lock_->file.Reset(INVALID_HANDLE_VALUE);  // deletes the lock file
    // A directory of that name without a lock is left by an ended run.
    if (error != ERROR_ALREADY_EXISTS) return;
  }
}

bool JunctionRun::AddJunction(const std::wstring& target,
                              std::wstring* junction, std::wstring* error) {
  if (!started()) {
    error->clear();
    AppendAscii("cannot make a junction directory under ", error);
    *error += base_dir_;
    AppendAscii(": ", error);
    *error += native::WindowsErrorText(start_error_);
    return false;
  }
  *junction = path_;
  *junction += L'\\';
  AppendAscii(trune_util::DecimalText(junction_count_).c_str(), junction);
  ++junction_count_;
  const native::JunctionResult result =
      native::CreateJunction(*junction, target, error);
  if (result == native::Success) return true;
  if (error->empty()) *error = JunctionResultText(result, *junction);
  return false;
}

void JunctionRun::Finish() {
  if (base_dir_.empty()) return;
  if (started()) {
    // The junctions go while the lock still keeps other runs out.
    RemoveRunDirectory(path_);
    lock_->file.Reset(INVALID_HANDLE_VALUE);
  }
  if (IsFitBaseDirectory(base_dir_)) RemoveLinkOrDirectory(base_dir_, true);
  base_dir_.clear();
  path_.clear();
}

void RemoveEndedJunctionRuns(const std::wstring& base_dir,
                             const std::wstring& launcher_base) {
  if (!IsFitBaseDirectory(base_dir) ||
      !IsExistingDirectory(base_dir.c_str())) {
    return;
  }
  EntryLister entries;
  trune_util::ForEachDirectoryEntryW(base_dir, &entries);
  // Only names that Start makes: whatever else lies there is not a run's.
  for (const std::wstring& run_dir : entries.directories) {
    const std::wstring id = PathBaseName(run_dir);
    if (IsRunId(id) && !RunIsAlive(run_dir)) {
      RemoveRunDirectory(run_dir);
      // A killed run leaves its jar, and one whose jar tool failed its jar
      // manifest too.
      for (const wchar_t* suffix : {kClasspathJarSuffix, kJarManifestSuffix}) {
        const std::wstring file = launcher_base + L"-" + id + suffix;
        DeleteFileW(ToAbsoluteWindowsPathOrExit(file.c_str()).c_str());
      }
    }
  }
  // A lock file without its run directory is left when a run ends between
  // making the two (or the system went down before it could delete its
  // lock); one that is held belongs to a run still making its directory.
  const std::wstring lock_suffix = kLockSuffix;
  for (const std::wstring& path : entries.others) {
    if (!EndsWith(path, lock_suffix)) continue;
    const std::wstring run_dir =
        path.substr(0, path.size() - lock_suffix.size());
    if (IsRunId(PathBaseName(run_dir)) &&
        !IsExistingDirectory(run_dir.c_str())) {
      DeleteFileW(ToAbsoluteWindowsPathOrExit(path.c_str()).c_str());
    }
  }
}

}  // namespace launcher
}  // namespace kelvo
