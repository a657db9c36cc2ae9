// The system side of the path library: creating, listing and walking
// directories.
#include "src/main/cpp/util/file_windows.h"

#include <cwctype>
#include <vector>

#include "src/main/cpp/util/exit_code.h"
#include "src/main/cpp/util/logging.h"
#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

namespace trune_util {

namespace {

// Junctions and directory symbolic links count as files: a walk never
// follows them out of the tree.
bool IsPlainDirectory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool IsDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' &&
         (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

void ForEachDirectoryEntryW(const std::wstring& path,
                            DirectoryEntryConsumerW* consumer) {
  if (path.empty() || IsNullDevicePath(path.c_str())) return;
  std::wstring stem;
  if (!AsWindowsPath(path, &stem, nullptr)) {
    std::string error = LastErrorText();
    LogRecord record(LOGLEVEL_FATAL, kExitCodeFatal);
    record << "ForEachDirectoryEntryW(" << path
           << "): AsWindowsPath failed: " << error;
    record.Finish();
  }
  // The prefix lifts the length limit, but the system takes a prefixed path
  // literally: a relative one would not be found, so it goes unprefixed.
  if (PathIsAbsolute(stem)) stem = WithDevicePrefix(stem);
  // A drive root already ends with its separator, and a doubled one would
  // not be found; an empty path ("foo\..") is the current directory.
  if (!stem.empty() && stem.back() != L'\\') stem.push_back(L'\\');

  WIN32_FIND_DATAW data;
  AutoFindHandle find(FindFirstFileW((stem + L"*").c_str(), &data));
  if (!find.IsValid()) return;
  const std::wstring reported_stem = SkipDevicePrefix(stem.c_str());
  do {
    if (IsDotOrDotDot(data.cFileName)) continue;
    consumer->Consume(reported_stem + data.cFileName,
                      IsPlainDirectory(data.dwFileAttributes));
  } while (FindNextFileW(find.Get(), &data));
}

void DirectoryTreeWalkerW::Consume(const std::wstring& path,
                                   bool is_directory) {
  if (is_directory) {
    // Descends before the parent's listing goes on: depth first, pre-order.
    enumerate_(path, this);
  } else {
    files_->push_back(path);
  }
}

void CollectFilesUnderW(const std::wstring& path,
                        std::vector<std::wstring>* files) {
  DirectoryTreeWalkerW walker(files, &ForEachDirectoryEntryW);
  ForEachDirectoryEntryW(path, &walker);
}

bool MakeDirectoriesW(const std::wstring& path, unsigned int mode) {
  if (path.empty()) return false;
  std::wstring absolute;
  std::string reason;
  if (!MakeAbsoluteWindowsPath(path, &absolute, &reason)) {
    LogRecord record(LOGLEVEL_FATAL, kExitCodeFatal);
    record << "MakeDirectoriesW(" << path << "): " << reason;
    record.Finish();
  }
  if (PathIsRoot(absolute) || DirectoryExistsW(absolute)) return true;

  std::wstring parent = SplitWindowsPath(absolute).first;
  if (parent.empty()) {
    std::string error = LastErrorText();
    LogRecord record(LOGLEVEL_FATAL, kExitCodeFatal);
    record << "MakeDirectoriesW(" << absolute
           << ") could not find dirname: " << error;
    record.Finish();
  }
  // The mode means nothing on Windows; it only travels up the chain.
  if (!MakeDirectoriesW(parent, mode)) return false;
  return CreateDirectoryW(absolute.c_str(), nullptr) != 0;
}

bool DirectoryExistsW(const std::wstring& path) {
  // No access rights are needed to read the attributes; backup semantics
  // let a directory be opened at all.
  AutoHandle handle(CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.IsValid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.Get(), &info)) return false;
  return info.dwFileAttributes != INVALID_FILE_ATTRIBUTES &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace trune_util
