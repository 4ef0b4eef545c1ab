#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "foundation/alocationsourcewindow.h"
#include "foundation/profilesetup.h"
#include "foundation/savedpasswords.h"
#include "foundation/sitelogon.h"
#include "platform/ui/icheckbox.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "platform/ui/ifiledialog.h"
#include "recordingprogram.h"
#include "support/filecontents.h"
#include "support/scopedenvironment.h"
#include "support/tempdir.h"
#include "windowtestsupport.h"

namespace fs = std::filesystem;
using kvt::uitest::waitUntil;
using W = ALocationSourceWindow;

namespace {

constexpr unsigned long frameId = 15000;
constexpr const char *windowTitle = "VASK - Set location of files to install";

class SourceLocationTest : public WindowTest {
protected:
  SourceLocationTest()
  {
    profile_ = makeProfile();
    profile_->cdromDirectory = AVaskDirectory("/old/source");
    profile_->descriptorDirectory = AVaskDirectory("/old/descriptor");
    profile_->internetAddrDirectory = AVaskDirectory("A B C");
    profile_->lastInternetAddress = AVaskDirectory("A");
  }
  ~SourceLocationTest() override
  {
    // A window left open by a failed test is cancelled so its thread ends.
    if (worker_ && worker_->isRunning() && frame_) kvt::uitest::click(*control<IPushButton>(W::cancelId));
  }

  // Opens the window on a thread of its own, as a dialog of a busy
  // program would, and waits for it.
  void open(std::function<int()> run = {})
  {
    if (!run) run = [this] { return kvt::foundation::setupSourceFiles(*profile_, windowTitle); };
    worker_ = std::make_unique<Worker>([this, run] {
      result_ = run();
      done_ = true;
    });
    frame_ = dynamic_cast<IFrameWindow *>(kvt::uitest::topLevel(frameId));
    ASSERT_NE(frame_, nullptr);
    ASSERT_TRUE(waitUntil([&] { return frame_->isShownModally(); }));
  }
  template <class T> T *control(unsigned long offset) { return controlOf<T>(frame_, frameId + offset); }
  IEntryField *pathField() { return control<IEntryField>(W::pathFieldId); }
  IComboBox *addressBox() { return control<IComboBox>(W::addressBoxId); }
  void click(unsigned long offset) { kvt::uitest::click(*control<IWindow>(offset)); }
  // The result once the window has ended.
  int finish()
  {
    EXPECT_TRUE(worker_->join());
    return done_ ? result_.load() : -1;
  }
  // The window is still open after everything it was sent was handled.
  bool stillOpen()
  {
    return drainOwner(*frame_) && !done_ && frame_->isShownModally();
  }
  std::string sourceWithBooks(const char *books = "BOOKS")
  {
    const std::string source = dir_ / "cd";
    fs::create_directories(source + "/" + books);
    return source;
  }

  std::unique_ptr<AProfileObject> profile_;
  std::unique_ptr<Worker> worker_;
  IFrameWindow *frame_ = nullptr;
  std::atomic<int> result_{-1};
  std::atomic<bool> done_{false};
};

}  // namespace

// The window as a new user first meets it (the user's guide shows this
// picture): a fresh profile with a medium directory, the internet address
// the program proposes.
TEST_F(SourceLocationTest, TheGuidesPicture)
{
  profile_ = makeProfile();
  profile_->readProfile();
  profile_->cdromDirectory = AVaskDirectory("/media/cdrom");
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(kvt::uitest::shownText(*addressBox()).str(), AProfileObject::defaultInternetAddress);
  EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("source-location.png")));
  click(W::cancelId);
  finish();
}

