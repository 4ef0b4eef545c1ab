// The qualifier page, which the wizard does not show, built on its own:
// qualifiers are quoted when the list loses the focus and reach the working
// copy; the list qualifier and the commands are only tidied.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "foundation/windowtestsupport.h"
#include "librarian/asetupwindowc.h"
#include "platform/base/iobserver.h"
#include "platform/ui/uitest.h"
#include "repository/arepositoryintermediatesettings.h"
#include "repository/repositorytestsupport.h"

using C = ASetupWindowC;
using kvt::uitest::waitUntil;

namespace {

// Runs the qualifier page on a worker thread while the test thread fills its fields, moves the
// focus and presses its buttons. The recorder is called where the page sends its notifications and
// is read by the test, so a mutex guards its list. Field changes are awaited before they are
// checked, and the working copy is read after the worker has been joined.
class Recorder : public IObserver {
public:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override
  {
    std::lock_guard lock(mutex);
    if (event.notificationId() == C::nextId || event.notificationId() == ARepositorySetupWindow::cancelId)
      ids.push_back(event.notificationId().str());
    return *this;
  }
  std::vector<std::string> recorded()
  {
    std::lock_guard lock(mutex);
    return ids;
  }
  std::mutex mutex;
  std::vector<std::string> ids;
};

} // namespace

TEST(QualifierPage, QuotesQualifiersAndTidiesTheRest)
{
  kvt::test::RepositoryProfile profile;
  ARepository repository;
  repository.setSoftcopyDirectories("'OLD.BOOKS'");
  ARepositoryIntermediateSettings local(&repository);
  Recorder recorder;
  std::atomic<bool> stop{false};
  Worker worker([&] {
    ASetupWindowC page(&local, 15000, IWindow::desktopWindow(), nullptr, ARepositorySetupWindow::defaultFramingSpec(),
                       IFrameWindow::defaultStyle(), C::defaultTitle());
    page.initializePart();
    recorder.handleNotificationsFor(page);
    page.prepareWindow();
    page.show();
    // The page lives in this lambda, so the worker must go on handling messages here until the
    // test has finished with the window.
    IThread::current().processMsgsUntil([&] { return stop.load(); });
  });
  IWindow *page = kvt::uitest::shownTopLevel(15000);
  ASSERT_NE(page, nullptr);
  auto field = [&](unsigned long offset) { return kvt::uitest::control(*page, 15000 + offset); };
  EXPECT_EQ(field(C::qualifiersId)->text().str(), "'OLD.BOOKS'");

  field(C::qualifiersId)->setText("SOFTCOPY.BOOKS.\r\n\r\n'SOFTCOPY.QVX'");
  field(C::listQualifierId)->setText("KVT.MGMT..");
  field(C::commandsId)->setText(" SITE VOL=SOFTAAA \r\n\r\nSITE X");
  // Each field in turn gains and loses the focus.
  for (unsigned long offset : {C::qualifiersId, C::listQualifierId, C::commandsId, C::qualifiersId}) {
    kvt::uitest::setFocus(*field(offset));
    ASSERT_TRUE(waitUntil([&] { return kvt::uitest::hasFocusOnScreen(*field(offset)); }));
    ASSERT_TRUE(drainOwner(*page));
  }
  // "SOFTCOPY.BOOKS." loses its dot and gains quotes, the empty line goes, and the name already in
  // quotes stays as it is.
  ASSERT_TRUE(waitUntil([&] { return field(C::qualifiersId)->text() == "'SOFTCOPY.BOOKS'\r\n'SOFTCOPY.QVX'"; }));
  ASSERT_TRUE(waitUntil([&] { return field(C::listQualifierId)->text() == "'KVT.MGMT'"; }));
  ASSERT_TRUE(waitUntil([&] { return field(C::commandsId)->text() == " SITE VOL=SOFTAAA \r\nSITE X\r\n"; }));
  EXPECT_TRUE(kvt::uitest::grab(*page, screenshotPath("wizard_page_c.png")));

  kvt::uitest::click(*field(C::finishId));
  ASSERT_TRUE(waitUntil([&] { return recorder.recorded().size() == 1; }));
  // Finish sent its notification but left the window open, as nothing here acts on it, so the
  // close box can still be tried.
  kvt::uitest::pressCloseBox(*page);
  ASSERT_TRUE(waitUntil([&] { return recorder.recorded().size() == 2; }));
  EXPECT_EQ(recorder.recorded(), (std::vector<std::string>{"ASetupWindowC::nextId", "ARepositorySetupWindow::cancelId"}));
  stop = true;
  // The flag is set first; the empty task then gives the loop something to handle, after which it
  // looks at the flag again.
  IThread(worker.id()).postTask([] {});
  ASSERT_TRUE(worker.join());
  EXPECT_EQ(local.softcopyDirectories().str(), "'SOFTCOPY.BOOKS'\r\n'SOFTCOPY.QVX'");
  // The page writes to the intermediate settings, and the repository behind them keeps its old
  // value.
  EXPECT_EQ(repository.softcopyDirectories().str(), "'OLD.BOOKS'");
}
