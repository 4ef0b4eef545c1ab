#include "maintenance/maintenanceentry.h"

#include "maintenance/mynotebook.h"
#include "platform/base/iexception.h"
#include "platform/ui/imessagebox.h"
#include "platform/os/blockpool.h"
#include "platform/os/ithread.h"

int mainRepositoryMGMT(ARepository *repository, IWindow *caller)
{
  MyNoteBook *notebook = nullptr;
  for (;;) {
    try {
      notebook = new MyNoteBook(repository, caller, 15000, IWindow::desktopWindow(), nullptr,
                                MyNoteBook::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                                MyNoteBook::defaultTitle());
      notebook->initializePart();
      break;
    } catch (const IException &exception) {
      // A notebook that is half made is not left as a working window.
      delete notebook;
      notebook = nullptr;
      IMessageBox box(IWindow::desktopWindow());
      if (box.show(exception.text(), IMessageBox::retryCancelButton | IMessageBox::noIcon) != IMessageBox::retry)
        return 0;
    }
  }
  // A notebook whose catalogue could not be read has closed itself (and
  // is dropped): nothing to show, no loop to run.
  if (notebook->readFailed()) {
    delete notebook;
    return 0;
  }
  notebook->show();
  IThread::current().processMsgs();
  // The pages' rows and the analysis's work are freed now; the catalogue
  // stays with the repository. The notebook advised this thread's heap
  // for huge pages while it filled its pages.
  kvt::os::endHugePagesForThreadHeap();
  kvt::os::releaseFreeHeapMemory();
  return 0;
}
