// A PC repository filled from a sample medium by the copy process and
// catalogued by the build, then maintained in the notebook: its pages and
// marks, a shelf deleted with its books, a title edit and an exclusion
// copied back, the catalogue Exit writes read back, and a shelf deleted
// from a Files View.
#include <gtest/gtest.h>

#include "maintenancetestsupport.h"

#include <atomic>
#include <filesystem>
#include <set>
#include <string>

#include "foundation/pkgobject.h"
#include "maintenance/maintenanceentry.h"
#include "maintenance/recordrow.h"
#include "maintenance/replacedbytable.h"
#include "maintenance/mchildwin.h"
#include "maintenance/mynotebook.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/inotebook.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogcreatejob.h"
#include "repository/catalogfile.h"
#include "repository/repositorytestsupport.h"
#include "support/filecontents.h"
#include "tools/kvtmedium.h"
#include "transfer/copyobject.h"
#include "transfer/transfertestkit.h"
#include "support/deadline.h"

namespace fs = std::filesystem;
using kvt::buildtest::realFile;
using kvt::maintenance::ReplacedByTable;

namespace {

// What a catalogue says of each record: name, title, missing or not; and
// of each shelf: name and title.
std::set<std::string> summary(const ACatalog &catalog)
{
  std::set<std::string> lines;
  ACatalogFileObjectsSet::Cursor file(*catalog.fileObjectsSet());
  for (file.setToFirst(); file.isValid(); file.setToNext())
    lines.insert("file " + file.element()->fileNameType().str() + " " + file.element()->title().str() +
                 (file.element()->missingFromGroup() ? " missing" : ""));
  ACatalogGroupObjectsSet::Cursor shelf(*catalog.groupObjectsSet());
  for (shelf.setToFirst(); shelf.isValid(); shelf.setToNext())
    lines.insert("shelf " + shelf.element()->fileNameType().str() + " " + shelf.element()->title().str());
  return lines;
}

class MediumRepositoryTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    kvt::testtools::MediumOptions options;
    options.shelves = 3;
    options.books = 6;
    options.nameCase = kvt::testtools::NameCase::Upper;
    medium_ = kvt::testtools::makeMedium(base() / "cd", options);
    profile_.profile().cdromDirectory = AVaskDirectory((base() / "cd").string());
    package = &package_;
    for (const char *type : {"BOO", "BKS", "BKI"}) {
      package_.addType(type, "F", "4096");
      package_.itemSet.lastElement().setCopyPath(IString((base() / "out" / type).string()));
    }
    kvt::test::describeLocal(repository_, "Medium");
    repository_.setUsingCache(1);
    repository_.setSoftcopyDirectories(IString(books().string()));
    repository_.setShelvesDirectories(IString(shelves().string()));
    fs::create_directories(cache());
    repository_.setCatalog(new ACatalog(&repository_, nullptr));
    profile_.profile().setRepository(&repository_);
    profile_.profile().setUsingLibraryManagement(1);
  }
  void TearDown() override
  {
    if (frame_) {
      kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
      EXPECT_TRUE(worker_->join());
    }
    kvt::uitest::disableScripts();
    profile_.profile().setUsingLibraryManagement(0);
    profile_.profile().setRepository(nullptr);
    package = nullptr;
    delete repository_.catalog();
    repository_.setCatalog(nullptr);
  }

  fs::path base() const { return profile_.base(); }
  fs::path books() const { return base() / "repo" / "books"; }
  fs::path shelves() const { return base() / "repo" / "shelves"; }
  fs::path cache() const { return fs::path(repository_.cacheDirectory().text().str()); }

  // The medium's files through the copy process into the repository.
  void install()
  {
    kvt::test::ProcessListStandIn list;
    std::vector<std::unique_ptr<fileObject>> files;
    auto add = [&](const std::string &title, const std::string &name, const char *type, const std::string &path) {
      files.push_back(kvt::test::makeFile(title.c_str(), name.c_str(), 0.01, " ", type));
      files.back()->setFilePath(IString(path));
      list.container.addObject(files.back().get());
    };
    for (const auto &book : medium_.books) add(book.title, book.name + ".BOO", "BOO", "\\BOOKS\\" + book.name + ".BOO");
    for (const auto &shelf : medium_.shelves) {
      add(shelf.title, shelf.name + ".BKS", "BKS", "\\SHELVES\\" + shelf.name + ".BKS");
      add("Index", shelf.name + ".BKI", "BKI", "\\SHELVES\\" + shelf.name + ".BKI");
    }
    copyObject process(&list.container, &list);
    kvt::uitest::answerMessageBox(IMessageBox::yes, "These directories do not exist:");
    kvt::uitest::answerMessageBox(1, "Transfer complete");
    process.reset();
    ASSERT_EQ(process.start(), 0);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return list.eventCount(copyObject::copyCompleteEvent) == 1; }, kvt::test::eventDeadlineMs));
    ASSERT_TRUE(process.waitForEnd(kvt::test::eventDeadlineMs));
    list.container.removeAllObjects();
  }
  // The catalogue built from the repository's directories, written to its
  // file; the notebook reads it from there.
  void build()
  {
    std::unique_ptr<ACatalog> copied(repository_.catalog());
    repository_.setCatalog(nullptr);
    ACatalog built(&repository_, nullptr);
    kvt::catalog::CatalogFile builtFile(built);
    ASSERT_EQ(kvt::catalog::CreateJob(built).run(copied.get()), 0);
    ASSERT_EQ(builtFile.write(1), 0);
  }
  void open()
  {
    worker_ = std::make_unique<Worker>([this] { mainRepositoryMGMT(&repository_, nullptr); });
    frame_ = dynamic_cast<MyNoteBook *>(kvt::uitest::shownTopLevel(15000, MyNoteBook::defaultTitle()));
    ASSERT_NE(frame_, nullptr);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->analysesEnded() == 1; }));
  }
  void turnTo(int page) { kvt::test::turnToPage(*frame_, page); }
  void select(ICnrCtl *container, const std::vector<std::string> &names) { kvt::test::selectByName(container, names); }
  static std::set<std::string> shown(ICnrCtl *container)
  {
    std::set<std::string> names;
    for (ICnrObj *object : container->objects())
      names.insert(recordOf(object)->fileNameType().str());
    return names;
  }
  // Each shown record with its "Replaced By".
  static std::map<std::string, std::string> marks(ICnrCtl *container)
  {
    std::map<std::string, std::string> result;
    for (ICnrObj *object : container->objects()) {
      auto *record = recordOf(object);
      result[record->fileNameType().str()] = ReplacedByTable::name(record).str();
    }
    return result;
  }
  void analyse()
  {
    const unsigned long before = frame_->analysesEnded();
    kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::updateReplacedById);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->analysesEnded() > before; }));
  }

  kvt::test::RepositoryProfile profile_;
  kvt::testtools::Medium medium_;
  pkgObject package_{"P", "1", "", "", "", "", "", ""};
  ARepository repository_;
  std::unique_ptr<Worker> worker_;
  MyNoteBook *frame_ = nullptr;
};

}  // namespace

