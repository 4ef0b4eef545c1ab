#include "platform/ui/programmain.h"

#include "platform/os/ithread.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/internal/uiservice.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kvt {

namespace {

// SIGTERM, SIGINT and SIGHUP end a program as its own end does: the handler
// only writes the signal's number into a pipe; a thread of its own reads it
// and asks the primary thread's message loop to end, so that a signal ends
// the program also while Qt's thread is not in its loop (a start blocked in
// a library). A second such signal ends the process at once, as it would
// without the handler, and so does the first when the program's entry has
// not returned within endingGrace: a logout or a service manager does not
// wait on a window that waits for its work. Once the entry has returned,
// the rest of the end (freeing, removing the temporary directory) is left
// to finish.
constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};
// 800 ms: the whole end, windows closed and settings written, stays within
// the second a user or a session manager gives a program.
constexpr std::chrono::milliseconds endingGrace{800};
int signalPipe[2] = {-1, -1};

extern "C" void noteEndingSignal(int number)
{
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

void restoreEndingSignals()
{
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int number : endingSignals)
    ::sigaction(number, &action, nullptr);
}

class EndingSignals {
public:
  // Catches the signals; onSignal runs on the watching thread at the
  // first. False when they cannot be caught (they keep their default
  // action).
  bool start(std::function<void()> onSignal)
  {
    if (::pipe2(signalPipe, O_CLOEXEC) != 0)
      return false;
    // The handler never blocks; the watcher waits.
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    onSignal_ = std::move(onSignal);
    // The watcher never takes the signals itself: ThreadSanitizer holds a
    // signal that lands in a read back until the read returns, and the
    // watcher's read waits for that very handler. It inherits the mask.
    sigset_t endings, previous;
    sigemptyset(&endings);
    for (int number : endingSignals)
      sigaddset(&endings, number);
    ::pthread_sigmask(SIG_BLOCK, &endings, &previous);
    try {
      watcher_ = std::thread([this] { watch(); });
    } catch (...) {
      ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    struct sigaction action{};
    action.sa_handler = noteEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : endingSignals)
      ::sigaction(number, &action, nullptr);
    return true;
  }

  void noteEntryReturned()
  {
    std::lock_guard lock(mutex_);
    entryReturned_ = true;
    returned_.notify_all();
  }

  // The default actions again; the watcher ends (after its grace, when a
  // signal came and the entry has not returned).
  void stop()
  {
    if (!watcher_.joinable())
      return;
    restoreEndingSignals();
    const unsigned char end = 0;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &end, 1);
    watcher_.join();
    for (int &end : signalPipe)
      ::close(std::exchange(end, -1));
  }

private:
  void watch()
  {
    unsigned char number = 0;
    ssize_t got;
    while ((got = ::read(signalPipe[0], &number, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1 || number == 0)
      return;
    restoreEndingSignals();
    onSignal_();
    // The backstop: the signal again, now with its default action, if the
    // orderly end takes longer than its grace.
    std::unique_lock lock(mutex_);
    if (returned_.wait_for(lock, endingGrace, [this] { return entryReturned_; }))
      return;
    std::fprintf(stderr, "The program did not end within %lld ms of signal %d; it ends now.\n",
                 static_cast<long long>(endingGrace.count()), number);
    // To the process: the watcher itself holds the signal back.
    ::kill(::getpid(), number);
  }

  std::function<void()> onSignal_;
  std::thread watcher_;
  std::mutex mutex_;
  std::condition_variable returned_;
  bool entryReturned_ = false;
};

// While the window system starts, Qt's messages are held: when it cannot
// start (no display), its fatal message would end the process with an
// abort and a page of advice; the program says instead in one line what it
// needs and ends with 1. Once started, what was held is passed on.
struct HeldStartMessages {
  const char *program = "";
  bool holding = true;
  std::string held;
  QtMessageHandler previous = nullptr;
};
HeldStartMessages *startMessages = nullptr;

void onStartMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
  HeldStartMessages *start = startMessages;
  if (!start || !start->holding) {
    if (start && start->previous)
      start->previous(type, context, message);
    else
      std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return;
  }
  if (type == QtFatalMsg) {
    std::fprintf(stderr,
                 "%s: no display could be opened: the program needs a display (set DISPLAY, for example by "
                 "logging in with ssh -X), or QT_QPA_PLATFORM=offscreen to run without showing its windows.\n",
                 start->program);
    std::fflush(stderr);
    ::_exit(1);
  }
  start->held += message.toLocal8Bit().toStdString() + "\n";
}

