#include "platform/ui/programmain.h"

#include "platform/os/ithread.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/internal/uiservice.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

namespace kvt {

namespace {

// SIGTERM, SIGINT and SIGHUP end a program as its own end does: the handler
// only writes the signal's number into a pipe; the Qt thread reads it and
// asks the primary thread's message loop to end. A second such signal ends
// the process at once, as it would without the handler.
constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};

extern "C" void noteEndingSignal(int number)
{
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

bool catchEndingSignals()
{
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return false;
  struct sigaction action{};
  action.sa_handler = noteEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : endingSignals)
    ::sigaction(number, &action, nullptr);
  return true;
}

void restoreEndingSignals()
{
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int number : endingSignals)
    ::sigaction(number, &action, nullptr);
}

} // namespace

int runProgram(int argc, char **argv, std::function<int()> entry)
{
  // 64 MB of padding: the heap of each new thread (a job thread reading a
  // catalogue of 100,000 records) is writable whole from its first use,
  // instead of being extended by one system call per 4 KB page it grows,
  // some 27,000 calls for such a catalogue. Up to as much freed memory
  // then stays with the process for reuse.
  ::mallopt(M_TOP_PAD, 64 << 20);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ui::startService();
  IApplication::current().setArgs(argc, argv);

  // Caught before the primary thread starts, so that its entry may still
  // choose the default action.
  const bool catching = catchEndingSignals();
  IThread primary;
  primary.startPrimary([entry = std::move(entry)] {
    // However the entry ends (a return, an exit that unwinds, an
    // exception), Qt's loop ends after it. Not through quit(): that asks
    // every shown window to close first, and a frame leaves its close to
    // its owner thread.
    struct EndQt {
      ~EndQt()
      {
        ui::post([] { QCoreApplication::exit(0); });
      }
    } endQt;
    return entry();
  });

  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (catching) {
    signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [&primary] {
      unsigned char byte;
      while (::read(signalPipe[0], &byte, 1) == 1) {
      }
      restoreEndingSignals();
      // The primary thread's loop ends as when its program closes; nested
      // loops (a modal window) hand the quit on to the loops around them.
      primary.stopProcessingMsgs();
    });
  }
  QApplication::exec();
  signalNotifier.reset();
  restoreEndingSignals();
  // From here on no call waits for the window system: what is queued runs,
  // later calls are dropped and their callers released.
  ui::stopService();
  primary.waitFor();
  // Windows that are left go while Qt is still there, without a word to
  // their handlers; threads that still run are left to end with the process.
  for (QWidget *w : QApplication::topLevelWidgets())
    delete w;
  return primary.exitCode();
}

std::optional<int> answerCommandLine(int argc, char **argv, std::string_view usage)
{
  for (int i = 1; i < argc && argv[i]; ++i) {
    const std::string_view arg = argv[i];
    // "--" alone is no option: left to the program as before.
    if (arg.size() <= 2 || arg.substr(0, 2) != "--")
      continue;
    const bool help = arg == "--help";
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
