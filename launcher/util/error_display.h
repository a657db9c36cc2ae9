// Where the launcher's error texts go: its standard error stream, or, for
// the windowed launcher that has none, one message box as it ends.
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

// The choice for one run. The console launcher always writes to its
// standard error stream, whatever its parent made of it; the windowed
// launcher (RunsWindowed, process_names.h) does when its parent gave it a usable one, and
// otherwise shows a message box unless the box is turned off.
ErrorDisplay ChooseErrorDisplay(bool windowed, bool has_standard_error,
                                bool box_off);

// Delivers one error text (the whole line, "LAUNCHER ERROR: " and the line
// end included) as the run's choice says; the choice is made at the first
// text, and the windowed launcher traces it.
void DisplayErrorText(const std::wstring& text);

// Shows the texts collected for the message box, all in one box, and
// returns once the user has closed it; nothing when none were collected.
// Called as the launcher ends, on every path that ends it normally.
void ShowCollectedErrors();

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_ERROR_DISPLAY_H_
