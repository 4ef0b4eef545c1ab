// Threads of the suite: started on a function object or a member function,
// with per-thread values that other threads read and write, and (for threads
// that own windows) a message queue with a loop that runs posted tasks and
// hands thread messages to the thread's message handler.
//
// Threads are never killed: stop() is a request that the thread sees at its
// blocking points (its message loop, sleep(), waits on stopToken()), followed
// by a join.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "platform/base/istring.h"

class ICurrentThread;
class IMessageQueue;

using IThreadId = unsigned long;

// The body of a thread as an object; the thread owns it once started.
class IThreadFn {
public:
  virtual ~IThreadFn();
  virtual void run() = 0;
};

class IThread {
public:
  static constexpr long infinite = -1;

  // A thread object that has not been started (id 0).
  IThread();
  // A handle on the running thread with this id; a handle on nothing when
  // no such thread runs.
  explicit IThread(IThreadId id);
  // Constructs and starts at once.
  explicit IThread(std::function<void()> body, bool messageQueue = true);
  // Copies are handles on the same thread.
  IThread(const IThread &other);
  IThread &operator=(const IThread &other);
  // The thread runs on by itself when its object goes.
  virtual ~IThread();

  // Starts a new thread. `messageQueue` gives it a queue at once, so that
  // messages and tasks can be posted to it from its first moment (threads
  // that own windows need one). Starting a thread object whose previous run
  // has ended starts a new thread with the same values; starting one that
  // still runs throws std::logic_error.
  IThread &start(std::function<void()> body, bool messageQueue = true);
  IThread &start(IThreadFn *body, bool messageQueue = true);  // takes ownership
  IThread &start(std::shared_ptr<IThreadFn> body, bool messageQueue = true);
  template <class T>
  IThread &start(T *object, void (T::*member)(), bool messageQueue = true)
  {
    return start(std::function<void()>([object, member] { (object->*member)(); }), messageQueue);
  }
  // Starts the suite's primary thread: its exit ends the application. The
  // entry's result (or the code given to exit) is exitCode() afterwards.
  IThread &startPrimary(std::function<int()> entry);

  IThreadId id() const;
  // True from start until the body has returned.
  bool isStarted() const;
  bool hasMessageQueue() const;
  // The result of a primary thread's entry, or the code its exit was given.
  int exitCode() const;

  // Named per-thread values; an unset value reads as the empty text. They
  // belong to the thread object and may be set before the thread starts.
  IString variable(const IString &name) const;
  IThread &setVariable(const IString &name, const IString &value);

  // Thread messages and tasks for the thread's queue. False when the thread
  // has no queue or has ended.
  bool postMessage(unsigned long id, unsigned long param1 = 0, unsigned long param2 = 0) const;
  bool postTask(std::function<void()> task) const;
  // Runs `task` on the thread while the caller waits (inline when the caller
  // is the thread). While waiting the caller runs tasks sent to itself, so
  // two threads that send to each other do not lock up. An exception of the
  // task reaches the caller. False when the task could not run.
  bool sendTask(std::function<void()> task) const;
  // Asks the thread's message loop to end (a quit message).
  bool stopProcessingMsgs() const;

  // Requests a stop and wakes the thread's loop; then joins it (unless the
  // caller is the thread itself). True when the thread has ended.
  bool stop(long timeoutMs = infinite);
  void requestStop();
  bool isStopRequested() const;

  // Waits until the thread has ended; true when it has (or never ran).
  bool waitFor(long timeoutMs = infinite) const;

  // How often the thread has been seen at work: each entry its loops run,
  // each wait (an event, a sent task, a window call) it came back from, its
  // start. A thread that waits for another takes a count that stands still
  // over a long interval as the sign that the other is stuck; a busy machine
  // only makes it move more slowly. 0 before the thread starts.
  unsigned long long activity() const;
  // The processor time the thread has used in its last run, in seconds:
  // while it runs, so far; once it has ended, in all. 0 before it starts.
  double processorSeconds() const;

  // The calling thread.
  static ICurrentThread &current();

  bool operator==(const IThread &other) const { return id() == other.id() && id() != 0; }

  struct Record;

protected:
  explicit IThread(std::shared_ptr<Record> record);
  std::shared_ptr<Record> record() const;

private:
  IThread &launch(std::function<int()> body, bool messageQueue, bool primary);

  // One thread object may be shared by threads (one starts it, others read
  // its values), so the handle itself is guarded.
  mutable std::mutex handleMutex_;
  std::shared_ptr<Record> record_;
};

// Operations that only the thread itself may run. IThread::current() gives
// the object for the calling thread, the primary thread included.
class ICurrentThread : public IThread {
public:
  using MessageHandler = std::function<bool(unsigned long id, unsigned long param1, unsigned long param2)>;

  bool isPrimary() const;

  // Runs the thread's message loop until a quit message or a stop request.
  void processMsgs();
  // A nested loop over the same queue (modal windows): runs until `done`
  // holds after an entry, a quit message or a stop request. A quit message
  // that ends it is put back for the loop around it. True when `done` ended
  // it. Whoever makes `done` true from another thread posts a task to wake it.
  bool processMsgsUntil(const std::function<bool()> &done);
  // Runs what is queued now without waiting; the number of entries run.
  unsigned long processPendingMsgs();
  // Drops what is queued now, a quit message included; the number dropped.
  unsigned long discardPendingMsgs();
  // Depth of the running loops (0 when no loop runs).
  int loopDepth() const;
  // Gives the thread its queue now (a thread started without one gets it
  // when it first creates a window or runs a loop).
  ICurrentThread &createMessageQueue();

  // The handler of thread messages other than quit; returns the previous.
  MessageHandler setMessageHandler(MessageHandler handler);

  // Waits for another thread's end.
  bool waitFor(const IThread &other, long timeoutMs = infinite) const;
  using IThread::waitFor;

  // Triggered by a stop request; waits of the thread check it.
  std::stop_token stopToken() const;
  // Sleeps; false when a stop request cut it short.
  bool sleep(long milliseconds) const;

  // Counts a sign of life of the calling thread (see activity()); cheap,
  // and nothing for a thread the layer has not met.
  static void noteActivity();

  // Ends the application as seen from this thread: on the primary thread
  // the application ends with `code`; on another thread only this thread
  // ends, unwinding to its start function.
  [[noreturn]] void exit(int code);

private:
  friend class IThread;
  explicit ICurrentThread(std::shared_ptr<Record> record);
  bool runLoop(const std::function<bool()> *done);
};
