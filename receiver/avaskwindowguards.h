#pragma once
// The guards of an AVaskWindow's operations: Turn waits for the window's
// turn of a ticket and ends the turn when it goes; DialogSlot holds the
// window's one dialog while it is shown.
#include <mutex>

#include "receiver/avaskwindow.h"

// Waits for the window's turn of a ticket; ends the turn when it goes.
class AVaskWindow::Turn {
public:
  Turn(AVaskWindow &window, unsigned long ticket) : window_(window), ticket_(ticket)
  {
    std::unique_lock lock(window_.turnMutex_);
    window_.turnChanged_.wait(lock, [this] { return window_.serving_ == ticket_; });
  }
  ~Turn()
  {
    {
      std::lock_guard lock(window_.turnMutex_);
      ++window_.serving_;
    }
    window_.turnChanged_.notify_all();
  }
  Turn(const Turn &) = delete;
  Turn &operator=(const Turn &) = delete;

private:
  AVaskWindow &window_;
  unsigned long ticket_;
};

// Holds the window's one dialog while it is shown; taken() is false when
// another one was shown already.
class AVaskWindow::DialogSlot {
public:
  explicit DialogSlot(AVaskWindow &window) : window_(window)
  {
    bool free = false;
    taken_ = window_.dialogShown_.compare_exchange_strong(free, true);
  }
  ~DialogSlot()
  {
    if (taken_) window_.dialogShown_ = false;
  }
  DialogSlot(const DialogSlot &) = delete;
  DialogSlot &operator=(const DialogSlot &) = delete;
  bool taken() const { return taken_; }

private:
  AVaskWindow &window_;
  bool taken_ = false;
};