// The sample medium of tools/run.sh, installed whole: one book is replaced
// (its first level by its second), every other record is current, as the
// user's guide says.
TEST_F(MediumRepositoryTest, TheSampleMediumShowsOneReplacedBook)
{
  fs::remove_all(base() / "cd");
  medium_ = kvt::testtools::makeMedium(base() / "cd", kvt::testtools::sampleMediumOptions());
  install();
  build();
  open();
  turnTo(2);
  std::map<std::string, std::string> replaced;
  for (const auto &[name, by] : marks(frame_->filesContainer()))
    if (!by.empty()) replaced[name] = by;
  EXPECT_EQ(replaced, (std::map<std::string, std::string>{{"BOOK001A.BOO", "BOOK001B"}}));
  EXPECT_EQ(shown(frame_->filesContainer()).size(), static_cast<size_t>(medium_.fileCount()));
  for (const auto &[name, by] : marks(frame_->shelvesContainer())) EXPECT_EQ(by, "") << name;
  EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("maintenance_sample_files.png")));
}

TEST_F(MediumRepositoryTest, PagesMarksDeletesAndEditsOfAnInstalledMedium)
{
  install();
  for (const auto &book : medium_.books) ASSERT_TRUE(fs::exists(books() / (book.name + ".BOO"))) << book.name;
  // Shelf 1 lists BOOK0001 and BOOK0004, shelf 2 BOOK0002, BOOK0005 and
  // BOOK0001, shelf 3 BOOK0003 and BOOK0006. BOOK0004 goes missing.
  fs::remove(books() / "BOOK0004.BOO");
  build();
  open();

  // Pages.
  EXPECT_EQ(shown(frame_->shelvesContainer()), (std::set<std::string>{"SHELF0001.BKS", "SHELF0002.BKS", "SHELF0003.BKS"}));
  turnTo(3);
  turnTo(2);
  EXPECT_EQ(shown(frame_->filesContainer()),
            (std::set<std::string>{"BOOK0001.BOO", "BOOK0002.BOO", "BOOK0003.BOO", "BOOK0005.BOO", "BOOK0006.BOO",
                                   "SHELF0001.BKS", "SHELF0001.BKI", "SHELF0002.BKS", "SHELF0002.BKI",
                                   "SHELF0003.BKS", "SHELF0003.BKI"}));
  EXPECT_EQ(shown(frame_->missingContainer()), (std::set<std::string>{"BOOK0004.BOO"}));
  // Marks: one stub per type, so every lower level names the highest.
  EXPECT_EQ(marks(frame_->filesContainer()),
            (std::map<std::string, std::string>{
                {"BOOK0001.BOO", "BOOK0006"}, {"BOOK0002.BOO", "BOOK0006"}, {"BOOK0003.BOO", "BOOK0006"},
                {"BOOK0005.BOO", "BOOK0006"}, {"BOOK0006.BOO", ""}, {"SHELF0001.BKS", "SHELF0003"},
                {"SHELF0001.BKI", "SHELF0003"}, {"SHELF0002.BKS", "SHELF0003"}, {"SHELF0002.BKI", "SHELF0003"},
                {"SHELF0003.BKS", ""}, {"SHELF0003.BKI", ""}}));
  EXPECT_EQ(marks(frame_->shelvesContainer()),
            (std::map<std::string, std::string>{
                {"SHELF0001.BKS", "SHELF0003"}, {"SHELF0002.BKS", "SHELF0003"}, {"SHELF0003.BKS", ""}}));
  turnTo(2);
  EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("maintenance_medium_files.png")));

  // Shelf 3 goes with the books that only it lists: from disk, cache and
  // every page; marks that named its records are cleared, a new analysis
  // names the highest level left.
  turnTo(1);
  ASSERT_TRUE(fs::exists(cache() / "SHELF0003.BKS"));
  select(frame_->shelvesContainer(), {"SHELF0003.BKS"});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "deletes only the shelf file");
  // Four files go: the shelf, its index and the two books only it lists;
  // the shelf's record and its file's record are one file.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "4 objects were deleted.");
  {
    const unsigned long before = frame_->deletesEnded();
    kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::deleteId);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->deletesEnded() > before; }));
  }
  for (const char *gone : {"BOOK0003.BOO", "BOOK0006.BOO"}) EXPECT_FALSE(fs::exists(books() / gone)) << gone;
  EXPECT_FALSE(fs::exists(shelves() / "SHELF0003.BKS"));
  EXPECT_FALSE(fs::exists(cache() / "SHELF0003.BKS"));
  EXPECT_EQ(shown(frame_->shelvesContainer()), (std::set<std::string>{"SHELF0001.BKS", "SHELF0002.BKS"}));
  const std::set<std::string> files = shown(frame_->filesContainer());
  for (const char *gone : {"BOOK0003.BOO", "BOOK0006.BOO", "SHELF0003.BKS"}) EXPECT_EQ(files.count(gone), 0u) << gone;
  EXPECT_EQ(marks(frame_->filesContainer())["BOOK0001.BOO"], "");
  analyse();
  EXPECT_EQ(marks(frame_->filesContainer())["BOOK0001.BOO"], "BOOK0005");
  EXPECT_EQ(marks(frame_->shelvesContainer())["SHELF0001.BKS"], "SHELF0002");

  // A new title for shelf 1, copied back to the repository.
  select(frame_->shelvesContainer(), {"SHELF0001.BKS"});
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::editTitleId);
  IWindow *field = kvt::uitest::openEditField(*frame_->shelvesContainer());
  ASSERT_NE(field, nullptr);
  kvt::uitest::setFocus(*field);
  kvt::uitest::typeText(*field, "Renamed shelf");
  {
    const unsigned long before = frame_->sendsEnded();
    kvt::uitest::pressEnter(*field);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsEnded() > before; }));
  }
  EXPECT_NE(kvt::test::readFile(shelves() / "SHELF0001.BKS").find("BKSTITLE=Renamed shelf\r\n"), std::string::npos);

  // The missing book leaves shelf 1, which is copied back too.
  turnTo(3);
  select(frame_->missingContainer(), {"BOOK0004.BOO"});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "will be removed from its shelf");
  {
    const unsigned long before = frame_->sendsEnded();
    kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::excludeId);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsEnded() > before; }));
  }
  const std::string sent = kvt::test::readFile(shelves() / "SHELF0001.BKS");
  EXPECT_NE(sent.find("BKNAME=BOOK0004\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("BKFLAG=X\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("BKSTITLE=Renamed shelf\r\n"), std::string::npos) << sent;
  EXPECT_EQ(kvt::test::readFile(cache() / "SHELF0001.BKS"), sent);
  EXPECT_TRUE(shown(frame_->missingContainer()).empty());

  // Exit writes the catalogue; read back, it says what the notebook had.
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
  ASSERT_TRUE(worker_->join());
  frame_ = nullptr;
  const std::set<std::string> kept = summary(*repository_.catalog());
  EXPECT_EQ(kept.count("shelf SHELF0001.BKS Renamed shelf"), 1u);
  ACatalog again(&repository_, nullptr);
  kvt::catalog::CatalogFile againFile(again);
  ASSERT_EQ(againFile.read(), 0);
  EXPECT_EQ(summary(again), kept);
}

