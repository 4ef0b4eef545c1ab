#include "platform/ui/programmain.h"

#include "platform/os/ithread.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/internal/uiservice.h"

#include <QApplication>
#include <QWidget>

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

int runProgram(int argc, char **argv, int (*entry)(int, char **))
{
  return runProgram(argc, argv, [argc, argv, entry] { return entry(argc, argv); });
}

} // namespace kvt
