// The closing calls of the handle owners, and the keeper of the last error.
#include "src/main/cpp/util/scoped_handle.h"

#include "src/main/cpp/util/windows_api.h"

namespace trune_util {

LastErrorKeeper::LastErrorKeeper() : saved_(GetLastError()) {}
LastErrorKeeper::~LastErrorKeeper() { SetLastError(saved_); }

void KernelHandleTraits::Close(Handle h) { CloseHandle(h); }
void FindHandleTraits::Close(Handle h) { FindClose(h); }
void LocalMemoryTraits::Close(Handle h) { LocalFree(h); }
void LibraryTraits::Close(Handle h) { FreeLibrary(h); }

}  // namespace trune_util
