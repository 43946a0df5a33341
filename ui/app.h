// The application's set-up and the boxes both windows show: the message
// box, the error box and the one place that turns a failed handler into it,
// and the wait cursor.
#pragma once

#include <QString>

#include <functional>
#include <string_view>

namespace tv {

// Sets up the running QApplication as the windows expect it: the
// application title from the program file `program_path` (it captions the
// message and error boxes), the Fusion style and an 11-pixel Liberation Sans
// (Arial metrics), so that captions fit the fixed control sizes.
void SetUpApplication(const char* program_path);

// The desktop entry's id (data/), which names the window's application to
// the window manager and its icon; the entry's StartupWMClass is the
// application title of the installed program, the window's class on X11.
constexpr const char* kDesktopId = "io.github.tarvolin.Tarvolin";

// The application title set by SetUpApplication.
QString ApplicationTitle();

// The message box: `text`, no icon, one OK button that Enter and Esc both
// press, captioned with the application title, application-modal, centred
// on the screen. Returns when the user closes it.
void ShowMessage(const QString& text);

// The error box: ErrorBoxText(message) with the critical icon and one OK
// button, captioned with the application title. Returns when it is closed.
void ShowErrorBox(std::string_view message);

// Thrown by ProgressSink::CheckCancel (ui/progress.h) once the user has
// pressed Cancel. RunHandler shows nothing for it: a cancelled operation
// leaves what a failed one leaves, without a message.
struct Cancelled {};

// Runs one handler. A failure that ends it (tv::Error or any other standard
// exception; std::bad_alloc reads "Out of memory") is shown in the error box;
// a cancelled one (Cancelled) shows nothing;
// whatever the handler did before the failure stays done. Never throws.
void RunHandler(const std::function<void()>& handler);

// Shows the wait cursor over every window for its lifetime. Message and error
// boxes show the normal cursor even while one is alive.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace tv
