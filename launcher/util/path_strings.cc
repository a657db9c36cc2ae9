// String work on paths: the executable suffix, lower-cased normal forms,
// relative paths and drives. Files are never touched, but
// NormalizeLowerCasePath reads the current drive for a path that starts with
// a single backslash.
#include "launcher/util/path_strings.h"

#include <string>

#include "launcher/util/error_report.h"
#include "src/main/cpp/util/path_windows.h"

namespace kelvo {
namespace launcher {

namespace {

wchar_t AsciiLower(wchar_t c) {
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool EndsWithExe(const std::wstring& path) {
  static const wchar_t kSuffix[] = L".exe";
  if (path.size() < 4) return false;
  size_t start = path.size() - 4;
  for (size_t i = 0; i < 4; ++i) {
    if (AsciiLower(path[start + i]) != kSuffix[i]) return false;
  }
  return true;
}

// "x:" at the start, after any device prefix.
bool StartsWithDrive(const wchar_t* path) {
  return path[0] != L'\0' && path[0] != L'\\' && path[1] == L':';
}

}  // namespace

std::wstring EnsureExeSuffix(const std::wstring& path) {
  return EndsWithExe(path) ? path : path + L".exe";
}

std::wstring StripExeSuffix(const std::wstring& path) {
  return EndsWithExe(path) ? path.substr(0, path.size() - 4) : path;
}

std::wstring PathBaseName(const std::wstring& path) {
  size_t pos = path.find_last_of(L"\\/");
  return pos == std::wstring::npos ? path : path.substr(pos + 1);
}

std::wstring PathDirName(const std::wstring& path) {
  size_t pos = path.find_last_of(L"\\/");
  return pos == std::wstring::npos ? path : path.substr(0, pos);
}

bool NormalizeLowerCasePath(const std::wstring& path, std::wstring* result) {
  std::string reason;
  if (!trune_util::AsWindowsPath(path, result, &reason)) {
    ReportError("Failed to normalize %s: %hs", path.c_str(), reason.c_str());
    return false;
  }
  // ASCII only: other letters keep their case, as the file system's own
  // case folding cannot be reproduced here.
  for (wchar_t& c : *result) c = AsciiLower(c);
  return true;
}

bool CalculateRelativePath(const std::wstring& path, const std::wstring& base,
                           std::wstring* result) {
  bool path_is_absolute = trune_util::PathIsAbsolute(path);
  bool base_is_absolute = trune_util::PathIsAbsolute(base);
  if (path_is_absolute != base_is_absolute) {
    ReportError(
        "Cannot calculate relative path from an absolute and a non-absolute"
        " path.\npath = %s\nbase = %s",
        path.c_str(), base.c_str());
    return false;
  }
  if (path_is_absolute && path[0] != base[0]) {
    ReportError(
        "Cannot calculate relative path from absolute path under different"
        " drives.\npath = %s\nbase = %s",
        path.c_str(), base.c_str());
    return false;
  }

  // The common prefix, and in it the last separator: the deepest directory
  // that both share.
  size_t i = 0;
  size_t sep = std::wstring::npos;
  while (i < path.size() && i < base.size() && path[i] == base[i]) {
    if (path[i] == L'\\') sep = i;
    ++i;
  }
  if (i == path.size() && i == base.size()) {
    result->clear();
    return true;
  }
  // One of them may be the other's directory ("c:\a" against "c:\a\b").
  if (i == base.size() && path[i] == L'\\') {
    sep = i;
  } else if (i < base.size() && base[i] == L'\\' && i == path.size()) {
    sep = i;
  }

  // npos + 1 wraps to 0: no shared directory, so everything of base counts.
  size_t start = sep + 1;
  std::wstring relative;
  if (start < base.size()) {
    relative += L"..\\";
    for (size_t k = start; k < base.size(); ++k) {
      if (base[k] == L'\\') relative += L"..\\";
    }
  }
  if (sep != path.size()) relative.append(path, start, std::wstring::npos);
  *result = relative;
  return true;
}

bool OnSameDrive(const std::wstring& a, const std::wstring& b) {
  const wchar_t* x = trune_util::SkipDevicePrefix(a.c_str());
  const wchar_t* y = trune_util::SkipDevicePrefix(b.c_str());
  if (StartsWithDrive(x) && StartsWithDrive(y)) return x[0] == y[0];
  return a[0] == b[0];
}

std::wstring ContainingDirectory(const std::wstring& path) {
  std::wstring dir = PathDirName(path);
  const wchar_t* rest = trune_util::SkipDevicePrefix(dir.c_str());
  if (StartsWithDrive(rest) && rest[2] == L'\0') dir += L'\\';
  return dir;
}

std::wstring NormalizedPathOrExit(const std::wstring& path,
                                  const char* failure) {
  std::wstring normalized;
  if (!NormalizeLowerCasePath(path, &normalized)) {
    ReportErrorAndExit("%hs", failure);
  }
  return normalized;
}

std::wstring FromCurrentDirectory(const std::wstring& path) {
  if (trune_util::PathIsAbsolute(path)) return path;
  return trune_util::LowerCaseCurrentDirectoryW() + L"\\" + path;
}

}  // namespace launcher
}  // namespace kelvo
