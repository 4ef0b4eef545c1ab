// The data-set settings page with its four notebook tabs, driven through
// the wizard: the first load, the qualifier checks that turn the notebook,
// Back keeping the edits, and the erase question asked at every Finish.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/messagecapture.h"
#include "librarian/ageneralnotebookpage.h"
#include "librarian/asetupwindowa.h"
#include "librarian/asetupwindowb.h"
#include "librarian/asetupwindowd.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/inotebook.h"
#include "repository/arepositorysettings.h"
#include "wizardtestsupport.h"

namespace fs = std::filesystem;
using kvt::uitest::waitUntil;
using D = ASetupWindowD;
using P = AGeneralNotebookPage;

namespace {

// Each test builds a repository definition, walks the wizard's earlier pages with Next, then edits
// fields on this page and clicks Finish or Back. It checks what the page showed on the way and,
// once the wizard has ended, what was stored in the repository object. Captured messages and
// message boxes are counted as running totals, so an expected count includes the earlier ones of
// the same test. Answers to boxes are queued before the click that raises them, and the page is
// left to settle before its controls are read.
class DataSetPageTest : public kvt::test::WizardTest {
protected:
  // Returns null as soon as one of the pages does not appear, so a caller asserts on the result
  // before it reads a field.
  IWindow *toPageD(ARepository *r)
  {
    r->setFtpHost("host.example");
    r->setFtpUserid("user1");
    start(r);
    IWindow *a = page(ASetupWindowA::defaultTitle());
    if (!a) return nullptr;
    click(a, ASetupWindowA::nextButtonId);
    IWindow *b = page(ASetupWindowB::defaultTitle());
    if (!b) return nullptr;
    click(b, ASetupWindowB::nextButtonId);
    return page(D::defaultTitle());
  }
  IWindow *tab(IWindow *d, unsigned long viewPortOffset) { return control(d, viewPortOffset); }
  // The same offset can occur on several tabs, as blockSizeId does on Book and Bkshelf, so a
  // control is looked up inside its own tab and not in the whole page.
  IWindow *field(IWindow *d, unsigned long viewPortOffset, unsigned long offset)
  {
    IWindow *t = tab(d, viewPortOffset);
    return t ? kvt::uitest::control(*t, pageId + offset) : nullptr;
  }
  INotebook *notebook(IWindow *d) { return dynamic_cast<INotebook *>(control(d, D::notebookId)); }
  // Positions follow the order of the tabs: the tests below expect Book at 2, Bkshelf at 3 and
  // Bklshelf at 4.
  unsigned long topTab(IWindow *d)
  {
    INotebook *n = notebook(d);
    return n->positionOf(n->topPage());
  }
  // The count is the total of messages so far, hence 1, 2 and 3 for three refusals in a row. A
  // failed ASSERT here leaves only this helper; the calling test goes on.
  void expectRefusal(IWindow *d, size_t count, const char *message, unsigned long tabPosition)
  {
    ASSERT_TRUE(waitUntil([&] { return MessageCapture::shown().size() == count; }));
    // The box is recorded while it is up; the page turns once it is answered.
    EXPECT_TRUE(waitUntil([&] { return topTab(d) == tabPosition; })) << "top tab " << topTab(d);
    ASSERT_TRUE(settle(d));
    EXPECT_EQ(MessageCapture::lastText(), message);
  }
};

} // namespace

