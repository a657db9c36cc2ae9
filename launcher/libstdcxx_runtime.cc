// What launcher.exe takes from GNU's C++ library in place of its own (the
// clang build has libcxx_runtime.cc for libc++).
//
// No launcher code throws or catches. The library's inline code still calls
// its throw helpers where a precondition fails (a string position past the
// end, a vector too large), each call with a text for the exception, which
// nothing would print: an uncaught exception ends the process. The helpers
// are defined here, where link-time optimization sees them: each ends the
// process with abort(), as an uncaught exception does (exit code 3), and the
// texts at their call sites are not kept (about 0.5 KiB of them).
//
// The tag of the allocation functions that return null is defined here too:
// its home in the library brings the library's new-handler data along.
#include <bits/functexcept.h>

#include <cstdlib>
#include <new>

namespace std {

void __throw_bad_exception() { std::abort(); }
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }

const nothrow_t nothrow{};

}  // namespace std
