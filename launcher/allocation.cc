// The global allocation functions of launcher.exe. No launcher code throws
// or catches, so an allocation that fails ends the process, as an uncaught
// std::bad_alloc did (exit code 3), after one line of the launcher's own.
// The C++ runtime's own functions would throw, and with them the whole
// exception runtime would come into every copy of launcher.exe for that one
// path.
#include <cstdlib>
#include <new>

#include "src/main/cpp/util/windows_api.h"

namespace {

void* AllocateOrNull(std::size_t size) noexcept {
  return std::malloc(size != 0 ? size : 1);
}

// Allocates nothing: the message is written as it stands, by the system.
[[noreturn]] void EndOutOfMemory() noexcept {
  static const char kMessage[] = "LAUNCHER ERROR: Out of memory\r\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kMessage, sizeof(kMessage) - 1,
            &written, nullptr);
  std::_Exit(3);
}

void* AllocateOrAbort(std::size_t size) noexcept {
  void* const block = AllocateOrNull(size);
  if (block == nullptr) EndOutOfMemory();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrAbort(size); }
void* operator new[](std::size_t size) { return AllocateOrAbort(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
