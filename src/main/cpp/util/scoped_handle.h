// Scoped owners for Win32 handles: each closes its handle on every path out
// and leaves the thread's last-error value as it found it.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_SCOPED_HANDLE_H_
#define KELVO_SRC_MAIN_CPP_UTIL_SCOPED_HANDLE_H_

#include "src/main/cpp/util/windows_api.h"

namespace trune_util {

// Owns one handle of the kind that `Traits` describes: its type (`Handle`),
// the value an empty owner holds (`Empty()`), which values are handles at
// all (`IsValid`), and how one is closed (`Close`).
template <typename Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() : handle_(Traits::Empty()) {}
  explicit ScopedHandle(Handle handle) : handle_(handle) {}
  ~ScopedHandle() { Reset(Traits::Empty()); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool IsValid() const { return Traits::IsValid(handle_); }
  Handle Get() const { return handle_; }
  // Gives up ownership without closing.
  Handle Release() {
    Handle h = handle_;
    handle_ = Traits::Empty();
    return h;
  }
  void Reset(Handle handle) {
    if (IsValid()) {
      DWORD saved = GetLastError();
      Traits::Close(handle_);
      SetLastError(saved);
    }
    handle_ = handle;
  }
  // For APIs that fill in a handle through a pointer.
  Handle* Receive() {
    Reset(Traits::Empty());
    return &handle_;
  }

  static bool IsValidHandle(Handle h) { return Traits::IsValid(h); }

 private:
  Handle handle_;
};

// A kernel handle (file, process, thread, pipe). Both a null handle and
// INVALID_HANDLE_VALUE count as empty.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
  }
  static void Close(Handle h) { CloseHandle(h); }
};

// A FindFirstFileW search handle; empty as a kernel handle is.
struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) { return KernelHandleTraits::IsValid(h); }
  static void Close(Handle h) { FindClose(h); }
};

// A buffer that the system allocated with LocalAlloc (FormatMessage).
struct LocalMemoryTraits {
  using Handle = HLOCAL;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { LocalFree(h); }
};

// A module loaded with LoadLibraryExW.
struct LibraryTraits {
  using Handle = HMODULE;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { FreeLibrary(h); }
};

using AutoHandle = ScopedHandle<KernelHandleTraits>;
using AutoFindHandle = ScopedHandle<FindHandleTraits>;
using AutoLocalMemory = ScopedHandle<LocalMemoryTraits>;
using AutoLibrary = ScopedHandle<LibraryTraits>;

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_SCOPED_HANDLE_H_