TEST_F(MediumRepositoryTest, AShelfDeletedFromAFilesViewLeavesTheRepositoryAndTheMarksMatchTheNotebook)
{
  install();
  build();
  open();
  // Shelf 3 lists BOOK0003 and BOOK0006, which no other shelf lists.
  select(frame_->shelvesContainer(), {"SHELF0003.BKS"});
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::viewContentsId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->filesViews().size() == 1; }));
  mChildWin *view = frame_->filesViews().front();
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return view->countsDone() > 0; }));
  EXPECT_EQ(shown(view->container()), (std::set<std::string>{"BOOK0003.BOO", "BOOK0006.BOO", "SHELF0003.BKI", "SHELF0003.BKS"}));

  // Indexes are installed among the books.
  ASSERT_TRUE(fs::exists(shelves() / "SHELF0003.BKS"));
  ASSERT_TRUE(fs::exists(books() / "SHELF0003.BKI"));
  select(view->container(), {"SHELF0003.BKS"});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "deletes only the shelf file");
  kvt::uitest::chooseMenuItem(*view, view->itemId(mChildWin::deleteOffset));
  // The delete, the view's analysis and the notebook's events have ended:
  // the emptied view closes on the last (and is not touched after).
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->filesViews().empty(); }));
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->childDeletesRunning() == 0; }));
  ASSERT_TRUE(drainOwner(*frame_));

  for (const char *gone : {"BOOK0003.BOO", "BOOK0006.BOO", "SHELF0003.BKI"})
    EXPECT_FALSE(fs::exists(books() / gone)) << gone;
  EXPECT_FALSE(fs::exists(shelves() / "SHELF0003.BKS"));
  EXPECT_FALSE(fs::exists(cache() / "SHELF0003.BKS"));
  EXPECT_EQ(shown(frame_->shelvesContainer()), (std::set<std::string>{"SHELF0001.BKS", "SHELF0002.BKS"}));
  turnTo(2);
  const auto afterView = marks(frame_->filesContainer());
  EXPECT_EQ(afterView.at("BOOK0001.BOO"), "BOOK0005");
  EXPECT_EQ(afterView.count("BOOK0006.BOO"), 0u);
  analyse();
  EXPECT_EQ(marks(frame_->filesContainer()), afterView);
  EXPECT_TRUE(frame_->menuBar()->isItemEnabled(MyNoteBook::deleteId));
}

