#include "foundation/atracequeue.h"

void ATraceQueue::add(const IString &text)
{
  std::lock_guard lock(lock_);
  texts_.push_back(text);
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
