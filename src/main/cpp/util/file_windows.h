// Directory operations: creating, listing and walking directories. A path
// that has no Windows form ends the process with a FATAL record (exit code
// 36) in ForEachDirectoryEntryW, CollectFilesUnderW and MakeDirectoriesW; a
// directory that cannot be listed has no entries, and one that cannot be
// made is MakeDirectoriesW's false.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_FILE_WINDOWS_H_
#define KELVO_SRC_MAIN_CPP_UTIL_FILE_WINDOWS_H_

#include <string>
#include <vector>

namespace trune_util {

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
