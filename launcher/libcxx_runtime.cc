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
//   here, before any unwinding starts;
// - the runtime's handler of a pure virtual call, which prints its message
//   with the formatted output engine.
#include <cstddef>
#include <cstdlib>
#include <string>

#include <windows.h>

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
