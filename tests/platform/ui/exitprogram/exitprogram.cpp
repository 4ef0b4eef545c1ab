// A program for the shutdown tests: its entry ends (a return of 3, or an
// exit with 5) while frames are still shown. Any close command that reaches
// a frame's handlers is written to standard output.
//   exitprogram worker-loop | worker-busy | primary-frame | exit-call
// For the temporary-directory tests it writes its temporary directory's
// path and then: "temp-dir" ends with 0; "temp-dir-wait" runs its loop
// until it is ended; "signal N" sends itself signal N with a frame shown
// and returns 7 once its loop has ended; "stuck" writes "ready" once its
// frame is shown and, when its loop has ended (by a signal), waits for
// work that never ends, as a window waits for its job.
// "throw" ends its entry by an exception that nothing caught.
// "blocked-start" writes "ready" and blocks its start before Qt's loop
// (in a driver loader that never returns), as a library can.
// "owned-windows" returns 3 while a frame with a menu bar and nested
// submenus and a frame it owns are shown.
#include "platform/base/iexception.h"
#include "platform/os/ithread.h"
#include "platform/os/paths.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/imenu.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/programmain.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_options()
{
  return "ignore_noninstrumented_modules=1";
}
#endif

extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}

namespace {

class Frame : public IFrameWindow, public ICommandHandler {
public:
  explicit Frame(unsigned long id)
      : IFrameWindow(id, nullptr, nullptr, IRectangle(100, 100, 420, 260)),
        text(id + 1, this, this, IRectangle(10, 60, 300, 90))
  {
    text.setText("Working");
    handleEventsFor(this);
    show();
    (void)isMinimized();  // waits until the window system has it shown
  }

  IStaticText text;

protected:
  bool systemCommand(ICommandEvent &event) override
  {
    std::printf("system command %lu to frame %lu\n", event.commandId(), id());
    std::fflush(stdout);
    return false;
  }
};

// Never destroyed: the frames stay open while the program ends.
Frame *primaryFrame = nullptr;
IMenuBar *menuBar = nullptr;
IFrameWindow *ownedFrame = nullptr;
IThread *worker = nullptr;

// A worker with a shown frame; busy, it keeps calling on its windows
// instead of running its loop.
void startWorker(bool busy)
{
  auto shown = std::make_shared<std::promise<void>>();
  auto done = shown->get_future();
  worker = new IThread([shown, busy] {
    Frame frame(200);
    shown->set_value();
    if (!busy) {
      IThread::current().processMsgs();
      return;
    }
    for (unsigned long n = 0;; ++n) {
      frame.text.setText(std::to_string(n).c_str());
      (void)frame.isMinimized();
    }
  });
  done.wait();
}

bool printTemporaryDirectory()
{
  const auto dir = kvt::os::processTemporaryDirectory();
  if (!dir)
    return false;
  std::printf("%s\n", dir->c_str());
  std::fflush(stdout);
  return true;
}

int entry(const std::string &mode, const std::string &argument)
{
  if (mode == "temp-dir")
    return printTemporaryDirectory() ? 0 : 2;
  if (mode == "temp-dir-wait") {
    if (!printTemporaryDirectory())
      return 2;
    IApplication::current().run();
    return 0;
  }
  if (mode == "signal") {
    if (!printTemporaryDirectory())
      return 2;
    primaryFrame = new Frame(100);
    ::kill(::getpid(), std::atoi(argument.c_str()));
    IApplication::current().run();
    return 7;
  }
  if (mode == "stuck") {
    primaryFrame = new Frame(100);
    std::printf("ready\n");
    std::fflush(stdout);
    IApplication::current().run();
    std::promise<void> never;
    never.get_future().wait();
    return 7;
  }
  if (mode == "throw")
    ITHROW(IAccessError("Cannot store key x in y (profile /nowhere/QVX.profile: it is not a regular file)", 222));
  if (mode == "worker-loop")
    startWorker(false);
  else if (mode == "worker-busy")
    startWorker(true);
  else if (mode == "primary-frame")
    primaryFrame = new Frame(100);
  else if (mode == "owned-windows") {
    primaryFrame = new Frame(100);
    menuBar = new IMenuBar(primaryFrame);
    menuBar->addSubmenu(1, "File");
    menuBar->addSubmenu(2, "Sort", 1);
    menuBar->addText(3, "By title", 2);
    ownedFrame = new IFrameWindow(300, primaryFrame, primaryFrame, IRectangle(120, 120, 300, 200));
    (void)primaryFrame->isMinimized();  // the menus are made once the window system has run
  }
  else if (mode == "exit-call") {
    startWorker(false);
    primaryFrame = new Frame(100);
    IApplication::current().exit(5);
  } else
    return 2;
  return 3;
}

bool blockStart(const char *, kvt::ProgramDriver &)
{
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;)
    ::pause();
}

} // namespace

int main(int argc, char **argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "blocked-start")
    kvt::setProgramDriverLoader(blockStart);
  std::string argument = argc > 2 ? argv[2] : "";
  return kvt::runProgram(argc, argv, [mode, argument] { return entry(mode, argument); });
}
