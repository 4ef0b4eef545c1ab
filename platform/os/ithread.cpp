/*
 * Runs threads behind handles that share a record: IThread objects and the started thread own it,
 * the registry refers to it weakly by id. launch() makes a new record for each run, and its
 * wrapper turns the body's return or exception into an exit code before finishThread() closes the
 * queue, drops the id and wakes waiters. A thread not started here gets its record when it first
 * calls current(). Others reach a running thread through its queue, where sendTask() also waits
 * for the outcome, or through its stop source, which ends its loops and sleeps.
 */
#include "platform/os/ithread.h"

#include "platform/os/imessagequeue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace {

// Thrown by ICurrentThread::exit; caught only by the start wrapper, so a
// handler that catches the suite's exceptions does not stop the unwinding.
struct ThreadExit {
  int code;
};

// Counts up from 1, so a record whose id is still 0 has been neither started nor adopted.
std::atomic<IThreadId> nextId{1};

// The processor time a thread's clock gives, in seconds; 0 when it cannot
// be read.
double processorSecondsOf(clockid_t clock)
{
  timespec used{};
  if (::clock_gettime(clock, &used) != 0)
    return 0;
  // For 2 s and 500000000 ns this gives 2.5.
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

} // namespace

// The state of one run, shared by every handle copied from the same object. mutex guards the plain
// fields that other threads read, activity is atomic, stop does its own synchronizing, and thread
// is assigned and joined under joinMutex.
struct IThread::Record {
  std::mutex mutex;
  std::condition_variable endedChanged;
  IThreadId id = 0;
  bool running = false;
  bool primary = false;
  int exitCode = 0;
  double processorSeconds = 0;  // set when the thread ends
  std::map<std::string, std::string> values;
  std::shared_ptr<IMessageQueue> queue;
  std::stop_source stop;
  std::thread thread;
  // Separate from mutex, so that a join in progress does not hold up callers that only read the id
  // or exit code.
  std::mutex joinMutex;

  std::atomic<unsigned long long> activity{0};

  // Touched by the thread itself only.
  ICurrentThread::MessageHandler handler;
  int depth = 0;

  // The last reference may be dropped by the thread itself, which cannot join itself. Destroying a
  // joinable std::thread would call std::terminate, so it is detached.
  ~Record()
  {
    if (thread.joinable())
      thread.detach();
  }

  std::shared_ptr<IMessageQueue> currentQueue()
  {
    std::lock_guard lock(mutex);
    return queue;
  }

  std::shared_ptr<IMessageQueue> ensureQueue()
  {
    std::lock_guard lock(mutex);
    if (!queue)
      queue = std::make_shared<IMessageQueue>();
    return queue;
  }
};

namespace {

// Running threads by id, for IThread(id) and for the primary thread.
struct Registry {
  std::mutex mutex;
  std::map<IThreadId, std::weak_ptr<IThread::Record>> threads;
  // The process's first thread if that is adopted before any startPrimary(); a later
  // startPrimary() puts its own record here.
  std::weak_ptr<IThread::Record> primary;
  bool primaryStarted = false;
};

Registry &registry()
{
  // Never destroyed: threads may still end while the process exits.
  static Registry *instance = new Registry;
  return *instance;
}

void registerThread(const std::shared_ptr<IThread::Record> &record)
{
  Registry &reg = registry();
  std::lock_guard lock(reg.mutex);
  reg.threads[record->id] = record;
  if (record->primary) {
    reg.primary = record;
    reg.primaryStarted = true;
  }
}

void unregisterThread(IThreadId id)
{
  Registry &reg = registry();
  std::lock_guard lock(reg.mutex);
  reg.threads.erase(id);
}

// Marks the thread ended: no more entries are queued, waiters wake up.
void finishThread(IThread::Record &record, int exitCode)
{
  // Only the pointer is copied under the lock. close() destroys the dropped tasks, and their
  // destructors may run code that needs this mutex.
  std::shared_ptr<IMessageQueue> queue;
  {
    std::lock_guard lock(record.mutex);
    queue = record.queue;
  }
  if (queue)
    queue->close();
  unregisterThread(record.id);
  {
    // Exit code and flag change under one lock, so a waiter that sees the thread ended also reads
    // its final code.
    std::lock_guard lock(record.mutex);
    record.exitCode = exitCode;
    record.running = false;
  }
  record.endedChanged.notify_all();
}

// The calling thread's activity count, once the layer knows the thread.
thread_local std::atomic<unsigned long long> *currentActivity = nullptr;

// The calling thread's object. Threads that the suite did not start through
// IThread (the process's first thread, threads of other libraries) get one
// on first use; it ends with the thread.
struct CurrentSlot {
  std::unique_ptr<ICurrentThread> current;
  std::shared_ptr<IThread::Record> record;
  bool adopted = false;

