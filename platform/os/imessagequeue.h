// The message queue of one thread: thread messages (a number and two
// parameters) and posted tasks in one first-in-first-out order, plus a
// separate lane for tasks that another thread sends and waits for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

// Thread message numbers as the suite counts them.
inline constexpr unsigned long KVT_WM_QUIT = 0x0012;  // ends a message loop
inline constexpr unsigned long KVT_WM_USER = 0x0400;  // first number of the program's own messages

class IMessageQueue {
public:
  using Task = std::function<void()>;

  struct Message {
    unsigned long id = 0;
    unsigned long param1 = 0;
    unsigned long param2 = 0;
  };

  // One entry taken off the queue: a message, or a task when `task` is set.
  struct Item {
    Message message;
    Task task;
    bool isTask() const { return static_cast<bool>(task); }
    bool isQuit() const { return !task && message.id == KVT_WM_QUIT; }
  };

  IMessageQueue() = default;
  IMessageQueue(const IMessageQueue &) = delete;
  IMessageQueue &operator=(const IMessageQueue &) = delete;

  // Both return false once the queue is closed; nothing is queued then.
  bool postMessage(unsigned long id, unsigned long param1 = 0, unsigned long param2 = 0);
  bool postTask(Task task);
  // Puts a quit message before everything queued (a nested loop hands the
  // quit it took on to the loop around it).
  bool postQuitFirst();
  // A task that a waiting sender handed over; served before posted entries.
  bool postSent(Task task);

  // Waits for the next entry (sent tasks first). Empty when the stop token
  // was triggered or the queue is closed and drained of sent tasks.
  std::optional<Item> take(std::stop_token stop);
  // The next entry without waiting.
  std::optional<Item> tryTake();
  // The next sent task without waiting.
  Task tryTakeSent();

  // Waits until `ready` holds, a sent task is waiting, or `stop` triggers.
  // `ready` is evaluated under the queue's lock; whoever makes it true calls
  // wake() afterwards.
  void waitSentOr(const std::function<bool()> &ready, std::stop_token stop);
  void wake();

  // Refuses further entries and drops what is queued (outside the lock, so
  // that a dropped task's destructor may post elsewhere).
  void close();
  bool isClosed() const;
  std::size_t size() const;

private:
  bool push(Item item, bool front);

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Item> posted_;
  std::deque<Task> sent_;
  bool closed_ = false;
};