TEST_F(SourceLocationTest, OkWithALocalSourceStoresItAndClearsTheDescriptorDirectory)
{
  const std::string source = sourceWithBooks("books");  // found in any letter case
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(frame_->text().str(), windowTitle);
  EXPECT_EQ(pathField()->text().str(), "/old/source");
  EXPECT_TRUE(kvt::uitest::isChecked(*control<IRadioButton>(W::cdChoiceId)));
  EXPECT_FALSE(kvt::uitest::isEnabledOnScreen(*addressBox()));
  EXPECT_TRUE(kvt::uitest::isEnabledOnScreen(*pathField()));
  EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("sourcelocationwindow.png")));
  // The field takes a directory: no drive letters on this system.
  for (unsigned long id : {W::pathLabelId, W::pathHintId}) {
    const std::string shown = kvt::uitest::shownText(*control<IWindow>(id)).str();
    EXPECT_NE(shown.find("directory"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("drive letter"), std::string::npos) << shown;
  }

  pathField()->setText("  " + source + "/  ");
  click(W::createCheckBoxId);
  click(W::okId);
  ASSERT_EQ(finish(), 1);

  EXPECT_EQ(profile_->cdromDirectory.text().str(), source);
  EXPECT_EQ(profile_->booksDirectory.text().str(), source + "/books");
  EXPECT_EQ(profile_->shelvesDirectory.text().str(), source + "/SHELVES");
  EXPECT_EQ(profile_->descriptorDirectory.text().str(), "");
  EXPECT_EQ(profile_->usingInternet(), 0);
  EXPECT_EQ(profile_->desFileCreate(), 1);
  EXPECT_EQ(profile_->internetAddrDirectory.text().str(), "A B C");
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
}

TEST_F(SourceLocationTest, MissingBooksDirectoryAsksAndNoKeepsTheWindowOpen)
{
  const std::string source = dir_ / "nobooks";
  fs::create_directories(source);
  ASSERT_NO_FATAL_FAILURE(open());
  pathField()->setText(source);

  kvt::uitest::answerMessageBox(IMessageBox::no, "Standard softcopy directory " + source + "/BOOKS not found.");
  click(W::okId);
  ASSERT_TRUE(waitUntil([] { return kvt::uitest::messageBoxes().size() == 1; }));
  EXPECT_TRUE(stillOpen());
  const auto box = kvt::uitest::messageBoxes().front();
  EXPECT_EQ(box.text.str(), "Standard softcopy directory " + source + "/BOOKS not found.\n\nDo you want to continue?");
  EXPECT_EQ(box.buttons, (std::vector<int>{IMessageBox::yes, IMessageBox::no}));
  EXPECT_EQ(profile_->cdromDirectory.text().str(), "/old/source");

  kvt::uitest::answerMessageBox(IMessageBox::yes);
  click(W::okId);
  ASSERT_EQ(finish(), 1);
  EXPECT_EQ(profile_->cdromDirectory.text().str(), source);
}

TEST_F(SourceLocationTest, BlankPathDoesNothingAndCancelKeepsEverything)
{
  ASSERT_NO_FATAL_FAILURE(open());
  pathField()->setText("   ");
  click(W::okId);  // no message box either: an unscripted one fails the test
  EXPECT_TRUE(stillOpen());

  click(W::cancelId);
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(profile_->cdromDirectory.text().str(), "/old/source");
  EXPECT_EQ(profile_->descriptorDirectory.text().str(), "/old/descriptor");
  EXPECT_EQ(profile_->internetAddrDirectory.text().str(), "A B C");
}

TEST_F(SourceLocationTest, CloseBoxIsCancel)
{
  ASSERT_NO_FATAL_FAILURE(open());
  pathField()->setText(sourceWithBooks());
  kvt::uitest::pressCloseBox(*frame_);
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(profile_->cdromDirectory.text().str(), "/old/source");
}

