// Included before every source of the product code built with GNU's C++
// library. With _GLIBCXX_ASSERTIONS each check that fails calls the
// library's report function with the file, the line, the function's
// signature and the condition, so every check site loads four texts (about
// 4 KiB of them in launcher.exe). The report function is bound to abort()
// (launcher/CMakeLists.txt), which prints none of them: here a failed check
// calls abort() directly, the library's own form of a check without its
// report. The check itself, and how the process ends, stay the same.
#ifndef KELVO_CMAKE_LIBRARY_CHECKS_H_
#define KELVO_CMAKE_LIBRARY_CHECKS_H_

#include <bits/c++config.h>

// The check macro is internal to the library: should a later version no
// longer have it in this form, the build stops here rather than silently
// keeping the texts or losing the checks.
#if !defined(_GLIBCXX_ASSERTIONS) || !defined(__glibcxx_assert_impl) || \
    !defined(__glibcxx_assert) || !defined(__glibcxx_constexpr_assert) || \
    __GNUC__ != 12
#error "the library's check macro is not the one this header replaces"
#endif

#undef __glibcxx_assert_impl
#define __glibcxx_assert_impl(_Condition)          \
  if (__builtin_expect(!bool(_Condition), false)) { \
    __glibcxx_constexpr_assert(false);             \
    __builtin_abort();                             \
  }

#endif  // KELVO_CMAKE_LIBRARY_CHECKS_H_
