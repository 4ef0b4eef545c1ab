// Window system ids of top-level frames, for a program that this one
// starts to show a window on the user's behalf: the started program keeps
// its window above the one that started it, as a dialog of it.
#pragma once

#include <string>

class IFrameWindow;
class IWindow;

namespace kvt::ui {

// The X11 id of the shown top-level frame of the window ("0x4a00006");
// empty where the window system has no ids another program may name
// (offscreen, Wayland) or the frame is not shown.
std::string nativeWindowId(const IWindow &window);

// Before the frame shows: a dialog of another program's window with this
// id (hexadecimal with 0x, or decimal). Nothing for a text that is no id or
// where the window system shares no ids.
void setNativeOwner(IFrameWindow &frame, const std::string &id);

}  // namespace kvt::ui