// Finish reports one missing qualifier at a time, in tab order. The test fills in just the field
// complained of, so the next click gets as far as the next tab.
TEST_F(DataSetPageTest, NewDefinitionLoadsDefaultsAndFinishWantsThreeQualifiers)
{
  auto r = definition(ARepository::FTP, ARepository::DPX, "Host", true);
  IWindow *d = toPageD(r.get());
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(settle(d));
  // Only the first word of the entry is compared, so text after the number does not matter.
  EXPECT_EQ(field(d, D::bookViewPortId, P::blockSizeId)->text().word(1).str(), "24576");
  EXPECT_EQ(field(d, D::bkshelfViewPortId, P::blockSizeId)->text().word(1).str(), "8200");
  EXPECT_EQ(field(d, D::bklshelfViewPortId, P::bklShelfNameId)->text().str(), "KVTMGMT.BKLSHELF");
  EXPECT_EQ(field(d, D::defaultViewPortId, P::dataClassId)->text().str(), "");
  const struct {
    unsigned long viewPort;
    const char *name;
  } tabs[] = {{D::defaultViewPortId, "default"},
              {D::bookViewPortId, "book"},
              {D::bkshelfViewPortId, "bkshelf"},
              {D::bklshelfViewPortId, "bklshelf"}};
  for (const auto &t : tabs) {
    notebook(d)->turnToPage(notebook(d)->firstPage());
    // A page handle is found by comparing its window with the wanted tab. The walk steps on from
    // its own handle, so turning to the match midway does not disturb it.
    for (IPageHandle h = notebook(d)->firstPage(); h.isValid(); h = notebook(d)->nextPage(h))
      if (notebook(d)->window(h) == tab(d, t.viewPort)) notebook(d)->turnToPage(h);
    ASSERT_TRUE(settle(d));
    EXPECT_TRUE(kvt::uitest::grab(*d, screenshotPath(std::string("wizard_page_d_") + t.name + ".png")));
  }

  MessageCapture::expect(3);
  click(d, D::finishId);
  expectRefusal(d, 1, "Please enter a high-level qualifier on the Book page", 2);
  // Three forms in one entry: an unquoted name with a trailing period, a blank line and a name
  // already in quotes.
  field(d, D::bookViewPortId, P::qualifiersId)->setText("user1.books.\r\n\r\n'USER2.INDEX'");
  click(d, D::finishId);
  expectRefusal(d, 2, "Please enter a high-level qualifier on the Bkshelf page", 3);
  field(d, D::bkshelfViewPortId, P::qualifierId)->setText(" USER1.SHELVES ");
  click(d, D::finishId);
  expectRefusal(d, 3, "Please enter a high-level qualifier on the Bklshelf page", 4);
  // Here the period stands after the closing quote; the stored qualifier ends at the quote.
  field(d, D::bklshelfViewPortId, P::bklQualifierId)->setText("'USER1.LIST'.");
  field(d, D::bklshelfViewPortId, P::bklShelfNameId)->setText("mylib");
  field(d, D::defaultViewPortId, P::dataClassId)->setText("  DC1 ");
  field(d, D::defaultViewPortId, P::commandsId)->setText("  SITE A  \r\n\r\nSITE B");
  kvt::uitest::selectItem(*field(d, D::bookViewPortId, P::blockSizeId), 4);
  // Finish is clicked only once the field shows the new choice, so that 8192 is what gets stored.
  ASSERT_TRUE(waitUntil([&] { return field(d, D::bookViewPortId, P::blockSizeId)->text().word(1) == "8192"; }));
  click(d, D::finishId);
  ASSERT_TRUE(ended());

  EXPECT_TRUE(r->isSetupComplete());
  // The period and the blank line are gone, the first name has gained quotes and kept its lower
  // case, and no line end follows the last name.
  EXPECT_EQ(r->softcopyDirectories().str(), "'user1.books'\r\n'USER2.INDEX'");
  EXPECT_EQ(r->shelvesDirectories().str(), "'USER1.SHELVES'");
  const ARepositorySettings &list = *r->getARepositorySettingsObjectByType(ARepository::BKLShelf);
  EXPECT_EQ(list.HLQ().str(), "'USER1.LIST'");
  // Unlike the qualifiers, the shelf name is put in upper case, and it gains its suffix: mylib
  // becomes MYLIB.BKLSHELF.
  EXPECT_EQ(list.bklShelfName().str(), "MYLIB.BKLSHELF");
  EXPECT_EQ(r->blkSize(ARepository::Book).str(), "8192");
  EXPECT_EQ(r->blkSize(ARepository::BKShelf).str(), "8200");
  const ARepositorySettings &defaults = *r->getARepositorySettingsObjectByType(ARepository::Default);
  EXPECT_EQ(defaults.dataClass().str(), "DC1");
  // Each command is trimmed and the blank line dropped, but here every line, the last included,
  // keeps its line end.
  EXPECT_EQ(defaults.siteCommands().str(), "SITE A\r\nSITE B\r\n");
}

