/*
 * Chains each thread's nested loops, innermost first, to tell which frames they block.
 */
#include "platform/ui/internal/nestedloop.h"

#include "platform/ui/internal/windowregistry.h"

namespace kvt::ui {
namespace {
thread_local NestedLoop *innermost = nullptr;
}  // namespace

NestedLoop::NestedLoop(const WindowState *own) : firstNewer_(nextWindowOrder()), own_(own), outer_(innermost)
{
  innermost = this;
}

NestedLoop::~NestedLoop()
{
  innermost = outer_;
}

bool NestedLoop::blocks(const WindowState &frame)
{
  // With loops begun at orders 5 and 9, frame 7 passes the outer but the inner blocks it.
  for (const NestedLoop *loop = innermost; loop; loop = loop->outer_)
    if (&frame != loop->own_ && frame.order < loop->firstNewer_)
      return true;
  return false;
}

}  // namespace kvt::ui