ProgramDriverLoader driverLoader = nullptr;

} // namespace

int runProgram(int argc, char **argv, std::function<int()> entry)
{
  // 64 MB of padding: the heap of each new thread (a job thread reading a
  // catalogue of 100,000 records) is writable whole from its first use,
  // instead of being extended by one system call per 4 KB page it grows,
  // some 27,000 calls for such a catalogue. Up to as much freed memory
  // then stays with the process for reuse.
  ::mallopt(M_TOP_PAD, 64 << 20);
  HeldStartMessages held;
  held.program = argc > 0 && argv[0] ? argv[0] : "";
  startMessages = &held;
  held.previous = qInstallMessageHandler(onStartMessage);
  QApplication app(argc, argv);
  held.holding = false;
  if (!held.held.empty())
    std::fputs(held.held.c_str(), stderr);
  QApplication::setQuitOnLastWindowClosed(false);
  ui::startService();
  IApplication::current().setArgs(argc, argv);

  // Caught before the primary thread starts, so that its entry may still
  // choose the default action. The primary thread's loop ends as when its
  // program closes; nested loops (a modal window) hand the quit on to the
  // loops around them.
  IThread primary;
  EndingSignals endings;
  endings.start([&primary] { primary.stopProcessingMsgs(); });

  ProgramDriver driver = nullptr;
  if (driverLoader && !driverLoader(held.program, driver)) {
    endings.stop();
    return 1;
  }

  primary.startPrimary([entry = std::move(entry), &endings] {
    // However the entry ends (a return, an exit that unwinds, an
    // exception), Qt's loop ends after it. Not through quit(): that asks
    // every shown window to close first, and a frame leaves its close to
    // its owner thread.
    struct EndQt {
      EndingSignals &endings;
      ~EndQt()
      {
        endings.noteEntryReturned();
        ui::post([] { QCoreApplication::exit(0); });
      }
    } endQt{endings};
    try {
      return entry();
    } catch (const std::exception &error) {
      // A failure that no part of the program answered (an unreadable
      // settings file, say): the user reads in a box what it was, and the
      // program ends with 1 rather than vanishing with a line on stderr.
      std::fprintf(stderr, "%s\n", error.what());
      IMessageBox box(nullptr);
      box.setTitle("Error");
      box.show(IString("The program cannot go on and ends:\n\n") + error.what(),
               IMessageBox::okButton | IMessageBox::errorIcon);
      return 1;
    }
  });

  if (driver)
    std::thread(driver).detach();

  QApplication::exec();
  endings.stop();
  // From here on no call waits for the window system: what is queued runs,
  // later calls are dropped and their callers released.
  ui::stopService();
  primary.waitFor();
  // Windows that are left go while Qt is still there, without a word to
  // their handlers; threads that still run are left to end with the process.
  // The list also holds windows that another widget owns (submenus, frames
  // and dialogs given a parent): those go with their owner, and a window
  // freed on the way is skipped.
  std::vector<QPointer<QWidget>> left;
  for (QWidget *w : QApplication::topLevelWidgets())
    left.emplace_back(w);
  for (const QPointer<QWidget> &w : left)
    if (w && !w->parentWidget())
      delete w.data();
  qInstallMessageHandler(held.previous);
  startMessages = nullptr;
  return primary.exitCode();
}

void setProgramDriverLoader(ProgramDriverLoader loader) { driverLoader = loader; }

std::optional<int> answerCommandLine(int argc, char **argv, std::string_view usage)
{
  for (int i = 1; i < argc && argv[i]; ++i) {
    const std::string_view arg = argv[i];
    // "--" alone is no option: left to the program as before.
    if (arg != "-h" && (arg.size() <= 2 || arg.substr(0, 2) != "--"))
      continue;
    const bool help = arg == "--help" || arg == "-h";
    if (!help)
      std::fprintf(stderr, "%s: unknown option %s\n", argc > 0 && argv[0] ? argv[0] : "", argv[i]);
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    std::fflush(stdout);
    return help ? 0 : 2;
  }
  return std::nullopt;
}

int runProgram(int argc, char **argv, int (*entry)(int, char **))
{
  return runProgram(argc, argv, [argc, argv, entry] { return entry(argc, argv); });
}

} // namespace kvt
