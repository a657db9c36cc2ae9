// Starting a child suspended, with its console and standard streams.
#include "launcher/child_start.h"

#include <memory>

#include "launcher/util/process_names.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/scoped_handle.h"

namespace kelvo {
namespace launcher {

namespace {

// The handles that a child gets as its standard streams when the launcher
// names them: inheritable copies, the only handles the child inherits.
class NamedStreams {
 public:
  NamedStreams() = default;
  NamedStreams(const NamedStreams&) = delete;
  NamedStreams& operator=(const NamedStreams&) = delete;
  // Keeps the last error: the caller reads the start's.
  ~NamedStreams() {
    const DWORD error = GetLastError();
    if (attributes_ != nullptr) DeleteProcThreadAttributeList(attributes_);
    SetLastError(error);
  }

  // Copies of the launcher's three standard handles; a missing or unusable
  // one stays null.
  void CopyLaunchers() {
    const DWORD kinds[kCount] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                 STD_ERROR_HANDLE};
    for (size_t i = 0; i < kCount; ++i) {
      const HANDLE own = GetStdHandle(kinds[i]);
      if (own == nullptr || own == INVALID_HANDLE_VALUE) continue;
      DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(),
                      copies_[i].Receive(), 0, /*bInheritHandle=*/TRUE,
                      DUPLICATE_SAME_ACCESS);
    }
  }

  // The null device for all three.
  void OpenNullDevice() {
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    copies_[0].Reset(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr));
    shared_ = true;
  }

  // Fills `info` to hand the streams over, and gives in `inherit` whether
  // the child is to inherit handles (only those listed there). False, with
  // the system's error and `info` untouched, when the handle list cannot be
  // made: the start fails then, since handle values that the child does not
  // inherit would name nothing in it, or handles of its own.
  bool Prepare(STARTUPINFOEXW* info, bool* inherit) {
    HANDLE streams[kCount];
    size_t listed = 0;
    for (size_t i = 0; i < kCount; ++i) {
      streams[i] = copies_[shared_ ? 0 : i].Get();
      if (streams[i] != nullptr && (!shared_ || i == 0)) {
        listed_[listed++] = streams[i];
      }
    }
    // With nothing to hand over, the child gets no standard handles either.
    *inherit = listed > 0;
    if (*inherit) {
      SIZE_T size = 0;
      InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
      buffer_.reset(new char[size]);
      LPPROC_THREAD_ATTRIBUTE_LIST attributes =
          reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
      if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        return false;
      }
      attributes_ = attributes;
    }
    return HandOverStreams(streams, listed_, listed, attributes_, info);
  }

 private:
  static constexpr size_t kCount = 3;
  trune_util::AutoHandle copies_[kCount];
  bool shared_ = false;  // copies_[0] serves all three
  HANDLE listed_[kCount] = {};
  std::unique_ptr<char[]> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST attributes_ = nullptr;
};

}  // namespace

bool HandOverStreams(const HANDLE streams[3], HANDLE* inherited, size_t count,
                     LPPROC_THREAD_ATTRIBUTE_LIST attributes,
                     STARTUPINFOEXW* info) {
  if (count > 0) {
    if (!UpdateProcThreadAttribute(attributes, 0,
                                   PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited, count * sizeof(HANDLE), nullptr,
                                   nullptr)) {
      return false;
    }
    info->lpAttributeList = attributes;
  }
  info->StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
  info->StartupInfo.hStdInput = streams[0];
  info->StartupInfo.hStdOutput = streams[1];
  info->StartupInfo.hStdError = streams[2];
  return true;
}

bool StartChildSuspended(const wchar_t* application, wchar_t* command_line,
                         ChildStreams streams, PROCESS_INFORMATION* info) {
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  // GetConsoleWindow cannot tell: it is null for a console without a window
  // too. The windowed launcher starts its child as a launcher without a
  // console does, always: Windows gives it no console, and where one was
  // attached anyway (Wine attaches a windowed program to its parent's), the
  // child still starts with no window.
  const bool has_console = GetConsoleCP() != 0 && !RunsWindowed();
  DWORD flags = CREATE_SUSPENDED;
  NamedStreams named;
  bool inherit = false;
  if (!has_console) flags |= CREATE_NO_WINDOW;
  if (streams == ChildStreams::kNullDevice) {
    named.OpenNullDevice();
  } else if (!has_console) {
    named.CopyLaunchers();
  }
  if (streams == ChildStreams::kNullDevice || !has_console) {
    if (!named.Prepare(&startup, &inherit)) return false;
    if (inherit) flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  Trace("console: %hs; streams: %hs",
        has_console ? "shared with the child"
                    : "none, the child starts with CREATE_NO_WINDOW",
        streams == ChildStreams::kNullDevice ? "the null device"
        : has_console ? "the launcher's, given by the system"
                      : "inherited copies of the launcher's");
  // The copies close with `named`, as this returns.
  return CreateProcessW(application, command_line, nullptr, nullptr,
                        inherit ? TRUE : FALSE, flags, nullptr, nullptr,
                        &startup.StartupInfo, info) != 0;
}

}  // namespace launcher
}  // namespace kelvo
