// The notebook in real windows (offscreen): pages with tabs and windows,
// page handles, turning pages from the program and from the tabs, and the
// page handler hearing of it on the notebook's thread.
#include "platform/os/ithread.h"
#include "platform/ui/icanvas.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/icnrobj.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/inotebook.h"
#include "platform/ui/ipagehandler.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/uitest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>
#include "support/deadline.h"

namespace {

using namespace kvt::uitest;

// Drives a three-page notebook in a real frame and compares the notebook's own state with what its
// tabs show. Each test builds its own NotebookWindow and reads page handles and controls from its
// members. The turning test attaches a PageRecorder, which appends the page and the running thread
// to two parallel vectors. These have no lock, so the handler has to run on the test's thread,
// which made the notebook and reads them. Checks of the shown tab texts go through waitUntil, as
// the tabs may follow a change a little later.
class PageRecorder : public IPageHandler {
public:
  std::vector<IPageHandle> selected;
  std::vector<IThreadId> threads;

protected:
  bool select(IPageSelectEvent &event) override
  {
    selected.push_back(event.pageHandle());
    threads.push_back(IThread::current().id());
    EXPECT_NE(event.notebook(), nullptr);
    return true;
  }
};

// A frame whose client is a notebook of three pages: a container of
// records, and two canvases with a line of text.
class NotebookWindow : public IFrameWindow {
public:
  // The order of the members matters: controls take the address of their parent, so the notebook
  // is made before its pages and the canvases before their texts.
  NotebookWindow()
      : IFrameWindow(15000, nullptr, nullptr, IRectangle(100, 100, 620, 460)),
        notebook(15001, this, this),
        shelves(32, &notebook, &notebook),
        filesCanvas(15005, &notebook, &notebook),
        missingCanvas(15034, &notebook, &notebook),
        filesText(15006, &filesCanvas, &filesCanvas, IRectangle(20, 200, 400, 230)),
        missingText(15035, &missingCanvas, &missingCanvas, IRectangle(20, 200, 400, 230)),
        title(IContainerColumn::iconText(), "Title")
  {
    setText("Repository Maintenance");
    filesText.setText("Files of the repository");
    missingText.setText("Books that shelves list but the repository lacks");
    title.setDisplayWidth(300);
    shelves.addColumn(&title);
    for (const char *name : {"Administration Guide", "Messages and Codes", "Installation Planning"}) {
      // The vector owns the records and the container gets plain pointers, so a record must not be
      // freed while the container still lists it.
      records.push_back(std::make_unique<ICnrObj>(name));
      shelves.addObject(records.back().get());
    }
    notebook.setMajorTabSize(ISize(105, 30));
    shelvesPage = notebook.addLastPage(INotebook::PageSettings("Shelves"), &shelves);
    filesPage = notebook.addLastPage(INotebook::PageSettings("Files"), &filesCanvas);
    missingPage = notebook.addLastPage(INotebook::PageSettings("Missing"), &missingCanvas);
    setClient(&notebook);
    show();
  }
  // Members are destroyed in reverse order, the records before the container, so the container is
  // emptied here while its records still exist.
  ~NotebookWindow() override { shelves.removeAllObjects(); }

  INotebook notebook;
  ICnrCtl shelves;
  ICanvas filesCanvas, missingCanvas;
  IStaticText filesText, missingText;
  IContainerColumn title;
  std::vector<std::unique_ptr<ICnrObj>> records;
  IPageHandle shelvesPage, filesPage, missingPage;
};

} // namespace