TEST_F(DataSetPageTest, BackKeepsEditsAndEveryFinishAsksWhileTheCatalogueIsInvalid)
{
  auto r = definition(ARepository::FTP, ARepository::DPX, "Host");
  // With a qualifier on all three tabs Finish is not refused, and the only qualifier changed later
  // is the one for books.
  for (auto type : {ARepository::Book, ARepository::BKShelf})
    r->getARepositorySettingsObjectByType(type)->setHLQS(type == ARepository::Book ? "'OLD.BOOKS'\r\n" : "'OLD.SHELVES'");
  r->getARepositorySettingsObjectByType(ARepository::BKLShelf)->setHLQ("'OLD.LIST'");
  r->getARepositorySettingsObjectByType(ARepository::Book)->setBLKSize("32760");
  const fs::path catalogue = r->catalogFilename().str();
  fs::create_directories(catalogue.parent_path());
  std::ofstream(catalogue) << "catalogue";

  IWindow *d = toPageD(r.get());
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(settle(d));
  EXPECT_EQ(field(d, D::bookViewPortId, P::blockSizeId)->text().word(1).str(), "24576");  // not in the list
  EXPECT_EQ(field(d, D::bookViewPortId, P::qualifiersId)->text().str(), "'OLD.BOOKS'\r\n");
  field(d, D::bookViewPortId, P::qualifiersId)->setText("NEW.BOOKS");
  click(d, D::backId);
  IWindow *b = page(ASetupWindowB::defaultTitle());
  ASSERT_NE(b, nullptr);
  click(b, ASetupWindowB::nextButtonId);
  // The page is looked up afresh after Back and Next, and the old pointer is not used again.
  d = page(D::defaultTitle());
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(settle(d));
  EXPECT_EQ(field(d, D::bookViewPortId, P::qualifiersId)->text().str(), "NEW.BOOKS");

  // Cancel must leave both the wizard and the catalogue as they are, and the next Finish must ask
  // again, which makes two boxes in all.
  kvt::uitest::answerMessageBox(IMessageBox::cancel);
  click(d, D::finishId);
  ASSERT_TRUE(waitUntil([] { return kvt::uitest::messageBoxes().size() == 1; }));
  ASSERT_TRUE(settle(d));
  EXPECT_TRUE(fs::exists(catalogue));
  EXPECT_TRUE(isRunning());
  kvt::uitest::answerMessageBox(IMessageBox::ok);
  click(d, D::finishId);
  ASSERT_TRUE(ended());
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 2u);
  // Agreeing does not delete the file by itself: it is still there when the wizard has ended, and
  // goes only when the test runs the eraser, which already holds its lock.
  EXPECT_TRUE(fs::exists(catalogue));
  ASSERT_TRUE(eraser_ && eraser_->isLocked());
  eraser_->erase();
  EXPECT_FALSE(fs::exists(catalogue));
  EXPECT_EQ(r->softcopyDirectories().str(), "'NEW.BOOKS'");
  EXPECT_FALSE(r->catalogValid());
}

TEST_F(DataSetPageTest, FinishWithoutQualifierChangesKeepsTheCatalogue)
{
  auto r = definition(ARepository::FTP, ARepository::DPX, "Host");
  r->getARepositorySettingsObjectByType(ARepository::Book)->setHLQS("'OLD.BOOKS'\r\n");
  r->getARepositorySettingsObjectByType(ARepository::BKShelf)->setHLQS("'OLD.SHELVES'");
  r->getARepositorySettingsObjectByType(ARepository::BKLShelf)->setHLQ("'OLD.LIST'");
  const fs::path catalogue = r->catalogFilename().str();
  fs::create_directories(catalogue.parent_path());
  std::ofstream(catalogue) << "catalogue";
  IWindow *d = toPageD(r.get());
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(settle(d));
  // A volume is not a qualifier, so this edit is stored without a question, without an eraser and
  // with the catalogue still valid.
  field(d, D::defaultViewPortId, P::volumeId)->setText("VOL001");
  click(d, D::finishId);
  ASSERT_TRUE(ended());
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
  EXPECT_TRUE(fs::exists(catalogue));
  EXPECT_TRUE(r->catalogValid());
  EXPECT_EQ(eraser_, nullptr);
  EXPECT_EQ(r->getARepositorySettingsObjectByType(ARepository::Default)->volume().str(), "VOL001");
}
