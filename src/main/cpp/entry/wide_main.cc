// The process entry: hands the C runtime's UTF-16 argv to WideMain.
#include "src/main/cpp/entry/wide_main.h"

#if defined(_MSC_VER)

// MSVC's start-up code splits the command line for wmain itself.
int wmain(int argc, wchar_t* argv[]) { return WideMain(argc, argv); }

#else

// The mingw-w64 start-up code calls main here. A wmain entry needs a linker
// flag that not every toolchain has (-municode), so the wide argv is asked
// for the way that flag's start-up code asks for it: from the C runtime's
// own splitter, never from a parser of ours, so that argv is exactly what
// the standard command-line rules give.
namespace {

struct RuntimeStartupInfo {
  int new_mode;  // the runtime's _newmode; 0 is its default
};

}  // namespace

extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv,
                                      wchar_t*** environment,
                                      int expand_wildcards,
                                      RuntimeStartupInfo* startup_info);

int main() {
  int argc = 0;
  wchar_t** argv = nullptr;
  wchar_t** environment = nullptr;
  RuntimeStartupInfo startup_info = {0};
  // Fails only when the runtime cannot allocate argv; its own start-up code
  // ends the process with 255 then.
  if (__wgetmainargs(&argc, &argv, &environment, 0, &startup_info) < 0) {
    return 255;
  }
  return WideMain(argc, argv);
}

#endif
