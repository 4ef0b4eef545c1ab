#pragma once
// The progress of a long pass over a catalogue: a progress window without
// Cancel only when more than 20 items are to be counted, its text and bar
// updated at every 50th item. One thread drives one object.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/istring.h"

class IWindow;
class MProgressObject;

namespace kvt::maintenance {

// What one pass showed: whether a window opened, its maximum, and each
// update (text, bar value) in order.
struct ProgressRecord {
  bool shown = false;
  unsigned long total = 0;
  std::vector<std::pair<std::string, unsigned long>> updates;
};

class ProgressCount {
public:
  static constexpr unsigned long windowAbove = 20;
  static constexpr unsigned long updateEvery = 50;

  // owner: the window the progress window stands over; none places it alone.
  ProgressCount(unsigned long total, IWindow *owner);
  ~ProgressCount();
  ProgressCount(const ProgressCount &) = delete;
  ProgressCount &operator=(const ProgressCount &) = delete;

  // The text of the updates from now on.
  void setText(const IString &text) { text_ = text; }
  // Counts n items; the window is updated for each multiple of 50 passed.
  void advance(unsigned long n = 1);
  bool shown() const { return record_.shown; }
  unsigned long count() const { return count_; }
  // Closes the window (the destructor does it too).
  void close();
  const ProgressRecord &record() const { return record_; }

private:
  std::unique_ptr<MProgressObject> window_;
  IString text_;
  unsigned long count_ = 0;
  ProgressRecord record_;
};

}  // namespace kvt::maintenance
