// Run directories of the Java launcher's junctions, each guarded by a lock
// file that lives exactly as long as its run (see junction_runs.h).
#include "launcher/junction_runs.h"

#include <vector>

#include "launcher/util/error_report.h"
#include "launcher/util/file_system.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"
#include "src/main/native/windows/file.h"

namespace kelvo {
namespace launcher {

namespace {

const wchar_t kLockSuffix[] = L".lock";
const int kStartAttempts = 5;

bool IsGone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A removal of the base directory that waits for another run's handle to
// it refuses new entries until that handle is closed.
bool IsDeletePending(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING;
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
  ReportError(L"Failed to delete junction directory: %hs",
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
  return lister.directories;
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

bool IsPassingStartError(unsigned long error) {
  return error == ERROR_FILE_EXISTS || IsGone(error) || IsDeletePending(error);
}

void JunctionRun::Start(const std::wstring& base_dir) {
  base_dir_ = base_dir;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    trune_util::MakeDirectoriesW(base_dir, 0755);
    path_ = base_dir + L"\\" + LowerAscii(MakeRandomAlnumString(10));
    const std::wstring lock =
        ToAbsoluteWindowsPathOrExit((path_ + kLockSuffix).c_str());
    lock_.Reset(CreateFileW(lock.c_str(), DELETE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                            nullptr));
    if (!lock_.IsValid()) {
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
    lock_.Reset(INVALID_HANDLE_VALUE);  // deletes the lock file
    // A directory of that name without a lock is left by an ended run.
    if (error != ERROR_ALREADY_EXISTS) return;
  }
}

bool JunctionRun::AddJunction(const std::wstring& target,
                              std::wstring* junction, std::wstring* error) {
  if (!started()) {
    *error = L"cannot make a junction directory under " + base_dir_ + L": " +
             native::WindowsErrorText(start_error_);
    return false;
  }
  const std::string number = trune_util::DecimalText(junction_count_);
  *junction = path_ + L"\\" + std::wstring(number.begin(), number.end());
  ++junction_count_;
  return native::CreateJunction(*junction, target, error) == native::Success;
}

void JunctionRun::Finish() {
  if (base_dir_.empty()) return;
  if (started()) {
    // The junctions go while the lock still keeps other runs out.
    RemoveRunDirectory(path_);
    lock_.Reset(INVALID_HANDLE_VALUE);
  }
  RemoveLinkOrDirectory(base_dir_, true);
  base_dir_.clear();
  path_.clear();
}

void RemoveEndedJunctionRuns(const std::wstring& base_dir) {
  if (!IsExistingDirectory(base_dir.c_str())) return;
  EntryLister entries;
  trune_util::ForEachDirectoryEntryW(base_dir, &entries);
  for (const std::wstring& run_dir : entries.directories) {
    if (!RunIsAlive(run_dir)) RemoveRunDirectory(run_dir);
  }
  // A lock file without its run directory is left when a run ends between
  // making the two (or the system went down before it could delete its
  // lock); one that is held belongs to a run still making its directory.
  const std::wstring lock_suffix = kLockSuffix;
  for (const std::wstring& path : entries.others) {
    if (!EndsWith(path, lock_suffix)) continue;
    const std::wstring run_dir =
        path.substr(0, path.size() - lock_suffix.size());
    if (!IsExistingDirectory(run_dir.c_str())) {
      DeleteFileW(ToAbsoluteWindowsPathOrExit(path.c_str()).c_str());
    }
  }
}

}  // namespace launcher
}  // namespace kelvo
