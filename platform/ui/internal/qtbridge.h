// The layer between a window and its widget: the widget's creation, calls
// on it from the window's side, and the widget's events reported to the
// window's owner thread. Above IWindow; the widgets and conversions it uses
// are in qtwidgets.h.
#pragma once

#include "platform/ui/internal/qtwidgets.h"
#include "platform/ui/iwindow.h"
#include "platform/ui/iwindowstyle.h"

#include <functional>
#include <memory>

namespace kvt::ui {

// Queues the creation of the window's widget (suite thread). make builds it
// with the parent's child area as its parent (nullptr for top-level
// windows); then it is placed: at rect on plain parents, in the parent's
// layout on set and split canvases, nowhere on multi-cell canvases until a
// cell is given.
void createWidget(IWindow &window, IWindow *parent, const IRectangle &rect, const IWindowStyle &style,
                  std::function<QWidget *(QWidget *parentArea)> make);

// Test support: the next creation of a window with this id fails as the
// window system refuses one (IResourceExhausted thrown from createWidget,
// before anything of the window is made). clearCreationFailures drops what
// has not happened yet.
void failNextCreation(unsigned long windowId);
void clearCreationFailures();

// Queued call with the window's widget as W (skipped when it is gone or
// of another type).
template <class W>
void withWidget(const IWindow &window, std::function<void(W &)> fn)
{
  post([state = window.windowState(), fn = std::move(fn)] {
    if (auto *w = dynamic_cast<W *>(state->widget.data()))
      fn(*w);
  });
}

// Waits for a value computed with the window's widget.
template <class W, class R>
R queryWidget(const IWindow &window, std::function<R(W &)> fn, R fallback = R())
{
  auto state = window.windowState();
  return query<R>(
      [&]() -> R {
        if (auto *w = dynamic_cast<W *>(state->widget.data()))
          return fn(*w);
        return fallback;
      },
      fallback);
}

// Event filter for focus, keys, mouse clicks, moves and resizes of one
// widget; it reports them to the owner thread.
void watchWidget(const std::shared_ptr<WindowState> &state, QWidget *widget);

} // namespace kvt::ui
