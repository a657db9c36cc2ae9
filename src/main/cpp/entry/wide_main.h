// The entry of every program here. Each one defines WideMain in place of
// wmain; wide_main.cc is the process entry that calls it with the C runtime's
// own UTF-16 argv.
#ifndef KELVO_SRC_MAIN_CPP_ENTRY_WIDE_MAIN_H_
#define KELVO_SRC_MAIN_CPP_ENTRY_WIDE_MAIN_H_

// argv as the C runtime splits the command line (the standard rules, no
// wildcard expansion), argv[argc] a null pointer. The return value is the
// process's exit code, all 32 bits of it.
int WideMain(int argc, wchar_t* argv[]);

#endif  // KELVO_SRC_MAIN_CPP_ENTRY_WIDE_MAIN_H_
