// A driver loaded into the real librarian program (KVT_DRIVER) by the
// ending-signal test: as a user, it selects the one definition, opens the
// maintenance notebook, opens a Files View on the shelves S1 and S2,
// deletes the shelf S1 there with the books only it lists (Yes to the
// shelf question), and
// writes "deleted" once the delete has ended, with the notebook and the
// view still open. The test then ends the program with SIGTERM. A failure
// is one line "failed <what>".
#include <cstdio>
#include <string>
#include <vector>

#include "librarian/alibrarymainwindow.h"
#include "maintenance/mchildwin.h"
#include "maintenance/mynotebook.h"
#include "maintenance/recordrow.h"
#include "platform/os/ithread.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/acatalogbaseobject.h"

namespace {

namespace ut = kvt::uitest;

void say(const std::string &line)
{
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void selectByName(ICnrCtl &container, const std::vector<std::string> &names)
{
  for (ICnrObj *object : container.objects()) {
    auto *record = recordOf(object);
    bool wanted = false;
    for (const std::string &name : names) wanted = wanted || record->fileNameType().str() == name;
    container.setSelected(object, wanted);
  }
}

bool drive()
{
  auto *window = dynamic_cast<ALibraryMainWindow *>(ut::shownTopLevel(15000, ALibraryMainWindow::defaultTitle()));
  if (!window) return say("failed the main window did not open"), false;
  ut::selectItem(*window->listBox(), 1);
  ut::settle();
  ut::mouseClick(*ut::control(*window, 15000 + ALibraryMainWindow::maintainTextId));
  auto *notebook = dynamic_cast<MyNoteBook *>(ut::shownTopLevel(15000, MyNoteBook::defaultTitle()));
  if (!notebook) return say("failed the notebook did not open"), false;
  if (!ut::waitUntil([&] { return notebook->analysesEnded() >= 1; }))
    return say("failed the notebook's analysis did not end"), false;
  selectByName(*notebook->shelvesContainer(), {"S1.BKS", "S2.BKS"});
  if (!ut::waitUntil([&] { return notebook->menuBar()->isItemEnabled(MyNoteBook::viewContentsId); }))
    return say("failed View contents stayed off"), false;
  ut::chooseMenuItem(*notebook, MyNoteBook::viewContentsId);
  if (!ut::waitUntil([&] { return notebook->filesViews().size() == 1; }))
    return say("failed the Files View did not open"), false;
  mChildWin *view = notebook->filesViews().front();
  if (!ut::waitUntil([&] { return view->countsDone() > 0; })) return say("failed the Files View did not fill"), false;
  selectByName(*view->container(), {"S1.BKS"});
  ut::answerMessageBox(IMessageBox::yes, "Delete this shelf?");
  const IThread owner(notebook->threadId());
  ut::chooseMenuItem(*view, view->itemId(mChildWin::deleteOffset));
  const bool quiet = ut::waitUntil([&] {
    bool busy = true;
    owner.sendTask([&] {
      busy = view->deletesEnded() == 0 || notebook->childDeletesRunning() != 0;
      for (mChildWin *v : notebook->filesViews()) busy = busy || v->busy();
    });
    return !busy;
  });
  if (!quiet) return say("failed the delete did not end"), false;
  say("deleted");
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void kvtDriveProgram()
{
  // A message box nobody scripted is a failure of the run, answered at once.
  ut::enableScripts([](const std::string &box) { say("failed unexpected " + box); });
  drive();
}
