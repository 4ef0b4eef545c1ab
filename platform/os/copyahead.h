// Transfer copies prepared ahead on a few threads of their own while the
// caller lands them, one by one and in its own order (TransferCopy,
// filecopy.h). Nothing a copy that is never taken made is left behind.
#pragma once

#include "platform/os/filecopy.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kvt::os {

class CopyAhead {
public:
  // At most threads copies are prepared at once (at least one); the
  // threads start with the first add().
  explicit CopyAhead(unsigned threads);
  ~CopyAhead();
  CopyAhead(const CopyAhead &) = delete;
  CopyAhead &operator=(const CopyAhead &) = delete;

  // The copy of from to to under key, unique among the copies queued and
  // not taken. With locate, the copying thread first calls it with from
  // and to pointing at these (so the caller's own thread need not work them
  // out); it may point them at paths of its own that live as long as it
  // does. False from it means no copy. It touches only what is its own or
  // safe to share. The copying thread destroys it once the copy is made,
  // so that what it holds is freed by the thread that made it.
  struct Item {
    std::uintptr_t key = 0;
    std::filesystem::path from;
    std::filesystem::path to;
    std::function<bool(const std::filesystem::path *&from, const std::filesystem::path *&to)> locate;
    std::uint64_t bytes = 0;  // the size to copy, as far as the caller knows it
  };
  // A taker waiting for a copy takes on copies not begun of at most this
  // size (256 KiB): one takes less time than waiting for a core on a busy
  // machine, while a larger one would hold up the landing, and a stop.
  static constexpr std::uint64_t smallCopyBytes = 256 * 1024;
  // Queues the preparation of the copies in their order.
  void add(std::vector<Item> items);

  // Takes the copy queued under key; while another thread prepares it, the
  // caller prepares the next small copies not begun, and waits only when
  // there are none. It comes prepared or not (a failed preparation leaves
  // nothing; the caller copies again to learn why), and its locate has
  // returned. Empty when key was not queued or its preparation had not
  // begun: it is not begun any more (nor located).
  std::optional<TransferCopy> take(std::uintptr_t key);

  // Copies queued and not taken.
  std::size_t queued() const;

  // Drops every copy not taken: those not begun are never begun, those
  // being prepared are waited for, and none leaves a file.
  void clear();

private:
  struct Job;
  void work();
  // Prepares a job marked running, with the lock released meanwhile. A
  // wake set by the copy before is done first, once the lock is let go;
  // wake is set again when a taker or clear() waits for this one. Woken
  // under the lock, a waiter would at once wait again for it.
  void prepare(Job &job, std::unique_lock<std::mutex> &lock, bool &wake);

  const unsigned threads_;
  mutable std::mutex mutex_;
  // Bumped, then notified, when copies are queued for threads that wait or
  // when they are to stop. A futex wait on it, not a condition variable:
  // its wake never waits for a woken thread to get a core.
  std::atomic<unsigned> wakeups_{0};
  std::condition_variable done_;  // for take() and clear()
  // clear() calls waiting for the copies being made. A copy made while
  // neither one of them nor a take() of that very copy waits notifies
  // nobody: a notify is a system call, and wakes the taker for nothing.
  unsigned clearing_ = 0;
  std::deque<std::unique_ptr<Job>> jobs_;  // in the order added
  std::vector<std::thread> pool_;
  unsigned idle_ = 0;  // threads waiting for a copy to begin
  bool stopping_ = false;
};

} // namespace kvt::os
