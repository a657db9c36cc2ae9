// Changes the process's current directory for one test and puts the old one
// back afterwards (before any TempDir declared earlier is removed).
#ifndef KELVO_TEST_UTIL_SCOPED_CURRENT_DIRECTORY_H_
#define KELVO_TEST_UTIL_SCOPED_CURRENT_DIRECTORY_H_

#include <cwctype>
#include <string>
#include <vector>

#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace testing {

class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::wstring& directory) {
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::vector<wchar_t> buffer(size + 1, L'\0');
    GetCurrentDirectoryW(size + 1, buffer.data());
    saved_ = buffer.data();
    changed_ = SetCurrentDirectoryW(directory.c_str()) != 0;
  }
  ~ScopedCurrentDirectory() {
    if (changed_) SetCurrentDirectoryW(saved_.c_str());
  }
  // False when the system refused the directory.
  bool changed() const { return changed_; }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::wstring saved_;
  bool changed_ = false;
};

inline std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace testing
}  // namespace kelvo

#endif  // KELVO_TEST_UTIL_SCOPED_CURRENT_DIRECTORY_H_
