// Scoped owners for Win32 handles: each closes its handle on every path out
// and leaves the thread's last-error value as it found it. windows.h stays
// out of this header (a handle is a pointer); the closing calls are made in
// scoped_handle.cc, so that a header holding an owner hands no system
// header on.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_SCOPED_HANDLE_H_
#define KELVO_SRC_MAIN_CPP_UTIL_SCOPED_HANDLE_H_

#include <cstdint>

// The system's headers declare HMODULE as a pointer to this.
struct HINSTANCE__;

namespace trune_util {

// Keeps the thread's last-error value from its making to its end, across a
// call that may change it (a close).
class LastErrorKeeper {
 public:
  LastErrorKeeper();
  ~LastErrorKeeper();
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  unsigned long saved_;
};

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
      LastErrorKeeper keeper;
      Traits::Close(handle_);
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

// A kernel handle (file, process, thread, pipe), HANDLE in the system's
// headers. Both a null handle and INVALID_HANDLE_VALUE (all bits set) count
// as empty.
struct KernelHandleTraits {
  using Handle = void*;
  static Handle Empty() {
    return reinterpret_cast<Handle>(static_cast<intptr_t>(-1));
  }
  static bool IsValid(Handle h) { return h != nullptr && h != Empty(); }
  static void Close(Handle h);  // CloseHandle
};

// A FindFirstFileW search handle; empty as a kernel handle is.
struct FindHandleTraits {
  using Handle = void*;
  static Handle Empty() { return KernelHandleTraits::Empty(); }
  static bool IsValid(Handle h) { return KernelHandleTraits::IsValid(h); }
  static void Close(Handle h);  // FindClose
};

// A buffer that the system allocated with LocalAlloc (FormatMessage), an
// HLOCAL in the system's headers.
struct LocalMemoryTraits {
  using Handle = void*;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h);  // LocalFree
};

// A module loaded with LoadLibraryExW, an HMODULE in the system's headers.
struct LibraryTraits {
  using Handle = ::HINSTANCE__*;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h);  // FreeLibrary
};

using AutoHandle = ScopedHandle<KernelHandleTraits>;
using AutoFindHandle = ScopedHandle<FindHandleTraits>;
using AutoLocalMemory = ScopedHandle<LocalMemoryTraits>;
using AutoLibrary = ScopedHandle<LibraryTraits>;

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_SCOPED_HANDLE_H_