TEST_F(SourceLocationTest, InternetChoicePutsTheCurrentAddressFirst)
{
  profile_->setDesFileCreate(1);
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_TRUE(kvt::uitest::isChecked(*control<ICheckBox>(W::createCheckBoxId)));
  ASSERT_EQ(addressBox()->count(), 3u);
  EXPECT_EQ(addressBox()->text().str(), "A");

  click(W::internetChoiceId);
  // Choosing the internet clears the check box that makes a new descriptor file.
  ASSERT_TRUE(waitUntil([&] { return !kvt::uitest::isChecked(*control<ICheckBox>(W::createCheckBoxId)); }));
  EXPECT_FALSE(kvt::uitest::isEnabledOnScreen(*control<ICheckBox>(W::createCheckBoxId)));
  EXPECT_FALSE(kvt::uitest::isEnabledOnScreen(*pathField()));
  EXPECT_TRUE(kvt::uitest::isEnabledOnScreen(*addressBox()));

  addressBox()->setText(" B/");
  click(W::okId);
  ASSERT_EQ(finish(), 1);
  EXPECT_EQ(profile_->internetAddrDirectory.text().str(), "B A C");
  EXPECT_EQ(profile_->lastInternetAddress.text().str(), "B");
  EXPECT_EQ(profile_->usingInternet(), 1);
  EXPECT_EQ(profile_->desFileCreate(), 0);
  // Neither local directory is touched.
  EXPECT_EQ(profile_->cdromDirectory.text().str(), "/old/source");
  EXPECT_EQ(profile_->descriptorDirectory.text().str(), "/old/descriptor");
}

// An address that is none is refused as typed, naming what is wrong with
// it: never stored, never split into a shorter address with a logon.
TEST_F(SourceLocationTest, AnAddressThatIsNoneIsRefusedAsTypedAndNotStored)
{
  profile_->setUsingInternet(1);
  ASSERT_NO_FATAL_FAILURE(open());
  const struct {
    const char *typed, *message;
  } cases[] = {
      {"htp://u:pw@h/x", "The internet address htp://h/x begins with htp://, not http:// or ftp://"},
      {"ftp://u:pw@@h/", "The internet address ftp://u:***@h has more than one \"@\" before its host"},
      {"ftp://u:Sek/L12@h/", "The internet address ftp://u:***@h has a \"/\" before the \"@\" of its logon"},
      {"http://u:pw@bad host/", "The internet address http://u:***@bad host has a host name that is not valid"},
  };
  kvt::uitest::grabPopUps([](const IString &text) {
    return text.indexOf("of its logon") ? (fs::current_path() / "address-logon-sign.png").string() : std::string();
  });
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    addressBox()->setText(c.typed);
    kvt::uitest::answerMessageBox(IMessageBox::ok, c.message);
    click(W::okId);
    const std::size_t shown = static_cast<std::size_t>(&c - cases) + 1;
    ASSERT_TRUE(waitUntil([&] { return kvt::uitest::messageBoxes().size() == shown; }));
    // The box greys the window while it is open: the next click waits for it to end.
    ASSERT_TRUE(waitUntil([&] { return kvt::uitest::isEnabledOnScreen(*control<IWindow>(W::okId)); }));
    EXPECT_TRUE(stillOpen());
  }
  kvt::uitest::grabPopUps({});
  EXPECT_TRUE(stillOpen());
  EXPECT_EQ(profile_->internetAddrDirectory.text().str(), "A B C");
  EXPECT_FALSE(kvt::foundation::sitePassword("ftp://u@h/"));
  click(W::cancelId);
  EXPECT_EQ(finish(), 0);
}

TEST_F(SourceLocationTest, AddressesAreShownAndStoredWithoutPasswords)
{
  profile_->internetAddrDirectory = AVaskDirectory("ftp://joe:secret@site/books http://other");
  profile_->setUsingInternet(1);
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_TRUE(kvt::uitest::isChecked(*control<IRadioButton>(W::internetChoiceId)));
  ASSERT_EQ(addressBox()->count(), 2u);
  EXPECT_EQ(addressBox()->itemText(0).str(), "ftp://joe@site/books");

  addressBox()->setText("http://ann:pw@new/");
  click(W::okId);
  ASSERT_EQ(finish(), 1);
  EXPECT_EQ(profile_->internetAddrDirectory.text().str(), "http://ann@new ftp://joe@site/books http://other");
  EXPECT_EQ(profile_->lastInternetAddress.text().str(), "http://ann@new");
  // The typed password serves the run's transfers and is stored nowhere.
  EXPECT_EQ(kvt::foundation::siteAddressWithLogon(profile_->lastInternetAddress.text()).str(), "http://ann:pw@new/");
  EXPECT_FALSE(kvt::foundation::sitePassword("ftp://joe@site/books"));
  for (const auto &entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(kvt::test::readFile(entry.path()).find("pw@"), std::string::npos) << entry.path();
    }
  }
}

