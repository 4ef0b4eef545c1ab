#pragma once

// The foundation's few calls into the window layer, kept in one place: the
// suite's message box, ending the application and the desktop's size.

#include <functional>

#include "platform/base/isize.h"
#include "platform/base/istring.h"

class IWindow;

namespace kvt::foundation {

inline constexpr const char *messageBoxTitle = "TWD/VASK Message";

// Shows text in the suite's message box (title messageBoxTitle, one OK
// button, warning icon, modal) over owner, or with no owner when null, and
// returns when the user has closed it.
void showMessageBox(IWindow *owner, const IString &text);

// Replaces what showMessageBox does, for the whole process; an empty
// function puts the default back. Tests use it to see and answer the box.
using MessageBoxPresenter = std::function<void(IWindow *owner, const IString &title, const IString &text)>;
void setMessageBoxPresenter(MessageBoxPresenter presenter);

// Ends the application now with the exit code (the process, when called on
// the primary thread).
[[noreturn]] void exitApplication(int code);
// Asks the application to end once control returns to its event loop.
void requestApplicationExit();

// Width and height of the desktop in pixels.
ISize desktopSize();

}  // namespace kvt::foundation
