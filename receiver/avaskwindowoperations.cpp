// AVaskWindow: sorts and the operations that run on threads, one at a
// time in the order they arrived.
#include "receiver/avaskwindow.h"

#include <mutex>
#include <thread>

#include "foundation/aprofileobject.h"
#include "platform/os/ithread.h"
#include "receiver/avaskcontainer.h"
#include "receiver/avaskwindowguards.h"
#include "receiver/sortcompare.h"

// The first title sort request reorders nothing; it runs at once, so a
// view is numbered when its fill ends. Every other sort runs on a thread.
void AVaskWindow::sort(char key, Boolean flag)
{
  if (key == 13 && !isSorted()) {
    kvt::receiver::TicketTurns::Turn turn(turns_, turns_.takeTicket());
    sortObjects(key, flag);
    return;
  }
  startOperation([this, key, flag] { sortObjects(key, flag); });
}

void AVaskWindow::sortObjects(char key, Boolean moveCursor)
{
  if (key <= 0 || key > 13) return;
  setWaitPointer(true);
  if (key != 13 || isSorted())
    if (auto compare = kvt::receiver::compareForKey(key)) {
      compare->prepare(container_->objects());
      container_->sort(*compare);
    }
  if (vaskProfile) vaskProfile->setActiveViewSortedBy(key);
  renumber(moveCursor);
  disableFindAgain();
  setSorted(1);
  setWaitPointer(false);
}

void AVaskWindow::startOperation(std::function<void()> operation)
{
  auto thread = std::make_unique<IThread>();
  std::lock_guard guard(threadsMutex_);
  // Threads that have ended are dropped.
  std::erase_if(threads_, [](const std::unique_ptr<IThread> &t) { return !t->isStarted(); });
  const unsigned long ticket = turns_.takeTicket();
  try {
    thread->start([this, ticket, operation = std::move(operation)] {
      kvt::receiver::TicketTurns::Turn turn(turns_, ticket);
      operation();
    });
  } catch (...) {
    // A thread that did not start still ends its turn, so later ones run.
    std::thread([this, ticket] { kvt::receiver::TicketTurns::Turn turn(turns_, ticket); }).detach();
    throw;
  }
  threads_.push_back(std::move(thread));
}

void AVaskWindow::waitForOperations()
{
  std::vector<std::unique_ptr<IThread>> threads;
  {
    std::lock_guard guard(threadsMutex_);
    threads.swap(threads_);
  }
  for (auto &thread : threads) thread->waitFor();
}

void AVaskWindow::stopOperations()
{
  std::vector<std::unique_ptr<IThread>> threads;
  {
    std::lock_guard guard(threadsMutex_);
    threads.swap(threads_);
  }
  for (auto &thread : threads) thread->requestStop();
  for (auto &thread : threads) thread->waitFor();
}
