/*
 * Hands texts from the adding threads to the taking one; every call locks for itself, so a size
 * may be stale once returned.
 */
#include "foundation/atracequeue.h"

bool ATraceQueue::add(const IString &text)
{
  std::lock_guard lock(lock_);
  const bool wasEmpty = texts_.empty();
  texts_.push_back(text);
  return wasEmpty;
}

bool ATraceQueue::take(IString &text)
{
  std::lock_guard lock(lock_);
  if (texts_.empty()) return false;
  text = std::move(texts_.front());
  texts_.pop_front();
  return true;
}

std::size_t ATraceQueue::size() const
{
  std::lock_guard lock(lock_);
  return texts_.size();
}