// A Files View open while the notebook deletes the record that its rows'
// "Replaced By" named: the view shows the rows without that name at once,
// not only after its next analysis.
TEST_F(MediumRepositoryTest, AFilesViewNamesNoDeletedRecordAfterTheNotebooksDelete)
{
  install();
  build();
  open();
  // Shelf 1 lists BOOK0001 and BOOK0004, each replaced by BOOK0006, which
  // only shelf 3 lists.
  select(frame_->shelvesContainer(), {"SHELF0001.BKS"});
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::viewContentsId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->filesViews().size() == 1; }));
  mChildWin *view = frame_->filesViews().front();
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return view->countsDone() > 0; }));
  const IContainerColumn *replacedBy = view->container()->columns().at(2);
  // The view's rows as shown: "name replaced-by".
  const auto shownMarks = [&] {
    const std::vector<IString> names = kvt::uitest::shownTexts(*view->container(), view->container()->columns().at(1));
    const std::vector<IString> marks = kvt::uitest::shownTexts(*view->container(), replacedBy);
    std::set<std::string> rows;
    for (std::size_t i = 0; i < names.size() && i < marks.size(); ++i)
      rows.insert(names[i].str() + " " + marks[i].str());
    return rows;
  };
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return shownMarks().count("BOOK0001 BOOK0006") == 1; }));

  turnTo(1);
  select(frame_->shelvesContainer(), {"SHELF0003.BKS"});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "deletes only the shelf file");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "4 objects were deleted.");
  {
    const unsigned long before = frame_->deletesEnded();
    kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::deleteId);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->deletesEnded() > before; }));
  }
  ASSERT_FALSE(fs::exists(books() / "BOOK0006.BOO"));
  std::set<std::string> rows;
  EXPECT_TRUE(kvt::uitest::waitUntil([&] {
    rows = shownMarks();
    return rows.count("BOOK0001 ") == 1;
  }));
  for (const std::string &row : rows) EXPECT_EQ(row.find("BOOK0006"), std::string::npos) << row;
}