TEST(SiteLogon, APasswordComesFromTheRunOrTheUsersStore)
{
  kvt::test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "profiles");
  kvt::test::ScopedEnvironment profiles("KVT_PROFILE_DIR", (dir.path() / "profiles").string());
  kvt::foundation::rememberSitePassword("ftp://held:p%40ss@host.example:2121/pub");
  ASSERT_TRUE(saveFtpPassword("saved.example", "", "ann", "from store"));
  struct {
    const char *address;
    const char *withLogon;
  } cases[] = {
      {"ftp://held@host.example:2121/pub", "ftp://held:p%40ss@host.example:2121/pub"},
      {"ftp://held@host.example:21/pub", "ftp://held@host.example:21/pub"},  // another port: none known
      {"ftp://ann@saved.example/x", "ftp://ann:from%20store@saved.example/x"},
      {"ftp://ann:typed@saved.example/x", "ftp://ann:typed@saved.example/x"},
      {"ftp://saved.example/x", "ftp://saved.example/x"},
      {"http://127.0.0.1:8000", "http://127.0.0.1:8000"},
  };
  for (const auto &c : cases) EXPECT_EQ(kvt::foundation::siteAddressWithLogon(c.address).str(), c.withLogon) << c.address;
}

TEST(SiteLogon, AnUnknownPasswordIsAskedForOnceAndACancelHoldsForTheRun)
{
  kvt::test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "profiles");
  kvt::test::ScopedEnvironment profiles("KVT_PROFILE_DIR", (dir.path() / "profiles").string());
  std::vector<std::string> asked;
  std::optional<IString> answer;
  kvt::foundation::setSiteLogonPrompt([&](const IString &shown, const IString &user) {
    asked.push_back(user.str() + " " + shown.str());
    return answer;
  });
  kvt::foundation::beginSiteLogonRun();

  // Cancelled: the site is not asked for again in this run, and named as cancelled.
  answer = std::nullopt;
  EXPECT_EQ(kvt::foundation::siteAddressWithLogon("ftp://bob@asked.example:2121/a").str(), "ftp://bob@asked.example:2121/a");
  EXPECT_EQ(kvt::foundation::siteAddressWithLogon("ftp://bob@asked.example:2121/b").str(), "ftp://bob@asked.example:2121/b");
  EXPECT_TRUE(kvt::foundation::siteLogonCancelled("ftp://bob@asked.example:2121/c"));
  EXPECT_FALSE(kvt::foundation::siteLogonCancelled("ftp://bob:pw@asked.example:2121/c"));
  EXPECT_FALSE(kvt::foundation::siteLogonCancelled("ftp://eve@asked.example:2121/c"));
  ASSERT_EQ(asked.size(), 1u);
  // The prompt is shown the address without user or password.
  EXPECT_EQ(asked[0], "bob ftp://asked.example:2121/a");

  // The next run asks again; what is typed serves every later file.
  kvt::foundation::beginSiteLogonRun();
  answer = IString("typed pw");
  EXPECT_EQ(kvt::foundation::siteAddressWithLogon("ftp://bob@asked.example:2121/a").str(),
            "ftp://bob:typed%20pw@asked.example:2121/a");
  EXPECT_EQ(kvt::foundation::siteAddressWithLogon("ftp://bob@asked.example:2121/b").str(),
            "ftp://bob:typed%20pw@asked.example:2121/b");
  EXPECT_FALSE(kvt::foundation::siteLogonCancelled("ftp://bob@asked.example:2121/a"));
  EXPECT_EQ(asked.size(), 2u);
  // Known passwords and addresses without a user ask nothing.
  ASSERT_TRUE(saveFtpPassword("saved.example", "", "ann", "from store"));
  EXPECT_EQ(kvt::foundation::siteAddressWithLogon("ftp://ann@saved.example/x").str(), "ftp://ann:from%20store@saved.example/x");
  EXPECT_EQ(kvt::foundation::siteAddressWithLogon("http://127.0.0.1:8000/").str(), "http://127.0.0.1:8000/");
  EXPECT_EQ(asked.size(), 2u);
  // Nothing is saved.
  for (const auto &entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(kvt::test::readFile(entry.path()).find("typed"), std::string::npos) << entry.path();
    }
  }
  kvt::foundation::setSiteLogonPrompt({});
}

