// Scoped owners for Win32 handles: each closes its handle on every path out
// and leaves the thread's last-error value as it found it.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_SCOPED_HANDLE_H_
#define KELVO_SRC_MAIN_CPP_UTIL_SCOPED_HANDLE_H_

#include "src/main/cpp/util/windows_api.h"

namespace trune_util {

// Owns a kernel handle (file, process, thread, pipe). Both a null handle and
// INVALID_HANDLE_VALUE count as empty.
class AutoHandle {
 public:
  AutoHandle() : handle_(INVALID_HANDLE_VALUE) {}
  explicit AutoHandle(HANDLE handle) : handle_(handle) {}
  ~AutoHandle() { Reset(INVALID_HANDLE_VALUE); }
  AutoHandle(const AutoHandle&) = delete;
  AutoHandle& operator=(const AutoHandle&) = delete;

  bool IsValid() const { return IsValidHandle(handle_); }
  HANDLE Get() const { return handle_; }
  // Gives up ownership without closing.
  HANDLE Release() {
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void Reset(HANDLE handle) {
    if (IsValid()) {
      DWORD saved = GetLastError();
      CloseHandle(handle_);
      SetLastError(saved);
    }
    handle_ = handle;
  }
  // For APIs that fill in a handle through a pointer.
  HANDLE* Receive() {
    Reset(INVALID_HANDLE_VALUE);
    return &handle_;
  }

  static bool IsValidHandle(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// Owns a FindFirstFileW search handle.
class AutoFindHandle {
 public:
  explicit AutoFindHandle(HANDLE handle) : handle_(handle) {}
  ~AutoFindHandle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      DWORD saved = GetLastError();
      FindClose(handle_);
      SetLastError(saved);
    }
  }
  AutoFindHandle(const AutoFindHandle&) = delete;
  AutoFindHandle& operator=(const AutoFindHandle&) = delete;
  bool IsValid() const {
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
  }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Owns a buffer that the system allocated with LocalAlloc (FormatMessage).
class AutoLocalMemory {
 public:
  AutoLocalMemory() : memory_(nullptr) {}
  ~AutoLocalMemory() {
    if (memory_ != nullptr) {
      DWORD saved = GetLastError();
      LocalFree(memory_);
      SetLastError(saved);
    }
  }
  AutoLocalMemory(const AutoLocalMemory&) = delete;
  AutoLocalMemory& operator=(const AutoLocalMemory&) = delete;
  HLOCAL* Receive() { return &memory_; }
  HLOCAL Get() const { return memory_; }

 private:
  HLOCAL memory_;
};

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_SCOPED_HANDLE_H_
