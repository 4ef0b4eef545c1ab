#pragma once
// AFindText: the search text of one window, kept from one find to the next.
#include <mutex>

#include "platform/base/istring.h"

class AFindText {
public:
  AFindText() = default;
  virtual ~AFindText() = default;
  virtual IString searchText() const
  {
    std::lock_guard guard(mutex_);
    return text_;
  }
  virtual void setSearchText(const IString &text)
  {
    std::lock_guard guard(mutex_);
    text_ = text;
  }

private:
  mutable std::mutex mutex_;
  IString text_;
};
