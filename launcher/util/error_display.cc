// Where the launcher's error texts go, and the windowed launcher's message
// box.
#include "launcher/util/error_display.h"

#include "launcher/util/environment.h"
#include "launcher/util/process_names.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/error_text.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/std_stream.h"
#include "src/main/cpp/util/windows_api.h"

namespace kelvo {
namespace launcher {

namespace {

bool chosen = false;
ErrorDisplay display = ErrorDisplay::kStandardError;
// The texts for the message box, in order.
std::wstring collected;

// A handle that names an open file, pipe or console in this process. A
// windowed program started from a console may be left handle values that
// name nothing in it; GetFileType fails on those.
bool HasStandardError() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);
  return GetFileType(handle) != FILE_TYPE_UNKNOWN ||
         GetLastError() == NO_ERROR;
}

// Set to anything but "0" (unset and empty count as absent).
bool BoxTurnedOff() {
  std::wstring value;
  return ReadEnvironmentVariable(L"KELVO_LAUNCHER_NO_MESSAGE_BOX", &value) &&
         value != L"0";
}

void Choose() {
  chosen = true;
  const bool windowed = RunsWindowed();
  display = ChooseErrorDisplay(windowed, windowed && HasStandardError(),
                               windowed && BoxTurnedOff());
  if (!windowed) return;
  switch (display) {
    case ErrorDisplay::kStandardError:
      Trace(L"display: errors go to the standard error stream");
      break;
    case ErrorDisplay::kMessageBox:
      Trace(L"display: no standard error stream, errors are shown in a "
            L"message box as the launcher ends");
      break;
    case ErrorDisplay::kTraceOnly:
      Trace(L"display: no standard error stream and the message box is off "
            L"(KELVO_LAUNCHER_NO_MESSAGE_BOX), errors go to the trace only");
      break;
  }
}

// The box's title: the copy's file name, which the user started.
std::wstring BoxTitle() {
  std::wstring path;
  if (!GetModuleFilePath(&path)) return L"launcher";
  return path.substr(path.find_last_of(L"\\/") + 1);
}

}  // namespace

ErrorDisplay ChooseErrorDisplay(bool windowed, bool has_standard_error,
                                bool box_off) {
  if (!windowed || has_standard_error) return ErrorDisplay::kStandardError;
  return box_off ? ErrorDisplay::kTraceOnly : ErrorDisplay::kMessageBox;
}

void DisplayErrorText(const std::wstring& text) {
  if (!chosen) Choose();
  switch (display) {
    case ErrorDisplay::kStandardError:
      trune_util::WriteWideText(trune_util::StdStream::kError, text);
      break;
    case ErrorDisplay::kMessageBox:
      collected += text;
      break;
    case ErrorDisplay::kTraceOnly:
      break;
  }
}

void ShowCollectedErrors() {
  if (collected.empty()) return;
  std::wstring text;
  text.swap(collected);
  // The box ends the text itself.
  if (text.back() == L'\n') text.pop_back();
  // user32.dll only now: neither launcher imports it, so that no start pays
  // for loading it, and only from the system's folder.
  trune_util::AutoLibrary user32(
      LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  typedef int(WINAPI * MessageBoxFunction)(HWND, LPCWSTR, LPCWSTR, UINT);
  const MessageBoxFunction message_box =
      user32.IsValid()
          ? reinterpret_cast<MessageBoxFunction>(reinterpret_cast<void (*)()>(
                GetProcAddress(user32.Get(), "MessageBoxW")))
          : nullptr;
  if (message_box == nullptr) {
    const std::string reason = trune_util::ErrorCodeAndText(GetLastError());
    Trace(L"display: no message box, user32.dll: %hs", reason.c_str());
    return;
  }
  Trace(L"display: the message box is shown");
  message_box(nullptr, text.c_str(), BoxTitle().c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace launcher
}  // namespace kelvo
