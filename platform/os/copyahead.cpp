#include "platform/os/copyahead.h"
#include "platform/os/filecopy.h"
#include "platform/os/resolver.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace kvt::os {

namespace {

static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned) && std::atomic<unsigned>::is_always_lock_free);

// Waits until word no longer holds seen. Straight to the kernel:
// std::atomic's wait first spins and gives up its core several times
// (sched_yield), which a thread with nothing to copy spends for nothing.
void waitForChange(std::atomic<unsigned> &word, unsigned seen)
{
  while (word.load() == seen)
    ::syscall(SYS_futex, reinterpret_cast<unsigned *>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

// Bumps word and wakes every thread in waitForChange on it.
void bumpAndWakeAll(std::atomic<unsigned> &word)
{
  word.fetch_add(1);
  ::syscall(SYS_futex, reinterpret_cast<unsigned *>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace

struct CopyAhead::Job {
  enum class State { Queued, Running, Done };
  std::uintptr_t key = 0;
  std::filesystem::path from;
  std::filesystem::path to;
  std::function<bool(const std::filesystem::path *&, const std::filesystem::path *&)> locate;
  std::uint64_t bytes = 0;
  State state = State::Queued;
  bool awaited = false;  // a take() waits for it
  TransferCopy copy;
};

CopyAhead::CopyAhead(unsigned threads) : threads_(std::max(1u, threads)) {}

CopyAhead::~CopyAhead()
{
  clear();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  bumpAndWakeAll(wakeups_);
  for (std::thread &thread : pool_)
    thread.join();
}

void CopyAhead::add(std::vector<Item> items)
{
  if (items.empty())
    return;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    for (Item &item : items) {
      auto job = std::make_unique<Job>();
      job->key = item.key;
      job->from = std::move(item.from);
      job->to = std::move(item.to);
      job->locate = std::move(item.locate);
      job->bytes = item.bytes;
      jobs_.push_back(std::move(job));
    }
    while (pool_.size() < std::min<std::size_t>(threads_, jobs_.size())) {
      try {
        pool_.emplace_back([this] { work(); });
      } catch (...) {
        // Fewer threads; with none a copy is never begun and the caller
        // makes it itself.
        break;
      }
    }
    wake = idle_ > 0;
  }
  // Only threads that wait are woken, once for the batch: a wake-up costs
  // the caller's thread its core on a busy machine.
  if (wake)
    bumpAndWakeAll(wakeups_);
}

std::optional<TransferCopy> CopyAhead::take(std::uintptr_t key)
{
  std::unique_lock lock(mutex_);
  const auto found = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto &job) { return job->key == key; });
  if (found == jobs_.end())
    return std::nullopt;
  Job *job = found->get();
  if (job->state == Job::State::Queued) {
    jobs_.erase(found);
    return std::nullopt;
  }
  while (job->state != Job::State::Done) {
    // On a busy machine the thread preparing it may wait long for a core:
    // this one prepares the next small copy not begun meanwhile.
    const auto next = std::find_if(jobs_.begin(), jobs_.end(), [](const auto &j) {
      return j->state == Job::State::Queued && j->bytes <= smallCopyBytes;
    });
    if (next == jobs_.end()) {
      job->awaited = true;
      done_.wait(lock, [&] { return job->state == Job::State::Done; });
      break;
    }
    Job &other = **next;
    other.state = Job::State::Running;
    bool wake = false;
    prepare(other, lock, wake);
    if (wake) {
      lock.unlock();
      done_.notify_all();
      lock.lock();
    }
  }
  TransferCopy copy = std::move(job->copy);
  jobs_.erase(std::find_if(jobs_.begin(), jobs_.end(), [&](const auto &j) { return j.get() == job; }));
  return copy;
}

std::size_t CopyAhead::queued() const
{
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void CopyAhead::clear()
{
  std::deque<std::unique_ptr<Job>> dropped;
  {
    std::unique_lock lock(mutex_);
    std::erase_if(jobs_, [](const auto &job) { return job->state == Job::State::Queued; });
    ++clearing_;
    done_.wait(lock, [&] {
      return std::none_of(jobs_.begin(), jobs_.end(), [](const auto &job) { return job->state == Job::State::Running; });
    });
    --clearing_;
    dropped.swap(jobs_);
  }
  // The prepared copies go here, outside the lock.
}

void CopyAhead::prepare(Job &job, std::unique_lock<std::mutex> &lock, bool &wake)
{
  lock.unlock();
  if (wake)
    done_.notify_all();
  // Only this thread touches the job while it runs.
  TransferCopy copy;
  bool located = true;
  const std::filesystem::path *from = &job.from;
  const std::filesystem::path *to = &job.to;
  if (job.locate) {
    try {
      located = job.locate(from, to);
    } catch (...) {
      // Not located here: the taker works it out again and learns why.
      located = false;
    }
  }
  try {
    // A copy not prepared is none: the taker copies again and learns why.
    if (located)
      (void)copy.prepare(*from, *to);
  } catch (...) {
    // Out of memory, say: no copy; the taker copies again and learns why.
    copy = TransferCopy();
  }
  // What the job and its locate hold goes here: freed by another thread,
  // memory this one allocated waits for this thread's allocator lock.
  job.locate = nullptr;
  job.from = std::filesystem::path();
  job.to = std::filesystem::path();
  lock.lock();
  job.copy = std::move(copy);
  job.state = Job::State::Done;
  wake = job.awaited || clearing_ > 0;
}

void CopyAhead::work()
{
  // The targets' directories stay open while the pool works: one walk a
  // directory, not a copy.
  const KeptDirectories kept;
  std::unique_lock lock(mutex_);
  bool wake = false;
  for (;;) {
    if (stopping_) {
      lock.unlock();
      if (wake)
        done_.notify_all();
      return;
    }
    const auto next =
        std::find_if(jobs_.begin(), jobs_.end(), [](const auto &j) { return j->state == Job::State::Queued; });
    if (next == jobs_.end()) {
      // Read under the lock: a bump after it, for copies queued after this
      // look, ends the wait at once.
      const unsigned seen = wakeups_.load();
      ++idle_;
      lock.unlock();
      if (wake)
        done_.notify_all();
      wake = false;
      waitForChange(wakeups_, seen);
      lock.lock();
      --idle_;
      continue;
    }
    Job &job = **next;
    job.state = Job::State::Running;
    prepare(job, lock, wake);
  }
}

} // namespace kvt::os
