// What launcher.exe takes from libc++ and its runtime when built with clang
// (the GNU build gets the same through linker options in CMakeLists.txt).
//
// No launcher code throws or catches, and a failed check of the standard
// library ends the process (abort, exit code 3), as in the GNU build. These
// would still bring libc++'s exception runtime, its demangler and the
// formatted output engine (about 150 KiB in all) into every copy:
// - the strings' members, which libc++ declares as extern templates and so
//   links from its prebuilt library, compiled with exceptions; they are made
//   here instead, without exceptions, where only the members in use are kept;
// - the few library functions that may still throw (the hash table's prime
//   sizes, the allocation functions' bad_alloc): their throws end the process
//   here, before any unwinding starts; the two made here do not throw at
//   all, so that the exception classes and the runtime's type information
//   behind them (about 5 KiB) stay out too;
// - the runtime's handler of a pure virtual call, which prints its message
//   with the formatted output engine.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "src/main/cpp/util/windows_api.h"

template class std::basic_string<char>;
template class std::basic_string<wchar_t>;

extern "C" {

// A throw of the library ends the process where it starts.
void* __cxa_allocate_exception(std::size_t) noexcept { std::abort(); }
void __cxa_free_exception(void*) noexcept { std::abort(); }
[[noreturn]] void __cxa_throw(void*, void*, void (*)(void*)) { std::abort(); }
[[noreturn]] void _Unwind_Resume(void*) { std::abort(); }
[[noreturn]] void __cxa_pure_virtual() { std::abort(); }

// With no C++ exception ever raised, every exception that reaches a library
// frame is a system one (an access violation, say): it passes on, as the
// runtime's own handler lets every foreign exception pass.
EXCEPTION_DISPOSITION __gxx_personality_seh0(PEXCEPTION_RECORD, void*,
                                             PCONTEXT, void*) {
  return ExceptionContinueSearch;
}

}  // extern "C"

namespace std {

// The tag of the allocation functions that return null, used by the
// library's temporary buffers (the stable sort): its home in the library
// would bring the exception classes along.
const nothrow_t nothrow{};

}  // namespace std

_LIBCPP_BEGIN_NAMESPACE_STD

// The hash tables' bucket counts: the least prime not below n (0 stays 0).
// The library's own throws overflow_error past the largest prime a size_t
// holds; that ends the process here. Trial division: bucket counts stay
// small, and a table is rehashed only when it doubles.
size_t __next_prime(size_t n) {
  constexpr size_t kLargestPrime =
      sizeof(size_t) == 8 ? size_t(0xFFFFFFFFFFFFFFC5ull) : size_t(0xFFFFFFFBul);
  if (n > kLargestPrime) std::abort();
  if (n <= 2) return n == 0 ? 0 : 2;
  for (n |= 1;; n += 2) {
    bool prime = true;
    for (size_t d = 3; d <= n / d; d += 2) {
      if (n % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return n;
  }
}

_LIBCPP_END_NAMESPACE_STD
