// Starting a child: suspended, with the console and the standard streams it
// should have. The piece of RunChild (child_process.h) that calls
// CreateProcessW, declared apart for its tests.
#ifndef KELVO_LAUNCHER_CHILD_START_H_
#define KELVO_LAUNCHER_CHILD_START_H_

#include <cstddef>

#include "launcher/child_command.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

// Starts a child suspended, with the console and standard streams it should
// have, and gives its process and thread in `info`; false, with the system's
// error as the last error, when it cannot start. A launcher with a console
// (with or without a window) shares it with the child, so that the child
// gets the caller's Ctrl-C, and the system gives the child copies of the
// launcher's standard handles: nothing is inherited. A launcher without any
// console starts the child with CREATE_NO_WINDOW, so that no window pops up
// for the child's own console. Where the child's streams are named (that
// case, and kNullDevice), it inherits inheritable copies of exactly those
// handles and no other, and the launcher closes its copies once the child
// has started, so that a reader of a pipe sees its end with the child's.
bool StartChildSuspended(const wchar_t* application, wchar_t* command_line,
                         ChildStreams streams, PROCESS_INFORMATION* info);

// Hands `streams` (input, output, error) to a child through `info`, which
// is to inherit exactly the `count` handles at `inherited` through
// `attributes` (a list made for one attribute; none when `count` is 0).
// Both or neither: false, with the system's error and `info` untouched, when
// the list refuses them.
bool HandOverStreams(const HANDLE streams[3], HANDLE* inherited, size_t count,
                     LPPROC_THREAD_ATTRIBUTE_LIST attributes,
                     STARTUPINFOEXW* info);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_CHILD_START_H_
