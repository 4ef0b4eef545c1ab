#pragma once
// The guards of a window's operations: TicketTurns lets operations take
// turns in the order they arrived, and DialogSlot holds the window's one
// dialog while it is shown.
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kvt::receiver {

// Operations take turns in the order they arrived: a ticket each, served
// one after the other.
class TicketTurns {
public:
  unsigned long takeTicket()
  {
    std::lock_guard lock(mutex_);
    return next_++;
  }

  // Waits for the ticket's turn; ends the turn when it goes.
  class Turn {
  public:
    Turn(TicketTurns &turns, unsigned long ticket) : turns_(turns)
    {
      std::unique_lock lock(turns_.mutex_);
      turns_.changed_.wait(lock, [&] { return turns_.serving_ == ticket; });
    }
    ~Turn()
    {
      {
        std::lock_guard lock(turns_.mutex_);
        ++turns_.serving_;
      }
      turns_.changed_.notify_all();
    }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

  private:
    TicketTurns &turns_;
  };

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned long next_ = 0;
  unsigned long serving_ = 0;
};

// Holds the window's one dialog while it is shown (shown is the window's
// flag); taken() is false when another one was shown already.
class DialogSlot {
public:
  explicit DialogSlot(std::atomic<bool> &shown) : shown_(shown)
  {
    bool free = false;
    taken_ = shown_.compare_exchange_strong(free, true);
  }
  ~DialogSlot()
  {
    if (taken_) shown_ = false;
  }
  DialogSlot(const DialogSlot &) = delete;
  DialogSlot &operator=(const DialogSlot &) = delete;
  bool taken() const { return taken_; }

private:
  std::atomic<bool> &shown_;
  bool taken_ = false;
};

} // namespace kvt::receiver
