// The set-up wizard on its own thread, its pages driven as a user drives
// them: the page flow, Cancel and the close box, the access page's rules,
// the logon page's checks and the directory pages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/messagecapture.h"
#include "foundation/recordingprogram.h"
#include "librarian/asetupwindowa.h"
#include "librarian/asetupwindowb.h"
#include "librarian/asetupwindowd.h"
#include "librarian/asetupwindowe.h"
#include "librarian/asetupwindowf.h"
#include "platform/os/profilestore.h"
#include "platform/os/username.h"
#include "platform/ui/ifiledialog.h"
#include "platform/ui/imessagebox.h"
#include "repository/arepositoryintermediatesettings.h"
#include "lockholder.h"
#include "wizardtestsupport.h"

namespace fs = std::filesystem;
using kvt::uitest::isChecked;
using kvt::uitest::isEnabledOnScreen;
using kvt::uitest::waitUntil;
using A = ASetupWindowA;
using B = ASetupWindowB;
using E = ASetupWindowE;
using F = ASetupWindowF;

namespace {

// Starts the wizard on a worker thread for one definition at a time and plays the user from the
// test thread: it finds a page by its title, fills its fields, presses a button and waits for the
// next page. Answers to questions and expected messages are registered before the click that
// brings them up. When the wizard has ended, the tests look at the definition, and in some cases
// at the files on disk, to see that Finish stored the values and that leaving in another way
// changed nothing.
const char *titleA = ASetupWindowA::defaultTitle();
const char *titleB = ASetupWindowB::defaultTitle();
const char *titleD = ASetupWindowD::defaultTitle();
const char *titleE = ASetupWindowE::defaultTitle();
const char *titleF = ASetupWindowF::defaultTitle();

// The helpers return null when a page fails to appear, and the tests assert on that before they
// touch the page.
class SetupWizardTest : public kvt::test::WizardTest {
protected:
  // Page A to page B, or to page F for LOCAL.
  IWindow *nextFromA(IWindow *a, const char *expected)
  {
    click(a, A::nextButtonId);
    return page(expected);
  }
  // Page A with this title typed and a local PC repository chosen.
  IWindow *localPageA(const char *title)
  {
    IWindow *a = page(titleA);
    if (!a) return nullptr;
    setText(a, A::titleFieldId, title);
    click(a, A::localId);
    // Choosing LOCAL makes the page check the PC button by itself. Waiting for that shows that the
    // click was handled before the caller goes on.
    return waitUntil([&] { return isChecked(*control(a, A::pcId)); }) ? a : nullptr;
  }
  IWindow *logOn(IWindow *b, const char *expected)
  {
    // The logon page lets nobody past without a host and a user, so both are filled before Next.
    // The page that follows depends on the host type chosen on page A.
    setText(b, B::hostFieldId, "host.example");
    setText(b, B::useridFieldId, "user1");
    click(b, B::nextButtonId);
    return page(expected);
  }
  // The PC page's directories are no directories here: the one question
  // about them is answered No.
  static void noDirectoriesCreated() { kvt::uitest::answerMessageBox(IMessageBox::no, "do not exist:"); }
  void writeFile(const fs::path &path, const std::string &bytes)
  {
    fs::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file when the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

} // namespace

TEST_F(SetupWizardTest, LocalDefinitionSetUpEndToEnd)
{
  auto r = definition(ARepository::FTP, ARepository::DPX, "", true);
  start(r.get());
  IWindow *a = page(titleA);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(isChecked(*control(a, A::ftpId)));
  EXPECT_TRUE(isChecked(*control(a, A::dpxId)));
  // With FTP chosen the PC button cannot be used, and as the first page A has nothing to go back
  // to.
  EXPECT_FALSE(isEnabledOnScreen(*control(a, A::pcId)));
  EXPECT_FALSE(isEnabledOnScreen(*control(a, A::backId)));
  EXPECT_TRUE(kvt::uitest::grab(*a, screenshotPath("wizard_page_a_ftp.png")));
  setText(a, A::titleFieldId, "  Books on the share  ");
  click(a, A::localId);
  ASSERT_TRUE(waitUntil([&] { return isChecked(*control(a, A::pcId)); }));
  EXPECT_TRUE(kvt::uitest::grab(*a, screenshotPath("wizard_page_a_local.png")));
  IWindow *f = nextFromA(a, titleF);
  ASSERT_NE(f, nullptr);
  // The trailing slashes, the empty line and the backslash must all go: the stored list is
  // "/srv/books" and "/srv/more" joined by one CR LF with none at the end.
  setText(f, F::booksListId, "/srv/books/\r\n\r\n/srv/more//");
  setText(f, F::shelvesFieldId, "/srv/shelves\\");
  EXPECT_TRUE(kvt::uitest::grab(*f, screenshotPath("wizard_page_f.png")));
  // The answer has to be ready before Finish, because the question is raised on the wizard's
  // thread while the click is being handled.
  noDirectoriesCreated();
  click(f, F::finishId);
  ASSERT_TRUE(ended());

  EXPECT_TRUE(r->isSetupComplete());
  EXPECT_EQ(r->title().str(), "Books on the share");
  EXPECT_EQ(r->accessMethod(), ARepository::LOCAL);
  EXPECT_EQ(r->hostType(), ARepository::PC);
  EXPECT_EQ(r->softcopyDirectories().str(), "/srv/books\r\n/srv/more");
  EXPECT_EQ(r->shelvesDirectories().str(), "/srv/shelves");
  // The definition began as an FTP one and ends as a local one.
  EXPECT_FALSE(r->catalogValid());  // a new kind of repository
}

TEST_F(SetupWizardTest, EnterInAFieldPressesNextAndThenFinish)
{
  auto r = definition(ARepository::FTP, ARepository::DPX, "", true);
  start(r.get());
  IWindow *a = localPageA("Books by Enter");
  ASSERT_NE(a, nullptr);
  // No button is clicked in this test: Enter in the title field must lead to page F, and Enter in
  // the shelves field must finish the wizard.
  kvt::uitest::pressEnter(*control(a, A::titleFieldId));
  IWindow *f = page(titleF);
  ASSERT_NE(f, nullptr);
  setText(f, F::booksListId, "/srv/books");
  setText(f, F::shelvesFieldId, "/srv/shelves");
  noDirectoriesCreated();
  kvt::uitest::pressEnter(*control(f, F::shelvesFieldId));
  ASSERT_TRUE(ended());
  EXPECT_TRUE(r->isSetupComplete());
  EXPECT_EQ(r->title().str(), "Books by Enter");
}

// Directories that are not there are offered for creation once, for all of
// them, as a question; Yes makes them.
TEST_F(SetupWizardTest, MissingPcDirectoriesAreOfferedOnceAndYesCreatesThem)
{
  auto r = definition(ARepository::FTP, ARepository::DPX, "", true);
  start(r.get());
  IWindow *a = localPageA("Made here");
  ASSERT_NE(a, nullptr);
  IWindow *f = nextFromA(a, titleF);
  ASSERT_NE(f, nullptr);
  const fs::path base = profile_.base();
  // One of the three directories exists, so the question must name the other two and leave this
  // one out.
  fs::create_directories(base / "there");
  setText(f, F::booksListId, IString((base / "there").string() + "\r\n" + (base / "new/books").string()));
  setText(f, F::shelvesFieldId, IString((base / "new/shelves").string()));
  kvt::uitest::answerMessageBox(IMessageBox::yes);
  click(f, F::finishId);
  ASSERT_TRUE(ended());
  // One question covers books and shelves together. Its text lists the missing directories one to
  // a line, the books before the shelves.
  ASSERT_EQ(kvt::uitest::messageBoxes().size(), 1u);
  const auto question = kvt::uitest::messageBoxes().front();
  EXPECT_EQ(question.text.str(), "These directories do not exist:\n\n" + (base / "new/books").string() + "\n" +
                                     (base / "new/shelves").string() + "\n\nDo you want to create them?");
  EXPECT_EQ(question.icon, 4);
  EXPECT_EQ(question.buttons, (std::vector<int>{IMessageBox::yes, IMessageBox::no}));
  EXPECT_TRUE(fs::is_directory(base / "new/books"));
  EXPECT_TRUE(fs::is_directory(base / "new/shelves"));
  EXPECT_TRUE(r->isSetupComplete());
}

TEST_F(SetupWizardTest, CancelAndCloseBoxOnEveryPageLeaveTheDefinition)
{
  // Each row gives the page to leave from and the access and host type that lead there: DPX goes
  // from the logon page to D, HaldenQuellix goes to E, and LOCAL skips the logon page and goes to
  // F.
  const struct {
    const char *page;
    ARepository::accessMethodEnum access;
    ARepository::hostTypeEnum type;
  } pages[] = {
      {titleA, ARepository::FTP, ARepository::DPX},           {titleB, ARepository::FTP, ARepository::DPX},
      {titleD, ARepository::FTP, ARepository::DPX},           {titleE, ARepository::FTP, ARepository::HaldenQuellix},
      {titleF, ARepository::LOCAL, ARepository::PC},
  };
  enum Way { cancelButton, closeBox, escapeKey };
  // Five pages left in three ways make 15 runs of the wizard, each with a fresh definition, so
  // that one run cannot hide a change made by another.
  for (const auto &p : pages)
    for (Way way : {cancelButton, closeBox, escapeKey}) {
      SCOPED_TRACE(std::string(p.page) + (way == closeBox ? ", close box" : way == escapeKey ? ", Escape" : ", Cancel"));
      auto r = definition(p.access, p.type, "Kept");
      r->setSoftcopyDirectories("/kept");
      r->setFtpHost("host.example");
      r->setFtpUserid("user1");
      start(r.get());
      IWindow *shown = page(titleA);
      ASSERT_NE(shown, nullptr);
      // The title is changed on page A in every run, so there is something to lose whichever page
      // the wizard is left from.
      setText(shown, A::titleFieldId, "Changed");
      // The titles are compared as pointers, not as text. This works because the table holds the
      // very pointers kept in the constants above.
      if (p.page != titleA) {
        shown = nextFromA(shown, p.access == ARepository::LOCAL ? titleF : titleB);
        // Pages D and E lie behind the logon page, so one more step is needed; for B and F the
        // wanted page is already open.
        if (p.page != titleB && p.page != titleF) shown = logOn(shown, p.page);
      }
      ASSERT_NE(shown, nullptr);
      if (way == closeBox) kvt::uitest::pressCloseBox(*shown);
      else if (way == escapeKey) kvt::uitest::pressEscape(*shown);
      else {
        unsigned long cancel = F::cancelButtonId;  // E and F share it
        if (p.page == titleA) cancel = A::cancelButtonId;
        else if (p.page == titleB) cancel = B::cancelButtonId;
        else if (p.page == titleD) cancel = ASetupWindowD::cancelButtonId;
        click(shown, cancel);
      }
      ASSERT_TRUE(ended());
      // The old title and directories and a catalogue still marked valid show that the edits did
      // not reach the definition.
      EXPECT_FALSE(r->isSetupComplete());
      EXPECT_EQ(r->title().str(), "Kept");
      EXPECT_EQ(r->softcopyDirectories().str(), "/kept");
      EXPECT_TRUE(r->catalogValid());
    }
}

// Typing right after a page opens goes into its first field: the title on
// the first page, the host on the logon page.
TEST_F(SetupWizardTest, KeysTypedAfterAPageOpensLandInItsFirstField)
{
  auto r = definition(ARepository::FTP, ARepository::DPX, "", true);
  start(r.get());
  IWindow *a = page(titleA);
  ASSERT_NE(a, nullptr);
  // No field is named here: the keys go wherever the focus is, so the text lands in the title only
  // if the page put the focus there when it opened.
  kvt::uitest::typeAtFocus("Books");
  EXPECT_TRUE(waitUntil([&] { return kvt::uitest::shownText(*control(a, A::titleFieldId)) == "Books"; }));
  IWindow *b = nextFromA(a, titleB);
  ASSERT_NE(b, nullptr);
  kvt::uitest::typeAtFocus("host.example");
  EXPECT_TRUE(waitUntil([&] { return kvt::uitest::shownText(*control(b, B::hostFieldId)) == "host.example"; }));
  EXPECT_TRUE(kvt::uitest::frameOnScreen(*b));
  EXPECT_TRUE(kvt::uitest::grab(*b, screenshotPath("dialog-wizard-logon.png")));
  kvt::uitest::pressEscape(*b);
  ASSERT_TRUE(ended());
  EXPECT_FALSE(r->isSetupComplete());
}

TEST_F(SetupWizardTest, AccessPageRadioButtonsFollowTheStoredType)
{
  // Tarn and UNIX have no visible button, so nothing is checked for them at first and all three
  // shown buttons are enabled. Going to LOCAL and back to FTP then settles on DPX, while
  // HaldenQuellix returns to its own button.
  const struct {
    ARepository::hostTypeEnum type;
    unsigned long checked;  // 0: none of the shown host buttons
    bool zu, dpx, pc;       // enabled
    unsigned long afterFtp;
  } cases[] = {
      {ARepository::DPX, A::dpxId, true, true, false, A::dpxId},
      {ARepository::Tarn, 0, true, true, true, A::dpxId},
      {ARepository::HaldenQuellix, A::zuId, true, true, false, A::zuId},
      {ARepository::UNIX, 0, true, true, true, A::dpxId},
      {ARepository::PC, A::pcId, false, false, true, A::dpxId},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // A PC repository is reached as LOCAL and the other types by FTP, so the access method follows
    // from the type.
    const auto access = c.type == ARepository::PC ? ARepository::LOCAL : ARepository::FTP;
    auto r = definition(access, c.type);
    start(r.get());
    IWindow *a = page(titleA);
    ASSERT_NE(a, nullptr);
    // The page must have handled its pending messages first; otherwise a button that is merely not
    // yet checked would pass as unchecked.
    ASSERT_TRUE(settle(a));
    // The comparison with c.checked also covers 0: no button has that id, so all three are
    // expected to be unchecked.
    for (unsigned long id : {A::zuId, A::dpxId, A::pcId}) EXPECT_EQ(isChecked(*control(a, id)), id == c.checked) << id;
    EXPECT_EQ(isEnabledOnScreen(*control(a, A::zuId)), c.zu);
    EXPECT_EQ(isEnabledOnScreen(*control(a, A::dpxId)), c.dpx);
    EXPECT_EQ(isEnabledOnScreen(*control(a, A::pcId)), c.pc);
    EXPECT_FALSE(kvt::uitest::isShown(*control(a, A::tarnId)));
    EXPECT_FALSE(kvt::uitest::isShown(*control(a, A::unixId)));

    // LOCAL leaves only PC; FTP brings back the stored host kind.
    click(a, A::localId);
    ASSERT_TRUE(waitUntil([&] { return isChecked(*control(a, A::pcId)); }));
    ASSERT_TRUE(settle(a));
    EXPECT_FALSE(isEnabledOnScreen(*control(a, A::zuId)));
    EXPECT_FALSE(isEnabledOnScreen(*control(a, A::dpxId)));
    EXPECT_TRUE(isEnabledOnScreen(*control(a, A::pcId)));
    click(a, A::ftpId);
    // The button to expect differs by type; for a stored PC definition, which has no host kind to
    // bring back, it is DPX.
    ASSERT_TRUE(waitUntil([&] { return isChecked(*control(a, c.afterFtp)); }));
    ASSERT_TRUE(settle(a));
    EXPECT_FALSE(isEnabledOnScreen(*control(a, A::pcId)));
    click(a, A::cancelButtonId);
    ASSERT_TRUE(ended());
  }
}

TEST_F(SetupWizardTest, AccessPageRefusesTitlesAFileCannotCarry)
{
  auto r = definition(ARepository::LOCAL, ARepository::PC, "Old");
  r->setSoftcopyDirectories("/a");
  r->setShelvesDirectories("/s");
  start(r.get());
  IWindow *a = page(titleA);
  ASSERT_NE(a, nullptr);
  setText(a, A::titleFieldId, "");
  // The text is typed as keys, so that the field can refuse characters one by one. Nine are
  // refused, and the ten letters a to j remain.
  type(a, A::titleFieldId, "a\\b/c:d*e?f\"g<h>i|j");
  ASSERT_TRUE(waitUntil([&] { return text(a, A::titleFieldId) == "abcdefghij"; }));

  // Blanks alone count as no title, so Next must give the message and stay on page A.
  setText(a, A::titleFieldId, "   ");
  // The message is announced before the click, because it appears on the wizard's thread while the
  // click is handled.
  MessageCapture::expect();
  click(a, A::nextButtonId);
  ASSERT_TRUE(waitUntil([] { return MessageCapture::shown().size() == 1; }));
  EXPECT_EQ(MessageCapture::lastText(), "Please enter a Title");
  ASSERT_TRUE(settle(a));
  EXPECT_TRUE(kvt::uitest::isShown(*a));

  // Back on page A after F keeps the page's state; finishing unchanged keeps
  // the catalogue valid.
  setText(a, A::titleFieldId, "New");
  IWindow *f = nextFromA(a, titleF);
  ASSERT_NE(f, nullptr);
  click(f, F::backId);
  a = page(titleA);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(text(a, A::titleFieldId).str(), "New");
  f = nextFromA(a, titleF);
  ASSERT_NE(f, nullptr);
  // The access method and host type are unchanged, so page F shows the stored directories.
  EXPECT_EQ(text(f, F::booksListId).str(), "/a");
  noDirectoriesCreated();
  click(f, F::finishId);
  ASSERT_TRUE(ended());
  EXPECT_EQ(r->title().str(), "New");
  // A new title alone leaves the catalogue valid; what invalidates it in the other tests is a
  // change of kind or of directories.
  EXPECT_TRUE(r->catalogValid());
}

TEST_F(SetupWizardTest, HelpOpensTheTopicOfTheChosenHostType)
{
  const fs::path bin = profile_.base() / "bin";
  fs::create_directories(bin);
  // The recorder takes the place of the help viewer and writes the arguments it was started with
  // to the file named by KVT_RECORD, where the test reads them.
  writeRecorder((bin / "recorder").string());
  kvt::test::ScopedEnvironment record("KVT_RECORD", profile_.base() / "args");
  kvt::os::ProfileStore("QVX").setText("Vaskline", "helpViewer", (bin / "recorder").string());

  auto r = definition(ARepository::FTP, ARepository::Tarn);
  start(r.get());
  IWindow *a = page(titleA);
  ASSERT_NE(a, nullptr);
  // Tarn has no topic, so this click must not get in the way of the recordings below.
  click(a, A::helpId);  // no topic for this type
  ASSERT_TRUE(settle(a));
  const struct {
    unsigned long button;
    const char *topic;
  } cases[] = {
      {A::localId, "Setting Up a PC/LAN Repository"},
      {A::ftpId, "Defining a Host Repository"},
      {A::zuId, "Defining an Halden Quellix Host Repository"},
  };
  for (const auto &c : cases) {
    // The order of the rows matters: FTP is clicked after LOCAL, which brings back DPX as the host
    // kind, and that gives the general host topic rather than the Halden Quellix one.
    click(a, c.button);
    ASSERT_TRUE(waitUntil([&] { return isChecked(*control(a, c.button)); }));
    ASSERT_TRUE(settle(a));
    click(a, A::helpId);
    EXPECT_EQ(recordedArguments((profile_.base() / "args").string()),
              (std::vector<std::string>{"KVTMGMT", c.topic}));
  }
  click(a, A::cancelButtonId);
  ASSERT_TRUE(ended());
}

TEST_F(SetupWizardTest, LogonPageChecksHostThenUserAndKeepsTypedValues)
{
  auto r = definition(ARepository::FTP, ARepository::DPX);
  r->setFtpPassword("secret");
  start(r.get());
  IWindow *b = nextFromA(page(titleA), titleB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(text(b, B::passwordFieldId).str(), "secret");
  EXPECT_TRUE(kvt::uitest::grab(*b, screenshotPath("wizard_page_b.png")));

  // Two messages are announced at once: the missing host is reported first, and the missing user
  // only after a host has been typed.
  MessageCapture::expect(2);
  click(b, B::nextButtonId);
  ASSERT_TRUE(waitUntil([] { return MessageCapture::shown().size() == 1; }));
  EXPECT_EQ(MessageCapture::lastText(), "Please enter a Host name or IP address");
  ASSERT_TRUE(settle(b));
  // Typed and Next at once: the field's text counts.
  type(b, B::hostFieldId, "host.example");
  click(b, B::nextButtonId);
  ASSERT_TRUE(waitUntil([] { return MessageCapture::shown().size() == 2; }));
  EXPECT_EQ(MessageCapture::lastText(), "Please enter a Userid");
  ASSERT_TRUE(settle(b));

  // Blanks are refused; the port takes 8 characters.
  type(b, B::useridFieldId, "us er1");
  type(b, B::portFieldId, "1234567890");
  ASSERT_TRUE(waitUntil([&] { return text(b, B::portFieldId) == "12345678"; }));
  EXPECT_EQ(text(b, B::useridFieldId).str(), "user1");
  setText(b, B::portFieldId, "2121");
  setText(b, B::passwordFieldId, "");
  click(b, B::savePasswordId);
  ASSERT_TRUE(waitUntil([&] { return isChecked(*control(b, B::savePasswordId)); }));
  // The helper fills in host and user again and presses Next. An empty password does not stop the
  // page from going on.
  IWindow *d = logOn(b, titleD);  // the host kind is DPX
  ASSERT_NE(d, nullptr);
  click(d, ASetupWindowD::cancelButtonId);
  ASSERT_TRUE(ended());
  // The wizard has passed the logon page by now, yet the cancelled definition has neither the host
  // nor the ticked save box.
  EXPECT_EQ(r->ftpHost().str(), "");  // nothing before Finish
  EXPECT_FALSE(r->ftpSavePassword());
}

TEST_F(SetupWizardTest, DirectoryPagesEmptyOnAKindChangeOfAStoredDefinitionOnly)
{
  for (bool isNew : {false, true}) {
    SCOPED_TRACE(isNew ? "new" : "stored");
    // Both passes begin with the same PC directories and change to HaldenQuellix by way of FTP;
    // they differ only in whether the definition is new.
    auto r = definition(ARepository::LOCAL, ARepository::PC, "Main", isNew);
    r->setSoftcopyDirectories("/pc/books\r\n/pc/more");
    r->setShelvesDirectories("/pc/shelves");
    r->setFtpHost("host.example");
    r->setFtpUserid("user1");
    start(r.get());
    IWindow *a = page(titleA);
    ASSERT_NE(a, nullptr);
    click(a, A::ftpId);
    ASSERT_TRUE(waitUntil([&] { return isChecked(*control(a, A::dpxId)); }));
    click(a, A::zuId);
    ASSERT_TRUE(waitUntil([&] { return isChecked(*control(a, A::zuId)); }));
    IWindow *e = logOn(nextFromA(a, titleB), titleE);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(settle(e));
    // A stored definition loses its directories when the kind changes, so both fields are empty. A
    // new one keeps what it was given, although the kind changed in the same way.
    EXPECT_EQ(text(e, E::booksListId).str(), isNew ? "/pc/books\r\n/pc/more" : "");
    EXPECT_EQ(text(e, E::shelvesFieldId).str(), isNew ? "/pc/shelves" : "");
    // The fields are overwritten in both passes, so the stored result is the same: "u/books/"
    // becomes "/u/books" and "//u/more//" becomes "/u/more".
    setText(e, E::booksListId, "u/books/\r\n//u/more//");
    setText(e, E::shelvesFieldId, "u/shelves/");
    // Both passes would write the same picture file, so it is taken once, in the pass where the
    // fields started out empty.
    if (!isNew) {
      EXPECT_TRUE(kvt::uitest::grab(*e, screenshotPath("wizard_page_e.png")));
    }
    click(e, E::finishId);
    ASSERT_TRUE(ended());
    EXPECT_EQ(r->hostType(), ARepository::HaldenQuellix);
    EXPECT_EQ(r->softcopyDirectories().str(), "/u/books\r\n/u/more");
    EXPECT_EQ(r->shelvesDirectories().str(), "/u/shelves");
  }
}

TEST_F(SetupWizardTest, DirectoryPageRefusesEmptyFieldsAndBrowsesForDirectories)
{
  auto r = definition(ARepository::LOCAL, ARepository::PC);
  start(r.get());
  IWindow *f = nextFromA(page(titleA), titleF);
  ASSERT_NE(f, nullptr);
  MessageCapture::expect(2);
  click(f, F::finishId);
  ASSERT_TRUE(waitUntil([] { return MessageCapture::shown().size() == 1; }));
  EXPECT_EQ(MessageCapture::lastText(), "Please enter a directory for the books");
  ASSERT_TRUE(settle(f));
  setText(f, F::booksListId, "/b");
  // Blanks in the shelves field count as empty, and the filled books list moves the complaint on
  // to the shelves.
  setText(f, F::shelvesFieldId, "   ");
  click(f, F::finishId);
  ASSERT_TRUE(waitUntil([] { return MessageCapture::shown().size() == 2; }));
  EXPECT_EQ(MessageCapture::lastText(), "Please enter a directory for the shelves");
  ASSERT_TRUE(settle(f));

  const std::string chosen = (profile_.base() / "shared/books").string();
  // Three answers are lined up before the first click and used in the order of the dialogs: two
  // for the books and the last for the shelves.
  kvt::uitest::answerFileDialog(IString(chosen));
  kvt::uitest::answerFileDialog(IString(chosen + "2"));
  kvt::uitest::answerFileDialog(IString(chosen + "/shelves"));
  click(f, F::browseBooksId);
  click(f, F::browseBooksId);
  click(f, F::browseShelvesId);
  ASSERT_TRUE(waitUntil([&] { return kvt::uitest::fileDialogRecords().size() == 3; }));
  ASSERT_TRUE(settle(f));
  // Browsing for books adds to the list: "/b" first gets the line end it lacked, and then each
  // chosen directory follows on a line of its own. The shelves field holds one directory, so there
  // the choice replaces the blanks.
  EXPECT_EQ(text(f, F::booksListId).str(), "/b\r\n" + chosen + "\r\n" + chosen + "2\r\n");
  EXPECT_EQ(text(f, F::shelvesFieldId).str(), chosen + "/shelves");
  const auto records = kvt::uitest::fileDialogRecords();
  EXPECT_EQ(records[0].title.str(), "Location of Book and Index files");
  EXPECT_EQ(records[0].type, IFileDialog::directory);
  EXPECT_EQ(records[0].initialDirectory.str(), (profile_.base() / "home").string());
  EXPECT_EQ(records[2].title.str(), "Location of Shelf files");
  noDirectoriesCreated();
  click(f, F::finishId);
  ASSERT_TRUE(ended());
  // The stored list has no line end after its last entry, although the field on the page shows
  // one.
  EXPECT_EQ(r->softcopyDirectories().str(), "/b\r\n" + chosen + "\r\n" + chosen + "2");
}

TEST_F(SetupWizardTest, ChangedDirectoriesAskBeforeTheCatalogueIsErased)
{
  auto r = definition(ARepository::LOCAL, ARepository::PC, "Main");
  r->setSoftcopyDirectories("/a");
  r->setShelvesDirectories("/s");
  const fs::path catalogue = r->catalogFilename().str();
  const fs::path cache = r->cacheDirectory().text().str();
  // The catalogue and the cache are given real files, so that the test can see when they are
  // erased and when they are left alone.
  writeFile(catalogue, "catalogue");
  writeFile(cache / "shelf.bks", "shelf");
  start(r.get());
  IWindow *f = nextFromA(page(titleA), titleF);
  ASSERT_NE(f, nullptr);
  setText(f, F::booksListId, "/a\r\n/b");  // only the books change

  // Cancel in the question takes back Finish but not the wizard: the page stays open for more
  // changes and the catalogue file is still there.
  kvt::uitest::answerMessageBox(IMessageBox::cancel);
  click(f, F::finishId);
  ASSERT_TRUE(waitUntil([] { return kvt::uitest::messageBoxes().size() == 1; }));
  ASSERT_TRUE(settle(f));
  const auto question = kvt::uitest::messageBoxes().front();
  EXPECT_EQ(question.title.str(), "TWD - Setup Repository Query");
  EXPECT_EQ(question.text.str(), "The repository definition has changed significantly.\r\n"
                                 "If you continue, the catalog file will be deleted, and\r\n"
                                 "then you should re-create the catalog.");
  EXPECT_EQ(question.icon, 4);
  EXPECT_TRUE(isRunning());
  EXPECT_TRUE(fs::exists(catalogue));

  // Back to the old directories: the catalogue stays marked invalid, so
  // Finish asks again.
  setText(f, F::booksListId, "/a");
  // Two answers are lined up for this Finish, one for the question about the catalogue and one for
  // the question about missing directories.
  kvt::uitest::answerMessageBox(IMessageBox::ok);
  noDirectoriesCreated();
  click(f, F::finishId);
  ASSERT_TRUE(ended());
  // One question from the cancelled Finish and two from this one.
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 3u);
  EXPECT_FALSE(r->catalogValid());
  // The erase is the caller's, after its list write, under the lock the
  // page took.
  const std::string lock = catalogue.string().substr(0, catalogue.string().size() - 4) + ".lok";
  EXPECT_TRUE(fs::exists(catalogue));
  // After Finish the lock is still held through the eraser, which covers the time between the end
  // of the wizard and the erase.
  ASSERT_TRUE(eraser_ && eraser_->isLocked());
  EXPECT_TRUE(fs::exists(lock));
  eraser_->erase();
  EXPECT_FALSE(fs::exists(catalogue));
  // Erasing empties the cache but keeps its directory, and the lock file is gone afterwards.
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_TRUE(fs::is_empty(cache));
  EXPECT_FALSE(fs::exists(lock));
}

TEST_F(SetupWizardTest, TitleAndKindChangeErasesTheCatalogueOfTheOldNamesUnderItsLock)
{
  auto r = definition(ARepository::LOCAL, ARepository::PC, "Old");
  r->setSoftcopyDirectories("/a");
  r->setShelvesDirectories("/s");
  // These names are taken while the title is still "Old". After Finish the same calls on the
  // definition would give names made from "New".
  const fs::path catalogue = r->catalogFilename().str();
  const fs::path cache = r->cacheDirectory().text().str();
  // The lock file lies beside the catalogue: the last four characters of the catalogue's name, its
  // ending, are replaced by ".lok".
  const std::string lock = catalogue.string().substr(0, catalogue.string().size() - 4) + ".lok";
  writeFile(catalogue, "old catalogue");
  writeFile(cache / "a.bks", "shelf");
  start(r.get());
  IWindow *a = page(titleA);
  ASSERT_NE(a, nullptr);
  setText(a, A::titleFieldId, "New");
  IWindow *f = nextFromA(a, titleF);
  ASSERT_NE(f, nullptr);
  setText(f, F::shelvesFieldId, "/other");
  {
    // Another process holds the lock until the end of this block, so the first Finish must fail
    // and the one after the block can succeed.
    kvt::test::LockHolder holder(lock);
    ASSERT_TRUE(holder.started());
    kvt::uitest::answerMessageBox(IMessageBox::ok);
    MessageCapture::expect();
    click(f, F::finishId);
    // The question and the notice about the lock both count as message boxes, hence two.
    ASSERT_TRUE(waitUntil([] { return kvt::uitest::messageBoxes().size() == 2; }));
    ASSERT_TRUE(settle(f));
    // The known text first, then who holds the lock (the python holder: this
    // user, in another process).
    const std::string shown = MessageCapture::lastText();
    // A search backwards from position 0 can match only at the very start, so this checks that the
    // message begins with the known text.
    EXPECT_EQ(shown.rfind("Another program of yours is working with this repository.\r\nTry again when it has finished.\r\n\r\n", 0), 0u)
        << shown;
    EXPECT_NE(shown.find(" is held by " + kvt::os::userName(::geteuid()) + " since "), std::string::npos) << shown;
    EXPECT_TRUE(isRunning());
    EXPECT_TRUE(fs::exists(catalogue));
  }
  // The refused attempt did not settle the question, so Finish asks it again and needs a fresh
  // answer.
  kvt::uitest::answerMessageBox(IMessageBox::ok);
  noDirectoriesCreated();
  click(f, F::finishId);
  ASSERT_TRUE(ended());
  EXPECT_EQ(r->title().str(), "New");
  // The wizard has ended and the definition has its new title, but the file under the old name
  // stays until the eraser is told to erase.
  EXPECT_TRUE(fs::exists(catalogue));
  ASSERT_TRUE(eraser_ && eraser_->isLocked());
  EXPECT_TRUE(fs::exists(lock));
  eraser_->erase();
  EXPECT_FALSE(fs::exists(catalogue));
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_TRUE(fs::is_empty(cache));
  EXPECT_FALSE(fs::exists(lock));
  // The librarian renames the old names to the new title afterwards.
  EXPECT_FALSE(fs::exists(r->catalogFilename().str()));
}

TEST_F(SetupWizardTest, AStopRequestOfTheThreadCancels)
{
  auto r = definition(ARepository::LOCAL, ARepository::PC, "Kept");
  start(r.get());
  IWindow *a = page(titleA);
  ASSERT_NE(a, nullptr);
  setText(a, A::titleFieldId, "Changed");
  // The stop request goes to the wizard's thread, not to a window, and must have the same effect
  // as Cancel: the wizard ends and the typed title is dropped.
  IThread(worker_->id()).requestStop();
  ASSERT_TRUE(ended());
  EXPECT_FALSE(r->isSetupComplete());
  EXPECT_EQ(r->title().str(), "Kept");
  // Each look takes no time of its own (0), and waitUntil repeats it until no page is on the
  // screen.
  EXPECT_TRUE(kvt::uitest::waitUntil([] { return kvt::uitest::shownTopLevel(pageId, 0) == nullptr; }));
}
