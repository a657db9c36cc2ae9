// The string side of Windows path handling: device prefixes, the accepted
// path forms, canonical and absolute forms, roots and splits. Only
// AsWindowsPath and MakeAbsoluteWindowsPath read the current directory.
#include "src/main/cpp/util/path_windows.h"

#include <cwchar>
#include <cwctype>
#include <vector>

#include "src/main/cpp/util/exit_code.h"
#include "src/main/cpp/util/logging.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

namespace trune_util {

namespace {

// The escaped literal stands for the four characters "\\?\", so the drive letter of a prefixed
// path is at index 4. The code below uses 4, 6 and 7 as fixed positions on that basis.
const wchar_t kDevicePrefix[] = L"\\\\?\\";

bool IsSeparator(wchar_t c) { return IsPathSeparator(c); }

// Follows the C locale's idea of a letter, so it may accept more than IsAsciiLetter does.
bool IsDriveLetter(wchar_t c) { return std::iswalpha(c) != 0; }

bool IsAsciiLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// A run of non-separator characters of the input.
struct Segment {
  size_t offset;
  size_t length;
};

// Compares the whole segment, so "..." matches neither "." nor "..".
bool SegmentIs(const std::wstring& path, const Segment& segment,
               const wchar_t* text) {
  return path.compare(segment.offset, segment.length, text) == 0;
}

constexpr DWORD kCurrentDirectoryBuffer = 260;  // MAX_PATH

// Does not return: a FATAL record ends the process.
void DieCurrentDirectoryFailed(DWORD error) {
  LogRecord record(LOGLEVEL_FATAL, kExitCodeFatal);
  record << "GetCurrentDirectoryW failed (error " << uint64_t{error} << ")";
  record.Finish();
}

}  // namespace

std::wstring LowerCaseCurrentDirectoryW() {
  std::wstring directory;
  if (GrowAndRetry(
          [](wchar_t* buffer, DWORD size) {
            return GetCurrentDirectoryW(size, buffer);
          },
          kCurrentDirectoryBuffer, &directory) == 0) {
    // A result of 0 means failure. The error code is read at once, before another call can replace
    // it.
    DieCurrentDirectoryFailed(GetLastError());
  }
  for (wchar_t& c : directory) c = static_cast<wchar_t>(std::towlower(c));
  return directory;
}

// The letter is lower case because the directory already is: in "C:\Work" it is 'c'.
char CurrentDriveLetter() {
  std::wstring directory = LowerCaseCurrentDirectoryW();
  return static_cast<char>(*SkipDevicePrefix(directory.c_str()));
}

// Tests only the first three characters, so "nullable" passes too; IsNullDevicePath adds the check
// for the end. A shorter text fails at its NUL, before anything past it is read.
bool StartsWithNulName(const wchar_t* path) {
  return path != nullptr && (path[0] == L'N' || path[0] == L'n') &&
         (path[1] == L'U' || path[1] == L'u') &&
         (path[2] == L'L' || path[2] == L'l');
}

bool IsNullDevicePath(const wchar_t* path) {
  if (path == nullptr || path[0] == L'\0') return false;
  if (std::wcscmp(path, L"/dev/null") == 0) return true;
  return StartsWithNulName(path) && path[3] == L'\0';
}

// Trims each segment by its place and copies separators unchanged. Segments made only of dots stay
// whole, so ".." keeps its meaning. For example, "a.\b. ." becomes "a\b".
std::wstring DropTrailingDotsAndSpaces(const std::wstring& path) {
  std::wstring result;
  result.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    if (IsSeparator(path[i])) {
      result.push_back(path[i++]);
      continue;
    }
    const size_t start = i;
    bool dots_only = true;
    for (; i < path.size() && !IsSeparator(path[i]); ++i) {
      if (path[i] != L'.') dots_only = false;
    }
    size_t end = i;
    // A segment with a separator after it, even one that ends the path, loses at most one dot:
    // "a..\b" becomes "a.\b".
    if (!dots_only && i < path.size()) {
      if (path[end - 1] == L'.') --end;
    } else if (!dots_only) {
      // The last segment loses its whole tail of dots and spaces. The bound on start matters for a
      // segment such as " .", which shrinks to nothing.
      while (end > start && (path[end - 1] == L'.' || path[end - 1] == L' ')) {
        --end;
      }
    }
    result.append(path, start, end - start);
  }
  return result;
}

// Returns a pointer into the argument, not a copy, so it is valid only as long as the caller's
// string.
const wchar_t* SkipDevicePrefix(const wchar_t* path) {
  return HasDevicePrefix(path) ? path + 4 : path;
}

// The limit of 260 counts the terminating NUL: 259 characters still go without a prefix, 260 need
// one.
bool NeedsDevicePrefix(const std::wstring& path) {
  return path.size() >= 260 && !HasDevicePrefix(path.c_str());
}

void AddDevicePrefixIfLong(std::wstring* path) {
  if (NeedsDevicePrefix(*path)) *path = WithDevicePrefix(*path);
}

// Adds text and checks nothing else. The system takes a prefixed path literally, so the path
// should already be absolute and use backslashes. The null device stays bare, since a prefix would
// change what the name means.
std::wstring WithDevicePrefix(const std::wstring& path) {
  if (path.empty() || StartsWithNulName(path.c_str()) ||
      HasDevicePrefix(path.c_str())) {
    return path;
  }
  return kDevicePrefix + path;
}