  ~CurrentSlot()
  {
    // The count lives in the record, which may be freed with this slot. Destructors that run later
    // on this thread then find null, and noteActivity() does nothing. A thread started by launch()
    // is finished by its wrapper, so only an adopted one is finished here.
    currentActivity = nullptr;
    if (adopted && record)
      finishThread(*record, 0);
  }
};

thread_local CurrentSlot currentSlot;

// On Linux the first thread's id equals the process id.
bool isProcessFirstThread()
{
  return gettid() == getpid();
}

} // namespace

// ---------------------------------------------------------------- IThreadFn

IThreadFn::~IThreadFn() = default;

// ------------------------------------------------------------------ IThread

IThread::IThread() : record_(std::make_shared<Record>()) {}

// An unknown id, or one whose record is already gone, gives a handle to a fresh record that was
// never started, so record_ is not null in either case.
IThread::IThread(IThreadId id)
{
  Registry &reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.threads.find(id);
  if (it != reg.threads.end())
    record_ = it->second.lock();
  if (!record_)
    record_ = std::make_shared<Record>();
}

IThread::IThread(std::function<void()> body, bool messageQueue) : IThread()
{
  start(std::move(body), messageQueue);
}

IThread::IThread(std::shared_ptr<Record> record) : record_(std::move(record)) {}

IThread::IThread(const IThread &other) : record_(other.record()) {}

// The other handle's record is fetched before this one's mutex is taken. The two mutexes are never
// held together, so a = b and b = a on two threads cannot deadlock.
IThread &IThread::operator=(const IThread &other)
{
  if (this != &other) {
    auto record = other.record();
    std::lock_guard lock(handleMutex_);
    record_ = std::move(record);
  }
  return *this;
}

IThread::~IThread() = default;

std::shared_ptr<IThread::Record> IThread::record() const
{
  std::lock_guard lock(handleMutex_);
  return record_;
}

IThread &IThread::start(std::function<void()> body, bool messageQueue)
{
  if (!body)
    throw std::invalid_argument("IThread::start: no thread function");
  return launch([body = std::move(body)] { body(); return 0; }, messageQueue, false);
}

// Takes ownership: the shared pointer deletes body after the run, and also when the start throws.
// A null pointer is refused by the overload called here.
IThread &IThread::start(IThreadFn *body, bool messageQueue)
{
  return start(std::shared_ptr<IThreadFn>(body), messageQueue);
}

IThread &IThread::start(std::shared_ptr<IThreadFn> body, bool messageQueue)
{
  if (!body)
    throw std::invalid_argument("IThread::start: no thread function");
  return launch([body = std::move(body)] { body->run(); return 0; }, messageQueue, false);
}

IThread &IThread::startPrimary(std::function<int()> entry)
{
  if (!entry)
    throw std::invalid_argument("IThread::startPrimary: no entry function");
  return launch(std::move(entry), true, true);
}

