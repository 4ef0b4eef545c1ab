// Window system ids of top-level frames, for a program that this one
// starts to show a window on the user's behalf: the started program keeps
// its window above the one that started it, as a dialog of it.
#pragma once

#include <optional>
#include <string>

class IFrameWindow;
class IWindow;

namespace kvt::ui {

// The X11 id of the shown top-level frame of the window ("0x4a00006");
// empty where the window system has no ids another program may name
// (offscreen, Wayland) or the frame is not shown.
std::string nativeWindowId(const IWindow &window);

// The number of a window id as the suite passes it (hexadecimal with 0x,
// or decimal; no sign, not 0); none for a text that is no id.
std::optional<unsigned long long> parseNativeWindowId(const std::string &id);

// Before the frame shows: a dialog of another program's window with this
// id (parseNativeWindowId). Nothing for a text that is no id or where the
// window system shares no ids.
void setNativeOwner(IFrameWindow &frame, const std::string &id);

}  // namespace kvt::ui
