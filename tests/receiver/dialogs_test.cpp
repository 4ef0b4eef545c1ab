// The receiver's dialogs as a desktop user meets them: typing right after
// one opens goes into its first field, it stays above the view that opened
// it, and the Process List opens with its frame on the screen.
#include "foundation/aprofileobject.h"
#include "platform/ui/ientryfield.h"
#include "receiver/afilterwindow.h"
#include "receiver/afindwindow.h"
#include "receiver/avaskcontainer.h"
#include "receiver/receiverglobals.h"
#include "receiver/views/afileviewwindow.h"
#include "receiver/views/aprocesslistwindow.h"
#include "receivertestsupport.h"

namespace {

using namespace receivertest;
using kvt::uitest::waitUntil;

class Dialogs : public ReceiverTest {};

TEST_F(Dialogs, KeysTypedAfterOpeningLandInTheFirstFieldAndTheDialogStaysAboveItsView)
{
  startPass();
  AVaskWindow &view = *aFileViewWindow;
  struct Case {
    const char *name;
    unsigned long windowId;
    unsigned long fieldId;
    std::function<void()> open;
    const char *png;
  };
  const Case cases[] = {
      {"Find", AFindWindow::windowId, AFindWindow::windowId + AFindWindow::entryOffset, [&] { view.findFirst(); }, "dialog-find.png"},
      {"Filter", AFilterWindow::windowId, AFilterWindow::title1Id, [&] { view.filter(); }, "dialog-filter.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IWindow *above = nullptr;
    IString typed;
    kvt::uitest::onModal(c.windowId, [&](IFrameWindow &frame) {
      kvt::uitest::typeAtFocus("Shelf 3");
      IWindow *field = kvt::uitest::control(frame, c.fieldId);
      EXPECT_TRUE(waitUntil([&] { return field->text() == IString("Shelf 3"); })) << field->text();
      typed = field->text();
      above = kvt::uitest::shownAbove(frame);
      EXPECT_TRUE(kvt::uitest::frameOnScreen(frame));
      EXPECT_TRUE(kvt::uitest::grab(frame, screenshotPath(c.png)));
      frame.dismiss(0);
    });
    c.open();
    view.waitForOperations();
    EXPECT_EQ(typed, IString("Shelf 3"));
    EXPECT_EQ(above, &view);
  }
}

TEST_F(Dialogs, TheProcessListOpensWithItsFrameOnTheScreen)
{
  // The first run's placement: the default rectangle, whose top is the
  // screen's top edge.
  startPass([] {
    vaskProfile->setTargWinRectangle(AProfileObject::defaultTargetRectangle(IWindow::desktopWindow()->size()));
  });
  ASSERT_NE(aProcessListWindow, nullptr);
  aProcessListWindow->show();
  ASSERT_TRUE(waitUntil([] { return kvt::uitest::isShown(*aProcessListWindow); }));
  EXPECT_TRUE(kvt::uitest::frameOnScreen(*aProcessListWindow));
  aFileViewWindow->show();
  ASSERT_TRUE(waitUntil([] { return kvt::uitest::isShown(*aFileViewWindow); }));
  EXPECT_TRUE(kvt::uitest::frameOnScreen(*aFileViewWindow));
}

} // namespace
