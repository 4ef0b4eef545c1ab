#pragma once

// The foundation's few calls into the window layer, kept in one place: the
// suite's message box, ending the application and the desktop's size.

#include "platform/base/irectangle.h"
#include "platform/base/isize.h"
#include "platform/base/istring.h"

class IWindow;

namespace kvt::foundation {

inline constexpr const char *messageBoxTitle = "TWD/VASK Message";

// Shows text in the suite's message box (title messageBoxTitle, one OK
// button, warning icon, application modal, movable) over owner, or with no
// owner when null, and returns when the user has closed it.
void showMessageBox(IWindow *owner, const IString &text);
// The same box with the information icon, for news that is no warning.
void showInformationBox(IWindow *owner, const IString &text);

// Ends the application now with the exit code: the program when called on
// the primary thread, only the calling thread otherwise.
[[noreturn]] void exitApplication(int code);
// Asks the calling thread's message loop to end once control returns to it.
void requestApplicationExit();

// Width and height of the desktop in pixels.
ISize desktopSize();

// A frame of width by height, at most the desktop less 40 pixels each way,
// centred on the desktop.
IRectangle centredOnDesktop(long width, long height);

}  // namespace kvt::foundation
