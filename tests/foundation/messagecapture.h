#pragma once

// Records what the suite's message box would show, for the duration of a
// test, instead of showing it.

#include <mutex>
#include <string>
#include <vector>

#include "foundation/windowlayer.h"

class MessageCapture {
public:
  struct Shown {
    IWindow *owner;
    std::string title;
    std::string text;
  };

  MessageCapture()
  {
    kvt::foundation::setMessageBoxPresenter([this](IWindow *owner, const IString &title, const IString &text) {
      std::lock_guard lock(mutex_);
      shown_.push_back({owner, title.str(), text.str()});
    });
  }
  ~MessageCapture() { kvt::foundation::setMessageBoxPresenter({}); }
  MessageCapture(const MessageCapture &) = delete;
  MessageCapture &operator=(const MessageCapture &) = delete;

  std::vector<Shown> shown() const
  {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  std::string lastText() const
  {
    std::lock_guard lock(mutex_);
    return shown_.empty() ? std::string() : shown_.back().text;
  }

private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};