// Handles copied earlier keep the old record and go on showing the old run. The new record has its
// own stop source, so a stop requested for the last run does not reach this one.
IThread &IThread::launch(std::function<int()> body, bool messageQueue, bool primary)
{
  // Held throughout, so that two starts of one object cannot both succeed.
  std::lock_guard handleLock(handleMutex_);
  std::shared_ptr<Record> old = record_;
  {
    std::lock_guard lock(old->mutex);
    if (old->running)
      throw std::logic_error("IThread::start: the thread is already running");
  }

  // A fresh record for the new run, carrying the values set so far.
  auto record = std::make_shared<Record>();
  {
    std::lock_guard lock(old->mutex);
    record->values = old->values;
  }
  record->id = nextId.fetch_add(1);
  record->running = true;
  record->primary = primary;
  if (messageQueue)
    record->queue = std::make_shared<IMessageQueue>();
  registerThread(record);

  // The new thread holds its record until it ends; the object may go first.
  std::lock_guard joinLock(record->joinMutex);
  try {
    record->thread = std::thread([record, body = std::move(body)]() mutable {
      // Set before the body runs, so that current() finds this record instead of adopting the
      // thread under a second id.
      currentSlot.record = record;
      currentActivity = &record->activity;
      ICurrentThread::noteActivity();
      int code = 0;
      try {
        code = body();
      } catch (const ThreadExit &exit) {
        code = exit.code;
      } catch (const std::exception &error) {
        std::fprintf(stderr, "thread %lu ended by an exception: %s\n", record->id, error.what());
        code = -1;
      } catch (...) {
        std::fprintf(stderr, "thread %lu ended by an unknown exception\n", record->id);
        code = -1;
      }
      body = nullptr;  // the thread function object goes before the thread counts as ended
      // Read by the thread while its clock still exists, and stored before running turns false, so
      // processorSeconds() has the final figure as soon as the thread counts as ended.
      const double used = processorSecondsOf(CLOCK_THREAD_CPUTIME_ID);
      {
        std::lock_guard lock(record->mutex);
        record->processorSeconds = used;
      }
      finishThread(*record, code);
    });
  } catch (...) {
    // The record is already registered and marked running, so a failed start has to take both
    // back. record_ still points to the old record, and the object stays as it was.
    finishThread(*record, -1);
    throw;
  }
  record_ = std::move(record);
  return *this;
}

IThreadId IThread::id() const
{
  auto record = this->record();
  std::lock_guard lock(record->mutex);
  return record->id;
}

bool IThread::isStarted() const
{
  auto record = this->record();
  std::lock_guard lock(record->mutex);
  return record->running;
}

// The record keeps its queue pointer after the thread has ended, so running is tested too.
bool IThread::hasMessageQueue() const
{
  auto record = this->record();
  std::lock_guard lock(record->mutex);
  return record->queue && record->running;
}

int IThread::exitCode() const
{
  auto record = this->record();
  std::lock_guard lock(record->mutex);
  return record->exitCode;
}

IString IThread::variable(const IString &name) const
{
  auto record = this->record();
  std::lock_guard lock(record->mutex);
  auto it = record->values.find(name.str());
  return it == record->values.end() ? IString() : IString(it->second);
}

IThread &IThread::setVariable(const IString &name, const IString &value)
{
  auto record = this->record();
  std::lock_guard lock(record->mutex);
  record->values[name.str()] = value.str();
  return *this;
}

bool IThread::postMessage(unsigned long id, unsigned long param1, unsigned long param2) const
{
  auto queue = record()->currentQueue();
  return queue && queue->postMessage(id, param1, param2);
}

bool IThread::postTask(std::function<void()> task) const
{
  auto queue = record()->currentQueue();
  return queue && queue->postTask(std::move(task));
}

// The quit message goes behind what is already posted, so those entries are served first. False
// when the thread has no queue or its queue is closed.
bool IThread::stopProcessingMsgs() const
{
  return postMessage(KVT_WM_QUIT);
}

namespace {

// Shared by sender and task, so it outlives a sender that stops waiting early. ran and error are
// plain fields: they are written before done is set and read by the sender only after it has seen
// done.
struct SendState {
  std::atomic<bool> done{false};
  bool ran = false;
  std::exception_ptr error;
  std::shared_ptr<IMessageQueue> waiter;
};

// Marks the send finished when the task goes, whether it ran or was
// dropped with a closing queue.
struct SendCompletion {
  std::shared_ptr<SendState> state;
  SendCompletion() = default;
  SendCompletion(const SendCompletion &) = delete;
  SendCompletion &operator=(const SendCompletion &) = delete;
  // done must be set before wake(), or the sender could check it, find it false and sleep on. For
  // a dropped task ran stays false and error stays null, which makes sendTask() return false.
  ~SendCompletion()
  {
    state->done = true;
    state->waiter->wake();
  }
};

} // namespace

