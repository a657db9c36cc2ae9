// The one door to the Windows headers: every file that needs the Win32 API
// includes this, so the macros that trim and tame windows.h are set once.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_WINDOWS_API_H_
#define KELVO_SRC_MAIN_CPP_UTIL_WINDOWS_API_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // Windows 10
#endif

#include <windows.h>

#endif  // KELVO_SRC_MAIN_CPP_UTIL_WINDOWS_API_H_
