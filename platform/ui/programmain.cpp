#include "platform/ui/programmain.h"

#include "platform/os/ithread.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/internal/uiservice.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <string>

namespace kvt {

int runProgram(int argc, char **argv, std::function<int()> entry)
{
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ui::startService();
  IApplication::current().setArgs(argc, argv);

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
  QApplication::exec();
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