// Runs task on this handle's thread and waits for it; a call to the own thread runs it directly,
// since waiting would block the one thread that could serve it. An exception from the task is
// rethrown here. False means that no queue took the task, that it was dropped, or that this thread
// was asked to stop; in the last case the task may still run later.
bool IThread::sendTask(std::function<void()> task) const
{
  if (!task)
    return false;
  auto target = record();
  ICurrentThread &self = current();
  auto own = self.record();
  if (target == own) {
    task();
    return true;
  }
  auto queue = target->currentQueue();
  if (!queue)
    return false;

  auto state = std::make_shared<SendState>();
  state->waiter = own->ensureQueue();
  {
    // This block ends the function's own hold on the completion. If it lasted through the wait
    // below, the destructor that sets done could not run. A queue that refuses the task destroys
    // it, which ends the wait in the same way.
    auto completion = std::make_shared<SendCompletion>();
    completion->state = state;
    queue->postSent([task = std::move(task), completion]() {
      try {
        task();
        completion->state->ran = true;
      } catch (const ThreadExit &) {
        // exit() called in a sent task ends the thread that runs it, not the sender: the exception
        // goes on unwinding there, while the sender gets true.
        completion->state->ran = true;
        throw;
      } catch (...) {
        completion->state->error = std::current_exception();
      }
    });
  }

  std::stop_token stop = self.stopToken();
  while (!state->done) {
    // Serves tasks sent to this thread while it waits. If A sends to B while B sends to A, each
    // runs the other's task here and both return; without this both would wait forever. Posted
    // entries stay queued.
    if (auto sent = state->waiter->tryTakeSent()) {
      sent();
      continue;
    }
    if (stop.stop_requested())
      return false;
    state->waiter->waitSentOr([&state] { return state->done.load(); }, stop);
  }
  ICurrentThread::noteActivity();
  if (state->error)
    std::rethrow_exception(state->error);
  return state->ran;
}

void IThread::requestStop()
{
  record()->stop.request_stop();
}

bool IThread::isStopRequested() const
{
  return record()->stop.stop_requested();
}

// A thread that stops itself only gets the request recorded and false back, as it cannot wait for
// its own end.
bool IThread::stop(long timeoutMs)
{
  requestStop();
  if (record() == current().record())
    return false;
  return waitFor(timeoutMs);
}

unsigned long long IThread::activity() const
{
  return record()->activity.load(std::memory_order_relaxed);
}

double IThread::processorSeconds() const
{
  auto record = this->record();
  std::lock_guard lock(record->mutex);
  // With mutex held the thread cannot mark itself ended, and it is joined only after that, so the
  // native handle stays valid for the clock lookup. In the other cases the stored figure is
  // returned.
  if (!record->running || !record->thread.joinable())
    return record->processorSeconds;
  clockid_t clock{};
  if (::pthread_getcpuclockid(record->thread.native_handle(), &clock) != 0)
    return 0;
  return processorSecondsOf(clock);
}

// A negative timeout waits without limit, 0 only looks. A record that was never started is not
// running, so the call returns true at once. Of several waiters one joins; the others then find
// the thread no longer joinable.
bool IThread::waitFor(long timeoutMs) const
{
  auto record = this->record();
  if (record == current().record())
    return false;
  {
    std::unique_lock lock(record->mutex);
    auto ended = [&] { return !record->running; };
    if (timeoutMs < 0)
      record->endedChanged.wait(lock, ended);
    else if (!record->endedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended))
      return false;
  }
  // The body has returned; joining waits only for the thread's last steps.
  std::lock_guard joinLock(record->joinMutex);
  if (record->thread.joinable())
    record->thread.join();
  return true;
}

ICurrentThread &IThread::current()
{
  CurrentSlot &slot = currentSlot;
  if (!slot.current) {
    if (!slot.record) {
      // A thread that IThread did not start: adopt it.
      auto record = std::make_shared<Record>();
      record->id = nextId.fetch_add(1);
      record->running = true;
      {
        // This block must end before registerThread(), which locks the same non-recursive mutex.
        Registry &reg = registry();
        std::lock_guard lock(reg.mutex);
        record->primary = isProcessFirstThread() && !reg.primaryStarted;
      }
      registerThread(record);
      slot.record = record;
      slot.adopted = true;
      currentActivity = &record->activity;
    }
    slot.current.reset(new ICurrentThread(slot.record));
  }
  return *slot.current;
}

// ----------------------------------------------------------- ICurrentThread

ICurrentThread::ICurrentThread(std::shared_ptr<Record> record) : IThread(std::move(record)) {}

// Compares with the registry's entry and not with the record's own flag, which stays set on a
// first thread that a later startPrimary() has replaced.
bool ICurrentThread::isPrimary() const
{
  Registry &reg = registry();
  std::lock_guard lock(reg.mutex);
  return reg.primary.lock() == record();
}

