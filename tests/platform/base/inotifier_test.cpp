/*
 * Checks how notifiers deliver events to registered observers. A recording observer writes each
 * event into a shared log, so the tests can compare who was called, in what order and with what
 * data. They also cover enabling and disabling, objects destroyed in the middle of a delivery, and
 * copies, which take over no registrations.
 */
#include "platform/base/inotifier.h"
#include "platform/base/iobserver.h"
#include "platform/base/ivbase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Records what it receives and runs an optional action on each event.
class Recorder : public IObserver {
public:
  // Only the pointers are kept, so the log and the name must outlive the recorder.
  explicit Recorder(std::vector<IString> *log, const char *name) : log_(log), name_(name) {}
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override {
    // An entry reads name:id:data, and an event sent without data logs 0, as in "a:y:0".
    log_->push_back(IString(name_) + ":" + event.notificationId() + ":" + event.eventData().asUnsignedLong());
    // Runs after the entry is logged, so an action that destroys objects cannot lose the record of
    // its own event.
    if (action) action(event);
    return *this;
  }
  std::function<void(const INotificationEvent &)> action;

private:
  std::vector<IString> *log_;
  const char *name_;
};

TEST(INotifier, DeliversOnlyWhenEnabledInTheOrderObserversWereAdded) {
  std::vector<IString> log;
  IVBase part;
  Recorder a(&log, "a"), b(&log, "b");
  a.handleNotificationsFor(part);
  b.handleNotificationsFor(part);
  a.handleNotificationsFor(part);  // once only
  part.notifyObservers("ARepository::ready");
  EXPECT_TRUE(log.empty());  // notification starts disabled
  part.enableNotification();
  part.notifyObservers("ARepository::ready", 7UL);
  EXPECT_EQ(log, (std::vector<IString>{"a:ARepository::ready:7", "b:ARepository::ready:7"}));
  b.stopHandlingNotificationsFor(part);
  part.disableNotification();
  part.notifyObservers("x");
  part.enableNotification();
  part.notifyObservers("y");
  EXPECT_EQ(log.back(), "a:y:0");
  // Two entries come from the event with 7 and one from "y"; those sent while disabled are
  // dropped, not queued for later.
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(part.numberOfObservers(), 1u);
}

TEST(INotifier, EventNamesItsNotifier) {
  std::vector<IString> log;
  INotifier notifier;
  Recorder r(&log, "r");
  INotifier *seen = nullptr;
  r.action = [&](const INotificationEvent &e) { seen = &e.notifier(); };
  notifier.addObserver(r).enableNotification();
  notifier.notifyObservers(INotificationEvent("IButton::buttonClick", notifier));
  EXPECT_EQ(seen, &notifier);
}

TEST(INotifier, SurvivesObserversAndNotifiersGoingAwayDuringDelivery) {
  std::vector<IString> log;
  auto notifier = std::make_unique<INotifier>();
  notifier->enableNotification();
  // Held by pointer so that an action can destroy an observer or the notifier while
  // notifyObservers is still running.
  auto first = std::make_unique<Recorder>(&log, "first");
  auto second = std::make_unique<Recorder>(&log, "second");
  Recorder third(&log, "third");
  first->handleNotificationsFor(*notifier);
  second->handleNotificationsFor(*notifier);
  third.handleNotificationsFor(*notifier);

  // The first observer deletes the second before it is reached.
  first->action = [&](const INotificationEvent &) { second.reset(); };
  // Delivery has to notice that second is gone, skip it without touching the freed object, and
  // still go on to third.
  notifier->notifyObservers("one");
  EXPECT_EQ(log, (std::vector<IString>{"first:one:0", "third:one:0"}));

  // The first observer deletes the notifier: nobody after it hears more.
  log.clear();
  first->action = [&](const INotificationEvent &) { notifier.reset(); };
  // The notifier is destroyed inside its own notifyObservers call, so that call must not use its
  // members once the action returns. Third is still registered at this point but gets nothing.
  notifier->notifyObservers("two");
  EXPECT_EQ(log, (std::vector<IString>{"first:two:0"}));

  // Observers outlive the notifier and can be destroyed afterwards.
  first.reset();
}

TEST(INotifier, CopiesStartWithoutObservers) {
  std::vector<IString> log;
  INotifier original;
  Recorder r(&log, "r");
  r.handleNotificationsFor(original);
  original.enableNotification();
  INotifier copy(original);
  EXPECT_EQ(copy.numberOfObservers(), 0u);
  EXPECT_FALSE(copy.isEnabledForNotification());
  {
    // The copy shares the log pointer, so a registration carried over would show up as a third
    // entry. Its destruction at the end of the block must also leave the registration of r intact,
    // which the second event confirms.
    Recorder copied(r);  // not registered anywhere
    original.notifyObservers("n");
  }
  original.notifyObservers("n");
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