bool MatchesAbsoluteForm(const std::wstring& path, bool root_only) {
  // Any of the three forms will do; with root_only the path must end right
  // after the form's separator.
  const size_t n = path.size();
  // One leading separator is enough, so "\foo" counts as absolute although it names no drive.
  if (n >= 1 && IsSeparator(path[0]) && (!root_only || n == 1)) return true;
  if (n >= 3 && IsDriveLetter(path[0]) && path[1] == L':' &&
      IsSeparator(path[2]) && (!root_only || n == 3)) {
    return true;
  }
  return n >= 7 && HasDevicePrefix(path.c_str()) && IsDriveLetter(path[4]) &&
         path[5] == L':' && IsSeparator(path[6]) && (!root_only || n == 7);
}

bool PathIsAbsolute(const std::wstring& path) {
  return MatchesAbsoluteForm(path, false);
}

bool PathIsRoot(const std::wstring& path) {
  return MatchesAbsoluteForm(path, true);
}

std::pair<std::wstring, std::wstring> SplitWindowsPath(
    const std::wstring& path) {
  if (path.empty()) return {std::wstring(), std::wstring()};
  // The position alone does not prove a root: "c:\foo\bar" also has its last separator at 6, but
  // "c:\foo\" is no root, so the split gives "c:\foo" and "bar".
  const size_t s = path.find_last_of(L"/\\");
  if (s == std::wstring::npos) return {std::wstring(), path};
  // "c:\" and "\\?\c:\" keep their separator: they are roots.
  if ((s == 2 || s == 6) && PathIsRoot(path.substr(0, s + 1))) {
    return {path.substr(0, s + 1), path.substr(s + 1)};
  }
  return {s == 0 ? path.substr(0, 1) : path.substr(0, s), path.substr(s + 1)};
}

// Works on the text alone and never looks at the disk. Drops a device prefix, leading separators
// and repeated ones, and resolves "." and ".." with kept as a stack: "c:/a/./b/../d" becomes
// "c:\a\d".
std::wstring CanonicalizeWindowsPath(const std::wstring& path) {
  if (path.empty()) return std::wstring();
  const wchar_t* const kDot = L".";
  const wchar_t* const kDotDot = L"..";

  // Segments stay (offset, length) pairs into the input until the join.
  std::vector<Segment> kept;
  bool drive = false;
  bool placeholder = false;  // kept holds only a leading "."
  bool first = true;
  size_t i = HasDevicePrefix(path.c_str()) ? 4 : 0;
  while (i < path.size()) {
    if (IsSeparator(path[i])) {
      ++i;
      continue;
    }
    Segment segment{i, 0};
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    segment.length = i - segment.offset;

    if (first) {
      first = false;
      kept.push_back(segment);
      drive = segment.length == 2 && IsAsciiLetter(path[segment.offset]) &&
              path[segment.offset + 1] == L':';
      placeholder = SegmentIs(path, segment, kDot);
      continue;
    }
    if (SegmentIs(path, segment, kDot)) {
      // Reached when ".." has removed everything before: "foo\..\." gives ".", while "foo\.."
      // gives an empty result.
      if (kept.empty()) {
        kept.push_back(segment);
        placeholder = true;
      }
      continue;
    }
    // A leading "." gives way to whatever follows it: ".\foo" becomes "foo".
    if (placeholder) kept.clear();
    placeholder = false;
    if (SegmentIs(path, segment, kDotDot)) {
      // With no name left to remove, ".." is kept, so "..\..\a" stays as it is.
      if (kept.empty() || SegmentIs(path, kept.back(), kDotDot)) {
        kept.push_back(segment);
      } else if (!(drive && kept.size() == 1)) {
        kept.pop_back();
      }
      // "c:\.." stays at the drive.
      continue;
    }
    kept.push_back(segment);
  }

  std::wstring result;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) result.push_back(L'\\');
    result.append(path, kept[k].offset, kept[k].length);
  }
  // A bare drive becomes its root.
  if (drive && kept.size() == 1) result.push_back(L'\\');
  return result;
}

namespace {

// The two inputs that both conversions give as they are: "" stays "", and
// a name of the null device becomes "NUL".
bool IsEmptyOrNullDevice(const std::wstring& path, std::wstring* result) {
  if (path.empty()) {
    result->clear();
    return true;
  }
  if (IsNullDevicePath(path.c_str())) {
    *result = L"NUL";
    return true;
  }
  return false;
}

}  // namespace

bool AsWindowsPath(const std::wstring& path, std::wstring* result,
                   std::string* reason) {
  if (IsEmptyOrNullDevice(path, result)) return true;
  const char* rejection = PathFormRejection(path);
  if (rejection != nullptr) {
    if (reason != nullptr) *reason = rejection;
    return false;
  }
  if (HasDevicePrefix(path.c_str())) {
    *result = path;
    return true;
  }
  if (path[0] == L'\\') {
    // Rooted at the current drive.
    std::wstring rooted(1, static_cast<wchar_t>(
                               static_cast<unsigned char>(CurrentDriveLetter())));
    rooted += L':';
    rooted += path;
    *result = CanonicalizeWindowsPath(rooted);
  } else {
    *result = CanonicalizeWindowsPath(path);
  }
  return true;
}

bool MakeAbsoluteWindowsPath(const std::wstring& path, std::wstring* result,
                             std::string* reason) {
  if (IsEmptyOrNullDevice(path, result)) return true;
  std::wstring converted;
  if (!AsWindowsPath(HasDevicePrefix(path.c_str())
                         ? path
                         : DropTrailingDotsAndSpaces(path),
                     &converted, reason)) {
    return false;
  }
  if (!PathIsAbsolute(converted)) {
    if (converted.empty() || converted == L".") {
      converted = LowerCaseCurrentDirectoryW();
    } else {
      converted = LowerCaseCurrentDirectoryW() + L"\\" + converted;
    }
  }
  // A device prefix of the input goes in the normalization; the result
  // takes "\\?\".
  *result = kDevicePrefix + CanonicalizeWindowsPath(converted);
  return true;
}

}  // namespace trune_util
