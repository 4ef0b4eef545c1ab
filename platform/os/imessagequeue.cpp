/*
 * Keeps two deques under one mutex: posted entries, and sent tasks that are handed out ahead of
 * them. Adding, waking and closing go through the lock and then notify the condition variable on
 * which both waits sleep. Once closed, the queue stays closed and empty, since both ways in test
 * the flag under the same lock.
 */
#include "platform/os/imessagequeue.h"

#include <utility>

bool IMessageQueue::push(Item item, bool front)
{
  {
    std::lock_guard lock(mutex_);
    if (closed_)
      return false;
    if (front)
      posted_.push_front(std::move(item));
    else
      posted_.push_back(std::move(item));
  }
  changed_.notify_all();
  return true;
}

bool IMessageQueue::postMessage(unsigned long id, unsigned long param1, unsigned long param2)
{
  Item item;
  item.message = Message{id, param1, param2};
  return push(std::move(item), false);
}

bool IMessageQueue::postTask(Task task)
{
  // An empty task is refused because Item could not tell it from a message: isTask() tests only
  // the function, so it would pass as message 0.
  if (!task)
    return false;
  Item item;
  item.task = std::move(task);
  return push(std::move(item), false);
}

bool IMessageQueue::postQuitFirst()
{
  Item item;
  item.message = Message{KVT_WM_QUIT, 0, 0};
  return push(std::move(item), true);
}

bool IMessageQueue::postSent(Task task)
{
  if (!task)
    return false;
  {
    std::lock_guard lock(mutex_);
    if (closed_)
      return false;
    sent_.push_back(std::move(task));
  }
  changed_.notify_all();
  return true;
}

std::optional<IMessageQueue::Item> IMessageQueue::take(std::stop_token stop)
{
  std::unique_lock lock(mutex_);
  // The result of the wait is not used, since the state is looked at again below: a sent task is
  // still handed out after a stop request, while posted entries then stay queued.
  changed_.wait(lock, stop, [this] { return closed_ || !sent_.empty() || !posted_.empty(); });
  Item item;
  if (!sent_.empty()) {
    item.task = std::move(sent_.front());
    sent_.pop_front();
    return item;
  }
  if (stop.stop_requested() || closed_ || posted_.empty())
    return std::nullopt;
  item = std::move(posted_.front());
  posted_.pop_front();
  return item;
}

std::optional<IMessageQueue::Item> IMessageQueue::tryTake()
{
  std::lock_guard lock(mutex_);
  Item item;
  if (!sent_.empty()) {
    item.task = std::move(sent_.front());
    sent_.pop_front();
    return item;
  }
  if (posted_.empty())
    return std::nullopt;
  item = std::move(posted_.front());
  posted_.pop_front();
  return item;
}

IMessageQueue::Task IMessageQueue::tryTakeSent()
{
  std::lock_guard lock(mutex_);
  if (sent_.empty())
    return {};
  Task task = std::move(sent_.front());
  sent_.pop_front();
  return task;
}

void IMessageQueue::waitSentOr(const std::function<bool()> &ready, std::stop_token stop)
{
  std::unique_lock lock(mutex_);
  changed_.wait(lock, stop, [&] { return !sent_.empty() || ready(); });
}

// The empty locked block orders this call with a waiter that has found ready() false but is not
// asleep yet; without it the notification could fall into that gap and be lost.
void IMessageQueue::wake()
{
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

void IMessageQueue::close()
{
  std::deque<Item> posted;
  std::deque<Task> sent;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    posted.swap(posted_);
    sent.swap(sent_);
  }
  changed_.notify_all();
}

bool IMessageQueue::isClosed() const
{
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t IMessageQueue::size() const
{
  std::lock_guard lock(mutex_);
  return posted_.size() + sent_.size();
}