void ICurrentThread::processMsgs()
{
  runLoop(nullptr);
}

bool ICurrentThread::processMsgsUntil(const std::function<bool()> &done)
{
  return runLoop(&done);
}

// done is tested before each entry is taken, not while the queue sleeps, so a condition that turns
// true elsewhere is noticed only once another entry arrives. True means done held; false means a
// quit, a stop request or a closed queue.
bool ICurrentThread::runLoop(const std::function<bool()> *done)
{
  auto record = this->record();
  auto queue = record->ensureQueue();
  std::stop_token stop = record->stop.get_token();

  // Counts nested loops; the destructor takes the level back even when a task, a handler or exit()
  // throws through the loop.
  struct Depth {
    int &depth;
    explicit Depth(int &d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(record->depth);

  for (;;) {
    if (done && (*done)())
      return true;
    std::optional<IMessageQueue::Item> item = queue->take(stop);
    if (!item)
      return false;
    record->activity.fetch_add(1, std::memory_order_relaxed);
    if (item->isQuit()) {
      // A loop that waits for a condition only passes the quit on: put back in front, it is the
      // next posted entry the surrounding loop takes. processMsgs() consumes it.
      if (done)
        queue->postQuitFirst();
      return false;
    }
    if (item->isTask())
      item->task();
    else if (record->handler)
      record->handler(item->message.id, item->message.param1, item->message.param2);
  }
}

unsigned long ICurrentThread::processPendingMsgs()
{
  auto record = this->record();
  auto queue = record->ensureQueue();
  unsigned long count = 0;
  // The count is fixed at the start, so a handler that posts again cannot keep this call busy
  // forever: with 3 messages waiting that each post one more, it returns 3 and leaves 3. A quit is
  // put back for the loop outside and not counted.
  for (std::size_t n = queue->size(); n > 0; --n) {
    std::optional<IMessageQueue::Item> item = queue->tryTake();
    if (!item)
      break;
    record->activity.fetch_add(1, std::memory_order_relaxed);
    if (item->isQuit()) {
      queue->postQuitFirst();
      break;
    }
    if (item->isTask())
      item->task();
    else if (record->handler)
      record->handler(item->message.id, item->message.param1, item->message.param2);
    ++count;
  }
  return count;
}

// Throws away quit messages and sent tasks as well; the sender of a dropped task gets false from
// sendTask().
unsigned long ICurrentThread::discardPendingMsgs()
{
  auto queue = record()->ensureQueue();
  unsigned long count = 0;
  while (queue->tryTake())
    ++count;
  return count;
}

int ICurrentThread::loopDepth() const
{
  return record()->depth;
}

ICurrentThread &ICurrentThread::createMessageQueue()
{
  record()->ensureQueue();
  return *this;
}

// No lock is taken, because the handler belongs to the calling thread alone. With an empty
// handler, messages are taken off the queue and dropped.
ICurrentThread::MessageHandler ICurrentThread::setMessageHandler(MessageHandler handler)
{
  auto record = this->record();
  MessageHandler old = std::move(record->handler);
  record->handler = std::move(handler);
  return old;
}

bool ICurrentThread::waitFor(const IThread &other, long timeoutMs) const
{
  return other.waitFor(timeoutMs);
}

std::stop_token ICurrentThread::stopToken() const
{
  return record()->stop.get_token();
}

void ICurrentThread::noteActivity()
{
  if (std::atomic<unsigned long long> *count = currentActivity)
    count->fetch_add(1, std::memory_order_relaxed);
}

// The predicate is always false, so only the timeout or a stop request ends the wait, and a
// spurious wakeup does not. Returns false when a stop was requested; the queue is not served
// meanwhile.
bool ICurrentThread::sleep(long milliseconds) const
{
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  std::stop_token stop = stopToken();
  cv.wait_for(lock, stop, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds), [] { return false; });
  return !stop.stop_requested();
}

// On a thread that launch() started, the exception unwinds the body, running its destructors, and
// the wrapper there turns it into the exit code.
void ICurrentThread::exit(int code)
{
  auto record = this->record();
  bool primary = isPrimary();
  if (primary && currentSlot.adopted) {
    // The process's own first thread plays the primary thread: nothing of
    // ours lies below it to unwind to.
    std::fflush(nullptr);
    std::exit(code);
  }
  throw ThreadExit{code};
}
