// The process entry of the programs that ship (launcher.exe and its windowed
// twin) in the mingw-w64 builds, GCC's and clang's, in place of the C
// runtime's start-up objects (left out of the link, see CMakeLists.txt). It
// does what of theirs these programs need, in their order, and nothing else:
// - tells the C runtime that the program is a console one, the windowed
//   twin too: the runtime's own messages (an abort's) then go to the
//   standard error stream, where a windowed program's would be message
//   boxes of the runtime's, which an unattended run would wait on and no
//   variable turns off (the launcher's own errors have a box of their own,
//   launcher/util/error_display.h);
// - lets a C runtime function given an invalid parameter return its error,
//   as the start-up objects' empty handler does;
// - splits the command line with the C runtime's own splitter, the standard
//   rules, no wildcard expansion (the same call the start-up objects make);
// - runs the constructors of the static objects (and registers their
//   destructors, through atexit below);
// - ends with exit(), so that those destructors run and the code that
//   WideMain returns (all 32 bits) reaches ExitProcess.
// Left out, as these programs have no use for them: the x87 precision reset
// (no floating point), the pseudo relocations of imported data (there are
// none; should a change bring one, every start ends at once, see below), thread-local callbacks (no thread-local
// data), the math error hook, and the unhandled-exception filter, which with
// no signal handler installed passes every exception on, as the system does.
//
// Compiled without link-time optimization: the linker resolves the entry and
// atexit from this object before any code is made.
#include <stdlib.h>

#include <windows.h>

#include "src/main/cpp/entry/wide_main.h"

namespace {

struct RuntimeStartupInfo {
  int new_mode;  // the runtime's _newmode; 0 is its default
};

constexpr int kConsoleApp = 1;  // the runtime's _CONSOLE_APP

void __cdecl IgnoreInvalidParameter(const wchar_t*, const wchar_t*,
                                    const wchar_t*, unsigned int, uintptr_t) {}

}  // namespace

extern "C" {

int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                           int expand_wildcards,
                           RuntimeStartupInfo* startup_info);
void __cdecl __set_app_type(int type);
// The static constructor runner of the mingw-w64 runtime library (with
// either compiler): runs the constructors once and registers the
// destructors.
void __main();
// The linker's list of the places where data imported without its declared
// import is patched at start-up by the start-up objects (empty here).
extern const char __RUNTIME_PSEUDO_RELOC_LIST__[];
extern const char __RUNTIME_PSEUDO_RELOC_LIST_END__[];

// What the start-up objects define for a program: the C runtime's own exit
// list, which exit() runs, last registered first.
int __cdecl atexit(void(__cdecl* function)()) {
  return _onexit(reinterpret_cast<_onexit_t>(function)) != nullptr ? 0 : -1;
}

[[noreturn]] void __cdecl ProcessEntry() {
  // Such data would be read unpatched: no program of this build may start.
  // (Read through volatile: the compiler takes two declared objects for two
  // places.)
  const char* volatile list_begin = __RUNTIME_PSEUDO_RELOC_LIST__;
  const char* volatile list_end = __RUNTIME_PSEUDO_RELOC_LIST_END__;
  if (list_begin != list_end) abort();
  __set_app_type(kConsoleApp);
  _set_invalid_parameter_handler(IgnoreInvalidParameter);
  int argc = 0;
  wchar_t** argv = nullptr;
  wchar_t** environment = nullptr;
  RuntimeStartupInfo startup_info = {0};
  // Fails only when the runtime cannot allocate argv; the start-up objects
  // end the process with 255 then.
  if (__wgetmainargs(&argc, &argv, &environment, 0, &startup_info) < 0) {
    exit(255);
  }
  __main();
  exit(WideMain(argc, argv));
}

}  // extern "C"
