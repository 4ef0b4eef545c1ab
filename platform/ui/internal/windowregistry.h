// All windows of the process by handle, the desktop window, and the
// Qt-side helpers that IWindow's members share.
#pragma once

#include "platform/base/isize.h"
#include "platform/ui/internal/windowstate.h"

#include <memory>
#include <vector>

class IEvent;
class IWindow;

namespace kvt::ui {

void registerWindow(const std::shared_ptr<WindowState> &state);
void unregisterWindow(IWindowHandle handle);
IWindow *findWindow(unsigned long id, const IWindow *parent);
// Every open top-level window with this id, oldest first.
std::vector<IWindow *> topLevelWindows(unsigned long id);
// Their states, which stay valid while held even when a window goes.
std::vector<std::shared_ptr<WindowState>> topLevelStates(unsigned long id);
IWindow *desktop();
ISize desktopSize();
// The creation order the next window gets.
unsigned long long nextWindowOrder();

// Qt thread.
IString widgetText(QWidget *widget);
void setWidgetText(QWidget *widget, const IString &text);
void placeWidget(WindowState &state, const IRectangle &rect);

// Suite side.
void destroyWidget(const std::shared_ptr<WindowState> &state);
// A system command as the frame's system menu gives it: the frame's
// observers hear of it, then its handlers get it (owner thread).
void deliverSystemCommand(IWindow &window, unsigned long command);
// Marks the window closed, takes its widget away and deletes the object
// when it is marked so (owner thread).
void closeWindow(IWindow &window);

} // namespace kvt::ui