TEST(Notebook, PagesKeepTheirOrderHandlesAndTabTexts)
{
  NotebookWindow w;
  INotebook &n = w.notebook;
  EXPECT_EQ(n.totalPages(), 3u);
  EXPECT_EQ(n.firstPage(), w.shelvesPage);
  EXPECT_EQ(n.nextPage(w.shelvesPage), w.filesPage);
  EXPECT_EQ(n.previousPage(w.filesPage), w.shelvesPage);
  // Past the last page there is no error but a handle that is not valid, which is how a walk with
  // nextPage finds its end.
  EXPECT_FALSE(n.nextPage(w.missingPage).isValid());
  EXPECT_EQ(n.lastPage(), w.missingPage);
  EXPECT_EQ(n.positionOf(w.missingPage), 3u);
  // Positions count from 1, so 0 is free to say that a handle names no page.
  EXPECT_EQ(n.positionOf(IPageHandle()), 0u);
  EXPECT_EQ(n.window(w.filesPage), &w.filesCanvas);
  EXPECT_EQ(n.topPage(), w.shelvesPage);  // the first page added is shown first
  EXPECT_TRUE(waitUntil([&] { return shownTabTexts(n) == std::vector<IString>{"Shelves", "Files", "Missing"}; }));

  n.setTabText(w.missingPage, "Missing books");
  EXPECT_EQ(n.tabText(w.missingPage), IString("Missing books"));
  EXPECT_TRUE(waitUntil([&] { return shownTabTexts(n).back() == IString("Missing books"); }));

  // Shelves is at position 1, so the new page gets 2, and Files and Missing move to 3 and 4 until
  // it is removed.
  IPageHandle extra = n.addPageAfter(INotebook::PageSettings("Extra"), w.shelvesPage);
  EXPECT_EQ(n.positionOf(extra), 2u);
  n.removePage(extra);
  EXPECT_EQ(n.totalPages(), 3u);
  EXPECT_TRUE(waitUntil([&] { return shownTabTexts(n).size() == 3; }));
}

TEST(Notebook, TurningPagesIsReportedToThePageHandlerOnTheNotebooksThread)
{
  NotebookWindow w;
  PageRecorder recorder;
  recorder.handleEventsFor(&w.notebook);
  settle();
  // Runs what is still queued for this thread, so a report caused by adding the pages would be
  // recorded by now and not be taken for the first turn below.
  IThread::current().processPendingMsgs();
  EXPECT_TRUE(recorder.selected.empty());  // adding pages is no turning

  // The program turns to a page, from another thread even.
  IThread worker([&] { w.notebook.turnToPage(w.missingPage); });
  ASSERT_TRUE(worker.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_EQ(w.notebook.topPage(), w.missingPage);
  // The new top page is there once the worker has ended, but the report is waited for, since it
  // has to run on this thread.
  ASSERT_TRUE(waitUntil([&] { return recorder.selected.size() == 1; }));
  EXPECT_EQ(recorder.selected[0], w.missingPage);
  EXPECT_EQ(recorder.threads[0], IThread::current().id());
  EXPECT_EQ(shownTabPosition(w.notebook), 3u);

  // The user chooses a tab.
  chooseTab(w.notebook, 2);
  ASSERT_TRUE(waitUntil([&] { return recorder.selected.size() == 2; }));
  EXPECT_EQ(recorder.selected[1], w.filesPage);
  EXPECT_EQ(w.notebook.topPage(), w.filesPage);

  // Turning to the page shown already changes nothing.
  w.notebook.turnToPage(w.filesPage);
  // Had the turn to the shown page been reported, entry 2 would be Files and not Shelves.
  chooseTab(w.notebook, 1);
  ASSERT_TRUE(waitUntil([&] { return recorder.selected.size() == 3; }));
  EXPECT_EQ(recorder.selected[2], w.shelvesPage);

  // Taking the shown page away shows a neighbour.
  w.notebook.removePage(w.shelvesPage);
  // Files moves up from position 2 to 1 as Shelves goes.
  EXPECT_EQ(w.notebook.topPage(), w.filesPage);
  EXPECT_TRUE(waitUntil([&] { return shownTabPosition(w.notebook) == 1; }));
  // The recorder is declared after the window and so is destroyed first; it is detached while both
  // still exist.
  recorder.stopHandlingEventsFor(&w.notebook);
}

TEST(Notebook, ScreenshotOfANotebook)
{
  NotebookWindow w;
  w.shelves.setSelected(w.records[1].get());
  // Waits until all three records are drawn, so the picture does not catch a half-filled
  // container.
  ASSERT_TRUE(waitUntil([&] { return shownTexts(w.shelves).size() == 3; }));
  auto path = std::filesystem::current_path() / "notebook.png";
  ASSERT_TRUE(grab(w, path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
}