TEST_F(SourceLocationTest, EmptyAddressListOffersTheDefaultSite)
{
  profile_->internetAddrDirectory = AVaskDirectory("");
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(addressBox()->count(), 1u);
  EXPECT_EQ(addressBox()->itemText(0).str(), AProfileObject::defaultInternetAddress);
  click(W::cancelId);
  EXPECT_EQ(finish(), 0);
}

TEST_F(SourceLocationTest, BrowseFillsThePathField)
{
  const std::string chosen = sourceWithBooks();
  ASSERT_NO_FATAL_FAILURE(open());
  kvt::uitest::answerFileDialog("");  // Cancel in the chooser changes nothing
  click(W::browseId);
  ASSERT_TRUE(waitUntil([] { return kvt::uitest::fileDialogs().size() == 1; }));
  EXPECT_TRUE(stillOpen());
  EXPECT_EQ(pathField()->text().str(), "/old/source");

  // The chooser asks for a directory; the field takes it with a trailing "/".
  kvt::uitest::answerFileDialog(chosen);
  click(W::browseId);
  ASSERT_TRUE(waitUntil([&] { return pathField()->text().str() == chosen + "/"; }));
  const auto shown = kvt::uitest::fileDialogRecords().back();
  EXPECT_EQ(shown.title.str(), "Location of Directories Containing Files to Install");
  EXPECT_EQ(shown.type, IFileDialog::directory);
  click(W::okId);
  ASSERT_EQ(finish(), 1);
  EXPECT_EQ(profile_->cdromDirectory.text().str(), chosen);
}

TEST_F(SourceLocationTest, LocationsSwitchOpensTheWindowBeforeStoredSettingsAreRead)
{
  store().setText("Vaskline", "cdromDirectory", "/stored/source");
  const std::string source = sourceWithBooks();
  std::unique_ptr<AProfileObject> made;
  ASSERT_NO_FATAL_FAILURE(open([&] {
    made = std::make_unique<AProfileObject>(std::vector<IString>{"prog", "/L"});
    return 1;
  }));
  EXPECT_EQ(frame_->text().str(), windowTitle);
  EXPECT_EQ(pathField()->text().str(), "");  // nothing stored was read yet
  pathField()->setText(source);
  click(W::okId);
  ASSERT_EQ(finish(), 1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->locationsSwitch, 1);
  EXPECT_EQ(made->cdromDirectory.text().str(), source);
  EXPECT_EQ(made->descriptorDirectory.text().str(), "");
}

TEST_F(SourceLocationTest, HelpStartsTheHelpViewerWithItsTopic)
{
  writeRecorder(dir_ / "viewer");
  store().setText("Vaskline", "helpViewer", dir_ / "viewer");
  ScopedEnvironment record("KVT_RECORD", dir_ / "args");
  ASSERT_NO_FATAL_FAILURE(open());
  click(W::helpId);
  EXPECT_EQ(recordedArguments(dir_ / "args"),
            (std::vector<std::string>{"KVTMGMT", "Identifying the Location of Bookshelves That You Want to Transfer"}));
  EXPECT_TRUE(stillOpen());
  click(W::cancelId);
  EXPECT_EQ(finish(), 0);
}
