// Where the launcher's error and warning lines go: its standard error stream,
// or, for the windowed launcher that has none, one message box as it ends.
// Beside the trace at the bottom of the launcher's utilities: it writes no
// trace lines and reports nothing itself (error_report traces its choice).
#ifndef KELVO_LAUNCHER_UTIL_ERROR_DISPLAY_H_
#define KELVO_LAUNCHER_UTIL_ERROR_DISPLAY_H_

#include <string>

namespace kelvo {
namespace launcher {

enum class ErrorDisplay {
  kStandardError,  // written to the standard error stream at once
  kMessageBox,     // collected for the message box shown as the run ends
  kTraceOnly,      // the box is off and there is no stream: the trace only
};

// The choice. The console launcher always writes to its standard error
// stream, whatever its parent made of it; the windowed launcher
// (RunsWindowed, process_names.h) does when its parent gave it a usable
// one, and otherwise shows a message box unless the box is turned off
// (KELVO_LAUNCHER_NO_MESSAGE_BOX).
ErrorDisplay ChooseErrorDisplay(bool windowed, bool has_standard_error,
                                bool box_off);

// The choice for this run, made at the first call (of this or the two
// below).
ErrorDisplay ErrorDisplayOfThisRun();

// Delivers one error line ("LAUNCHER ERROR: ", the message, its line end)
// as this run's choice says.
void DeliverErrorLine(const std::wstring& line);
// A warning line never goes to the box: it is written where errors are
// written at once, and otherwise left to the trace.
void DeliverWarningLine(const std::wstring& line);

// Moves the error lines collected for the box into `text` (without the
// last line end); false when there are none.
bool TakeCollectedErrors(std::wstring* text);

// Shows `text` in a message box titled with this executable's file name and
// returns once the user has closed it; false, with the system's error, when
// the box cannot be had. Neither launcher imports user32.dll, so that no
// start pays for loading it: it is loaded here, from the system's folder.
bool ShowErrorBox(const std::wstring& text);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_ERROR_DISPLAY_H_
