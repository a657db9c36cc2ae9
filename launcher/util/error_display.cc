// Where the launcher's error and warning lines go, and the windowed
// launcher's message box.
#include "launcher/util/error_display.h"

#include <utility>

#include "launcher/util/process_names.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/std_stream.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

namespace {

bool chosen = false;
ErrorDisplay display = ErrorDisplay::kStandardError;
// The lines for the message box, in order.
std::wstring collected;

// A handle that names an open file, pipe, console or device in this
// process. A windowed program started from a console may be left handle
// values that name nothing in it; GetFileType knows no type for those (nor
// for null or INVALID_HANDLE_VALUE).
bool HasStandardError() {
  return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) != FILE_TYPE_UNKNOWN;
}

// Set to anything but "0" (unset and empty count as absent). Read here, as
// the environment room reads, which is above this one.
bool BoxTurnedOff() {
  wchar_t value[2];
  // 0: unset or empty; more than 1: the size a longer value needs.
  const DWORD length =
      GetEnvironmentVariableW(L"KELVO_LAUNCHER_NO_MESSAGE_BOX", value, 2);
  return length > 1 || (length == 1 && value[0] != L'0');
}

}  // namespace

ErrorDisplay ChooseErrorDisplay(bool windowed, bool has_standard_error,
                                bool box_off) {
  if (!windowed || has_standard_error) return ErrorDisplay::kStandardError;
  return box_off ? ErrorDisplay::kTraceOnly : ErrorDisplay::kMessageBox;
}

ErrorDisplay ErrorDisplayOfThisRun() {
  if (!chosen) {
    chosen = true;
    const bool windowed = RunsWindowed();
    display = ChooseErrorDisplay(windowed, windowed && HasStandardError(),
                                 windowed && BoxTurnedOff());
  }
  return display;
}

void DeliverErrorLine(const std::wstring& line) {
  switch (ErrorDisplayOfThisRun()) {
    case ErrorDisplay::kStandardError:
      trune_util::WriteWideText(trune_util::StdStream::kError, line);
      break;
    case ErrorDisplay::kMessageBox:
      collected += line;
      break;
    case ErrorDisplay::kTraceOnly:
      break;
  }
}

void DeliverWarningLine(const std::wstring& line) {
  if (ErrorDisplayOfThisRun() == ErrorDisplay::kStandardError) {
    trune_util::WriteWideText(trune_util::StdStream::kError, line);
  }
}

bool TakeCollectedErrors(std::wstring* text) {
  if (collected.empty()) return false;
  *text = std::move(collected);
  collected.clear();
  // The last line end: the box ends the text itself.
  text->pop_back();
  return true;
}

bool ShowErrorBox(const std::wstring& text) {
  trune_util::AutoLibrary user32(
      LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!user32.IsValid()) return false;
  typedef int(WINAPI * MessageBoxFunction)(HWND, LPCWSTR, LPCWSTR, UINT);
  const MessageBoxFunction message_box =
      reinterpret_cast<MessageBoxFunction>(reinterpret_cast<void (*)()>(
          GetProcAddress(user32.Get(), "MessageBoxW")));
  if (message_box == nullptr) return false;
  // The copy's file name, which the user started.
  std::wstring title;
  if (GetModuleFilePath(&title)) {
    title.erase(0, title.find_last_of(L'\\') + 1);
  }
  return message_box(nullptr, text.c_str(), title.c_str(),
                     MB_OK | MB_ICONERROR | MB_SETFOREGROUND) != 0;
}

}  // namespace launcher
}  // namespace kelvo
