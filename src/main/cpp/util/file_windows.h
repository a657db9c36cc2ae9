// Windows path forms (conversion, canonical and absolute forms) and directory
// operations (creation, listing, tree walking).
#ifndef KELVO_SRC_MAIN_CPP_UTIL_FILE_WINDOWS_H_
#define KELVO_SRC_MAIN_CPP_UTIL_FILE_WINDOWS_H_

#include <string>
#include <utility>
#include <vector>

namespace trune_util {

// ---- Path forms ----

// The Windows form of a path; false and a reason for network, drive-relative
// and Unix-style paths. `reason` may be null.
bool AsWindowsPath(const std::wstring& path, std::wstring* result,
                   std::string* reason);

// The absolute form with a "\\?\" prefix, or "" or "NUL" for those inputs.
bool MakeAbsoluteWindowsPath(const std::wstring& path, std::wstring* result,
                             std::string* reason);

std::wstring CanonicalizeWindowsPath(const std::wstring& path);

bool MatchesAbsoluteForm(const std::wstring& path, bool root_only);
bool PathIsAbsolute(const std::wstring& path);
bool PathIsRoot(const std::wstring& path);

// (directory part, last component).
std::pair<std::wstring, std::wstring> SplitWindowsPath(const std::wstring& path);

bool IsNullDevicePath(const wchar_t* path);
bool HasDevicePrefix(const wchar_t* path);
const wchar_t* SkipDevicePrefix(const wchar_t* path);

// Puts "\\?\" in front of a path of 260 characters or more that has no
// device prefix yet.
void AddDevicePrefixIfLong(std::wstring* path);

// The current directory, lower-cased; ends the process (exit code 36) when it
// cannot be read.
std::wstring LowerCaseCurrentDirectoryW();
char CurrentDriveLetter();

// ---- Directory operations ----

class DirectoryEntryConsumerW {
 public:
  virtual ~DirectoryEntryConsumerW() {}
  virtual void Consume(const std::wstring& path, bool is_directory) = 0;
};

// Calls `consumer` once for each entry of the directory other than "." and
// "..", with the entry's path (no device prefix, backslashes; relative when
// the directory was given relative).
void ForEachDirectoryEntryW(const std::wstring& path,
                            DirectoryEntryConsumerW* consumer);

// Collects every non-directory entry under a directory, depth first.
class DirectoryTreeWalkerW : public DirectoryEntryConsumerW {
 public:
  typedef void (*EnumerateFunction)(const std::wstring&,
                                    DirectoryEntryConsumerW*);
  DirectoryTreeWalkerW(std::vector<std::wstring>* files,
                       EnumerateFunction enumerate)
      : files_(files), enumerate_(enumerate) {}
  ~DirectoryTreeWalkerW() override {}
  void Consume(const std::wstring& path, bool is_directory) override;

 private:
  std::vector<std::wstring>* files_;
  EnumerateFunction enumerate_;
};

void CollectFilesUnderW(const std::wstring& path,
                        std::vector<std::wstring>* files);

// True if the directory exists at the end (created with missing parents).
bool MakeDirectoriesW(const std::wstring& path, unsigned int mode);

bool DirectoryExistsW(const std::wstring& path);

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_FILE_WINDOWS_H_
