// Native Windows file operations: long-path resolution, directory junctions
// and their error texts. Nothing here prints or ends the process; failures
// come back as a native error text or a result code.
#include "src/main/native/windows/file.h"

#include <wchar.h>

#include <cstring>
#include <cwctype>
#include <utility>

#include "src/main/cpp/util/error_text.h"
#include "src/main/cpp/util/path_windows.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/strings.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace native {

const char kFileSourceName[] = "src/main/native/windows/file.cc";

namespace {

using trune_util::AutoHandle;

// The failure sites of this file, named in native error texts as
// "file.cc(N)". The numbers are fixed identifiers that messages, tests and
// log readers rely on, not line numbers: they must never change.
enum ErrorSite : int {
  kSiteLongPathInput = 173,
  kSiteLongPathSize = 181,
  kSiteLongPathRead = 189,
  kSiteJunctionNameInput = 223,
  kSiteJunctionTargetInput = 231,
  kSiteJunctionTargetLength = 266,
  kSiteJunctionOpen = 321,
  kSiteJunctionInformation = 335,
  kSiteJunctionAttributes = 345,
  kSiteJunctionNotDirectory = 370,
  kSiteSetReparsePoint = 450,
  kSiteGetReparsePoint = 465,
};

// Control codes and the tag of mount-point reparse data, spelled out here
// so that the file system control header is not needed.
constexpr DWORD kSetReparsePoint = 0x000900A4;  // FSCTL_SET_REPARSE_POINT
constexpr DWORD kGetReparsePoint = 0x000900A8;  // FSCTL_GET_REPARSE_POINT
constexpr uint32_t kMountPointTag = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT

// ReparseTag, ReparseDataLength and Reserved, then the four name offsets and
// lengths of the mount-point form; the path buffer follows.
constexpr size_t kMountPointHeaderSize = 16;
// "\??\", the namespace that the substitute name of a junction lives in.
constexpr wchar_t kSubstitutePrefix[] = L"\\??\\";
constexpr size_t kSubstitutePrefixLength = 4;

// Length of the device prefix at the start of `path`: 4 or 0.
size_t DevicePrefixLength(const std::wstring& path) {
  return trune_util::HasDevicePrefix(path.c_str()) ? 4 : 0;
}

void PutUint16(unsigned char* at, size_t value) {
  at[0] = static_cast<unsigned char>(value & 0xff);
  at[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

void PutUint32(unsigned char* at, uint32_t value) {
  PutUint16(at, value & 0xffff);
  PutUint16(at + 2, value >> 16);
}

size_t GetUint16(const unsigned char* at) {
  return static_cast<size_t>(at[0]) | (static_cast<size_t>(at[1]) << 8);
}

// Writes UTF-16 units little-endian and returns the position after them.
unsigned char* PutChars(unsigned char* at, const wchar_t* chars, size_t n) {
  for (size_t i = 0; i < n; ++i, at += 2) {
    PutUint16(at, static_cast<uint16_t>(chars[i]));
  }
  return at;
}

// Gives `result`, and the native error text of `site` in `*error` when the
// caller asks for it.
JunctionResult Fail(JunctionResult result, ErrorSite site,
                    const char* operation, const std::wstring& argument,
                    const char* message, std::wstring* error) {
  if (error != nullptr) {
    *error =
        NativeErrorMessage(kFileSourceName, site, operation, argument, message);
  }
  return result;
}

JunctionResult FailWithCode(ErrorSite site, const char* operation,
                            const std::wstring& argument, DWORD code,
                            std::wstring* error) {
  if (error != nullptr) {
    *error = NativeErrorMessageForCode(kFileSourceName, site, operation,
                                       argument, code);
  }
  return Error;
}

// "ERROR: file(line): operation(argument): ", the start of a native error
// text.
std::wstring NativeErrorHead(const char* file, int line,
                             const char* operation,
                             const std::wstring& argument) {
  std::wstring text = L"ERROR: ";
  trune_util::AppendAscii(file, &text);
  text += L'(';
  trune_util::AppendAscii(trune_util::SignedDecimalText(line).c_str(), &text);
  text += L"): ";
  trune_util::AppendAscii(operation, &text);
  text += L'(';
  text += argument;
  text += L"): ";
  return text;
}

HANDLE OpenForJunction(const std::wstring& name, DWORD access, DWORD share) {
  return CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// Writes mount-point reparse data onto the empty directory behind `handle`.
JunctionResult MakeMountPoint(HANDLE handle, const std::wstring& name,
                              const std::wstring& target,
                              std::wstring* error) {
  unsigned char buffer[kReparseBufferSize];
  size_t size = FillMountPointReparseData(target, buffer);
  DWORD returned = 0;
  if (DeviceIoControl(handle, kSetReparsePoint, buffer,
                      static_cast<DWORD>(size), nullptr, 0, &returned,
                      nullptr)) {
    return Success;
  }
  DWORD code = GetLastError();
  // The directory got content between its creation and now: it is no
  // longer ours to turn into a junction.
  if (code == ERROR_DIR_NOT_EMPTY) return ExistsNotJunction;
  return FailWithCode(kSiteSetReparsePoint, "DeviceIoControl", name, code,
                      error);
}

// Compares the target of the existing reparse point behind `handle`.
JunctionResult CheckMountPoint(HANDLE handle, const std::wstring& name,
                               const std::wstring& target,
                               std::wstring* error) {
  unsigned char buffer[kReparseBufferSize];
  DWORD returned = 0;
  if (!DeviceIoControl(handle, kGetReparsePoint, nullptr, 0, buffer,
                       static_cast<DWORD>(kReparseBufferSize), &returned,
                       nullptr)) {
    DWORD code = GetLastError();
    return FailWithCode(kSiteGetReparsePoint, "DeviceIoControl", name, code,
                        error);
  }
  size_t valid = returned < kReparseBufferSize ? returned : kReparseBufferSize;
  return ReparseDataPointsTo(buffer, valid, target) ? Success
                                                    : ExistsWithOtherTarget;
}

}  // namespace

std::wstring NativeErrorMessage(const char* file, int line,
                                const char* operation,
                                const std::wstring& argument,
                                const char* message) {
  std::wstring text = NativeErrorHead(file, line, operation, argument);
  trune_util::AppendAscii(message, &text);
  return text;
}

std::wstring NativeErrorMessageForCode(const char* file, int line,
                                       const char* operation,
                                       const std::wstring& argument,
                                       uint32_t error_code) {
  std::wstring text = NativeErrorHead(file, line, operation, argument);
  text += WindowsErrorText(error_code);
  return text;
}

std::wstring WindowsErrorText(uint32_t error_code) {
  if (error_code == 0) return std::wstring();
  std::wstring text;
  if (!trune_util::SystemErrorText(error_code, &text)) {
    DWORD lookup_error = GetLastError();
    std::string codes = "Error code ";
    codes += trune_util::DecimalText(error_code);
    codes += "; cannot format message due to error code ";
    codes += trune_util::DecimalText(lookup_error);
    std::wstring fallback;
    trune_util::AppendAscii(codes.c_str(), &fallback);
    return fallback;
  }
  return text;
}

bool IsCanonicalAbsolutePath(const std::wstring& path) {
  if (path.empty()) return false;
  if (trune_util::StartsWithNulName(path.c_str())) return true;
  if (path.find(L'/') != std::wstring::npos) return false;
  // The dot of a "\\.\" prefix is no path segment, so the segment checks
  // look only at what follows the prefix.
  const std::wstring rest = path.substr(DevicePrefixLength(path));
  if (rest.size() < 3 || !std::iswalpha(rest[0]) || rest[1] != L':' ||
      rest[2] != L'\\') {
    return false;
  }
  if (rest.find(L"\\.\\") != std::wstring::npos ||
      rest.find(L"\\..\\") != std::wstring::npos) {
    return false;
  }
  auto ends_with = [&rest](const wchar_t* tail) {
    size_t n = wcslen(tail);
    return rest.size() >= n && rest.compare(rest.size() - n, n, tail) == 0;
  };
  return !ends_with(L"\\.") && !ends_with(L"\\..");
}

std::wstring GetLongPath(const wchar_t* path,
                         std::unique_ptr<wchar_t[]>* result) {
  const std::wstring input = path != nullptr ? path : L"";
  if (!IsCanonicalAbsolutePath(input)) {
    return NativeErrorMessage(kFileSourceName, kSiteLongPathInput,
                              "GetLongPath", input,
                              "expected an absolute Windows path");
  }
  const std::wstring prefixed = trune_util::WithDevicePrefix(input);
  // Not GrowAndRetry: the size query and the read are error sites of their
  // own, and a long form that grows between them is reported, not retried.
  DWORD size = GetLongPathNameW(prefixed.c_str(), nullptr, 0);
  if (size == 0) {
    DWORD code = GetLastError();
    return NativeErrorMessageForCode(kFileSourceName, kSiteLongPathSize,
                                     "GetLongPathNameW", input, code);
  }
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[size]);
  DWORD written = GetLongPathNameW(prefixed.c_str(), buffer.get(), size);
  if (written == 0 || written >= size) {
    // The path changed between the two calls (it went away, or its long
    // form grew); the buffer holds no valid text then.
    DWORD code = written == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    return NativeErrorMessageForCode(kFileSourceName, kSiteLongPathRead,
                                     "GetLongPathNameW", input, code);
  }
  *result = std::move(buffer);
  return std::wstring();
}

size_t FillMountPointReparseData(const std::wstring& target,
                                 unsigned char* buffer) {
  const size_t n = target.size();
  if (n > kMaxJunctionTargetLength) return 0;
  std::memset(buffer, 0, kReparseBufferSize);
  const size_t substitute_length = 2 * (kSubstitutePrefixLength + n);
  const size_t print_length = 2 * n;
  const size_t data_length = substitute_length + print_length + 12;
  PutUint32(buffer, kMountPointTag);
  PutUint16(buffer + 4, data_length);
  PutUint16(buffer + 8, 0);                       // SubstituteNameOffset
  PutUint16(buffer + 10, substitute_length);
  PutUint16(buffer + 12, substitute_length + 2);  // PrintNameOffset
  PutUint16(buffer + 14, print_length);
  unsigned char* at = buffer + kMountPointHeaderSize;
  at = PutChars(at, kSubstitutePrefix, kSubstitutePrefixLength);
  at = PutChars(at, target.data(), n);
  at += 2;  // NUL, already zero
  PutChars(at, target.data(), n);
  return data_length + 8;
}

bool ReparseDataPointsTo(const unsigned char* buffer, size_t size,
                         const std::wstring& target) {
  if (buffer == nullptr || size < kMountPointHeaderSize) return false;
  const size_t n = target.size();
  const size_t substitute_offset = GetUint16(buffer + 8);
  const size_t substitute_length = GetUint16(buffer + 10);
  if (substitute_length != 2 * (n + kSubstitutePrefixLength)) return false;
  // Both values are at most 0xffff, so the sum cannot overflow; data that
  // reaches past the valid bytes points nowhere we can check.
  const size_t start = kMountPointHeaderSize + substitute_offset;
  if (start > size || size - start < substitute_length) return false;
  std::wstring stored(n, L'\0');
  const unsigned char* chars = buffer + start + 2 * kSubstitutePrefixLength;
  for (size_t i = 0; i < n; ++i) {
    stored[i] = static_cast<wchar_t>(GetUint16(chars + 2 * i));
  }
  return _wcsnicmp(stored.c_str(), target.c_str(), n) == 0;
}

JunctionResult CreateJunction(const std::wstring& junction_name,
                              const std::wstring& junction_target,
                              std::wstring* error) {
  if (!IsCanonicalAbsolutePath(junction_name)) {
    return Fail(Error, kSiteJunctionNameInput, "CreateJunction", junction_name,
                "expected an absolute Windows path for junction_name", error);
  }
  if (!IsCanonicalAbsolutePath(junction_target)) {
    return Fail(Error, kSiteJunctionTargetInput, "CreateJunction",
                junction_target,
                "expected an absolute Windows path for junction_target",
                error);
  }
  const std::wstring target =
      junction_target.substr(DevicePrefixLength(junction_target));
  if (target.size() > kMaxJunctionTargetLength) {
    return Fail(TargetTooLong, kSiteJunctionTargetLength, "CreateJunction",
                target, "target path is too long", error);
  }
  // A canonical absolute name: the prefix goes in front unless it is there.
  const std::wstring name = trune_util::WithDevicePrefix(junction_name);

  bool created = CreateDirectoryW(name.c_str(), nullptr) != 0;
  AutoHandle handle;
  if (created) {
    handle.Reset(
        OpenForJunction(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ));
  }
  if (!handle.IsValid()) {
    // Either the entry was there already, or someone else holds the one we
    // made; look at it without asking for data access.
    created = false;
    HANDLE existing = OpenForJunction(
        name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!AutoHandle::IsValidHandle(existing)) {
      DWORD code = GetLastError();
      if (code == ERROR_SHARING_VIOLATION) return SharingViolation;
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        return NotFound;
      }
      return FailWithCode(kSiteJunctionOpen, "CreateFileW", name, code, error);
    }
    handle.Reset(existing);
  }

  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.Get(), &info)) {
    DWORD code = GetLastError();
    return FailWithCode(kSiteJunctionInformation, "GetFileInformationByHandle",
                        name, code, error);
  }
  const DWORD attrs = info.dwFileAttributes;
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    return FailWithCode(kSiteJunctionAttributes, "GetFileInformationByHandle",
                        name, code, error);
  }
  const bool is_reparse_point = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;

  if (created && !is_reparse_point) {
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      std::string attributes = "attrs=0x";
      attributes += trune_util::Hex8Text(attrs);
      return Fail(Error, kSiteJunctionNotDirectory,
                  "GetFileInformationByHandle", name, attributes.c_str(),
                  error);
    }
    return MakeMountPoint(handle.Get(), name, target, error);
  }
  if (!is_reparse_point) return ExistsNotJunction;
  return CheckMountPoint(handle.Get(), name, target, error);
}

}  // namespace native
}  // namespace kelvo
