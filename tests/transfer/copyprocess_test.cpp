// The copy process over media made by the sample-medium generator, copying
// into real directories: in the receiver (destinations per file type) and
// under library management into a PC repository whose catalogue takes the
// files in; single files checked directly on the test's thread for the
// rules on names, links and read-only targets.
#include <algorithm>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "descriptor/adescriptor.h"
#include "foundation/pkgobject.h"
#include "ftp/statuswindow.h"
#include "peers/peerprocess.h"
#include "platform/ui/imessagebox.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/mounttable.h"
#include "platform/os/oserror.h"
#include "platform/os/username.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "repository/localremoval.h"
#include "repository/pcdirectory.h"
#include "support/filecontents.h"
#include "support/plainuser.h"
#include "support/smbshare.h"
#include "support/spawnself.h"
#include "support/teamusers.h"
#include "tools/kvtmedium.h"
#include "transfer/adescriptorpointer.h"
#include "transfer/acopywindow.h"
#include "transfer/aprogresswindow.h"
#include "transfer/copyobject.h"
#include "transfer/mediumfiles.h"
#include "transfertestkit.h"
#include "support/deadline.h"

namespace fs = std::filesystem;
using namespace kvt::test;
using kvt::testtools::makeMedium;
using kvt::testtools::Medium;
using kvt::testtools::MediumOptions;
using kvt::testtools::NameCase;

namespace {

constexpr unsigned long frameId = 15000;

// The copy process whose display is answered at once, for files copied one
// at a time on the test's thread.
class DirectCopy : public copyObject {
public:
  using copyObject::copyObject;
  int signalData() override { return 0; }
  // Keeps the lines in memory, so a test can compare their exact text and order without a log
  // file. The object a line belongs to is not recorded.
  bool writeLogLine(baseObject *, const IString &text) override
  {
    logged.push_back(text);
    return true;
  }
  std::vector<IString> logged;
};

std::string lower(std::string text)
{
  // The cast to unsigned char is needed because tolower is undefined for the negative values a
  // plain char can hold.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A copy that, once its first file is done, runs atFirst and waits to be
// stopped.
struct StoppingCopy : copyObject {
  using copyObject::copyObject;
  // The real copy comes first, so the file is finished when atFirst looks around. firstDone is set
  // after atFirst returns, which keeps the cancel from overtaking its checks. The wait for "STOP"
  // then holds the process inside this call, so the next file cannot be handed over before the
  // cancel is known. Later files pass straight through because first is set.
  int transferObject(fileObject *file) override
  {
    const int rc = copyObject::transferObject(file);
    if (!first) {
      first = file;
      if (atFirst) atFirst();
      firstDone = true;
      stopHeard = kvt::uitest::waitUntil([&] { return stopGo() == "STOP"; }, kvt::test::eventDeadlineMs);
    }
    return rc;
  }
  std::function<void()> atFirst;
  fileObject *first = nullptr;
  // Stays false when the wait for "STOP" runs out of time, so a test can tell a cancel that was
  // heard from a process that simply went on.
  bool stopHeard = false;
  // Atomic because the copying side sets it while the test polls it. The plain members beside it
  // are read after waitForEnd.
  std::atomic<bool> firstDone{false};
};

class CopyProcessTest : public TransferTest {
protected:
  CopyProcessTest()
  {
    package = &package_;
    // The place where useMedium writes the medium; the directory need not exist yet.
    profile_->cdromDirectory = AVaskDirectory(dir_ / "cd");
  }
  ~CopyProcessTest() override
  {
    package = nullptr;
    // Tests hand the profile repositories that they own themselves, so its pointer is cleared here
    // and library management switched off for whatever uses the profile next.
    profile_->setRepository(nullptr);
    profile_->setUsingLibraryManagement(0);
  }

  // The medium's files as objects of the Process List, with the package's
  // types pointing to out/<type>.
  void useMedium(NameCase nameCase)
  {
    // Two shelves and four books give eight objects: four BOO, two BKS and two BKI. The books are
    // added first and in order, so files_[i] belongs to medium_.books[i] in a fixture that had no
    // files before; many checks rely on this.
    MediumOptions options;
    options.shelves = 2;
    options.books = 4;
    options.nameCase = nameCase;
    medium_ = makeMedium(dir_ / "cd", options);
    for (const char *type : {"BOO", "BKS", "BKI"}) {
      package_.addType(type, "F", "4096");
      // outBase_ is read here, so a test that copies to another place has to set it before it
      // calls useMedium. When it is empty, type BOO goes to out/BOO in the test's directory.
      package_.itemSet.lastElement().setCopyPath(IString(((outBase_.empty() ? base() : outBase_) / "out" / type).string()));
    }
    // The path is given with BOOKS in upper case and backslashes, whatever nameCase made on disk.
    // Finding the real file is left to the copy process.
    for (const auto &book : medium_.books)
      addFile(book.title.c_str(), (book.name + ".BOO").c_str(), "BOO", "\\BOOKS\\" + book.name + ".BOO");
    for (const auto &shelf : medium_.shelves) {
      addFile(shelf.title.c_str(), (shelf.name + ".BKS").c_str(), "BKS", "\\SHELVES\\" + shelf.name + ".BKS");
      addFile("Index", (shelf.name + ".BKI").c_str(), "BKI", "\\SHELVES\\" + shelf.name + ".BKI");
    }
  }
  fileObject *addFile(const char *title, const char *name, const char *type, const std::string &path)
  {
    // files_ owns the object and the container is given the bare pointer. Growing the vector moves
    // the unique_ptr but not the object, so pointers handed out earlier stay valid.
    files_.push_back(makeFile(title, name, 0.01, " ", type));
    files_.back()->setFilePath(IString(path));
    list_->container.addObject(files_.back().get());
    return files_.back().get();
  }
  // The medium's file, whatever the case of its name; empty when missing.
  fs::path mediumFile(const std::string &relative) const
  {
    // Both sides are compared relative to the medium's root and in lower case, so
    // "BOOKS/BOOK0001.BOO" also finds books/book0001.boo. The path returned has the spelling on
    // disk.
    for (const auto &entry : fs::recursive_directory_iterator(dir_ / "cd"))
      if (lower(fs::relative(entry.path(), dir_ / "cd").string()) == lower(relative)) return entry.path();
    return {};
  }
  std::string mediumBytes(const std::string &relative) const
  {
    const fs::path file = mediumFile(relative);
    // A text of its own for a missing source, so that it cannot compare equal to an empty copy.
    return file.empty() ? "<missing>" : readFile(file);
  }
  // Runs a copy as the Process List does and waits for its end.
  int runCopy(copyObject &process)
  {
    // reset() comes before each start(). The result of start() tells about the start alone: a copy
    // that later fails or is cancelled still gives 0 here, so callers check boxes and files.
    process.reset();
    const int rc = process.start();
    // Exactly one completion event is expected, so each run needs a fresh ProcessListStandIn; with
    // a used one the count would go to 2. waitForEnd follows because the event can come before the
    // process has ended, and callers destroy the process soon after.
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return list_->eventCount(copyObject::copyCompleteEvent) == 1; }, kvt::test::eventDeadlineMs));
    EXPECT_TRUE(process.waitForEnd(kvt::test::eventDeadlineMs));
    return rc;
  }

  fs::path base() const { return fs::path(dir_.path()); }

  // Starts process, cancels it from its progress window once its first
  // file is done, and waits for its end.
  void cancelAfterFirstFile(StoppingCopy &process)
  {
    // The steps have to keep this order: the first file done, the progress window there, then the
    // click on its Cancel. A failed ASSERT leaves this helper but not the test that called it,
    // which is why callers check process.first and the files again.
    process.reset();
    ASSERT_EQ(process.start(), 0);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return process.firstDone.load(); }, kvt::test::eventDeadlineMs));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return process.progressWindow() != nullptr; }, kvt::test::eventDeadlineMs));
    kvt::uitest::click(
        *kvt::uitest::control(*process.progressWindow(), copyObject::windowId + AProgressWindow::cancelOffset));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return list_->eventCount(copyObject::copyCompleteEvent) == 1; },
                                       kvt::test::eventDeadlineMs));
    ASSERT_TRUE(process.waitForEnd(kvt::test::eventDeadlineMs));
  }

  // A PC repository with a catalogue and a cache, chosen for library
  // management; the caller owns it.
  std::unique_ptr<ARepository> managedRepository(const IString &title, const IString &books, const IString &shelves)
  {
    auto repository = std::make_unique<ARepository>();
    repository->setTitle(title);
    repository->setHostType(ARepository::PC);
    repository->setAccessMethod(ARepository::LOCAL);
    repository->setUsingCache(1);
    repository->setSoftcopyDirectories(books);
    repository->setShelvesDirectories(shelves);
    repository->setCatalog(new ACatalog(repository.get(), nullptr));
    // The cache directory is made here, but those for books and shelves are not. A test that wants
    // no question about missing directories creates them itself before the start.
    fs::create_directories(repository->cacheDirectory().text().str());
    // The profile gets a bare pointer, so the caller has to keep the returned repository alive for
    // as long as the copy runs.
    profile_->setRepository(repository.get());
    profile_->setUsingLibraryManagement(1);
    return repository;
  }

  pkgObject package_{"P", "1", "", "", "", "", "", ""};
  std::unique_ptr<ProcessListStandIn> list_ = std::make_unique<ProcessListStandIn>();
  Medium medium_;
  std::vector<std::unique_ptr<fileObject>> files_;
  fs::path outBase_;  // where out/<type> is, when not in the test's directory
};

}  // namespace

TEST_F(CopyProcessTest, CopiesAMediumIntoTheDirectoriesOfEachType)
{
  for (NameCase nameCase : {NameCase::Upper, NameCase::Lower}) {
    SCOPED_TRACE(nameCase == NameCase::Upper ? "upper-case medium" : "lower-case medium");
    // The second round starts from nothing. Files left from the upper-case round would stand
    // beside the lower-case ones, and mediumFile, which ignores case, could pick either.
    fs::remove_all(dir_ / "cd");
    fs::remove_all(dir_ / "out");
    fs::remove_all(dir_ / "work");
    fs::create_directories(dir_ / "work");
    list_ = std::make_unique<ProcessListStandIn>();
    files_.clear();
    // useMedium adds BOO, BKS and BKI again, so the types of the last round must go first.
    package_.itemSet.removeAll();
    kvt::uitest::resetScripts();
    useMedium(nameCase);

    copyObject process(&list_->container, list_.get());
    process.setLogDirectory(dir_ / "work");
    kvt::uitest::onModal(frameId, [](IFrameWindow &frame) {
      kvt::uitest::click(*kvt::uitest::control(frame, frameId + ACopyWindow::copyOffset));
    });
    kvt::uitest::answerMessageBox(7, "This function has completed.");
    // What the copy installed is on disk before the completion shows: one
    // syncfs, all targets being on one file system.
    const std::uint64_t syncsBefore = kvt::os::prim::fileSystemSyncCount();
    // Filled by the callback at the moment the completion box shows. It keeps 0 if that box does
    // not come, and the comparison with syncsBefore + 1 then fails.
    std::atomic<std::uint64_t> syncsAtCompletion{0};
    kvt::uitest::grabPopUps([&](const IString &text) {
      if (text.str().find("This function has completed.") != std::string::npos)
        syncsAtCompletion = kvt::os::prim::fileSystemSyncCount();
      return std::string();
    });
    EXPECT_EQ(runCopy(process), 0);
    // The callback refers to a variable of this round, so it is taken off before that variable
    // goes out of scope.
    kvt::uitest::grabPopUps({});
    EXPECT_EQ(syncsAtCompletion.load(), syncsBefore + 1);

    // Two events for the whole run and in this order, although eight files were copied: single
    // files raise none.
    EXPECT_EQ(list_->events(), (std::vector<unsigned long>{1036, 1037}));
    for (const auto &book : medium_.books)
      EXPECT_EQ(readFile(base() / "out/BOO" / (book.name + ".BOO")), mediumBytes("BOOKS/" + book.name + ".BOO"));
    for (const auto &shelf : medium_.shelves) {
      EXPECT_EQ(readFile(base() / "out/BKI" / (shelf.name + ".BKI")), mediumBytes("SHELVES/" + shelf.name + ".BKI"));
      EXPECT_EQ(readFile(base() / "out/BKS" / (shelf.name + ".BKS")), mediumBytes("SHELVES/" + shelf.name + ".BKS"));
    }
    const std::string log = readFile(dir_ / "work/KVTVASKW.LOG");
    // The work directory was new, so the log must begin at position 0 with an empty line, 80
    // equals signs and the heading. rfind with position 0 tests just the start of the text.
    EXPECT_EQ(log.rfind("\r\n" + std::string(80, '=') + "\r\nFiles copied on ", 0), 0u) << log;
    const std::string firstBook = (base() / "out/BOO" / (medium_.books[0].name + ".BOO")).string();
    // A log line is the full target path, one blank and the title, ended by CR LF.
    EXPECT_NE(log.find(firstBook + " " + medium_.books[0].title + "\r\n"), std::string::npos) << log;
    // No temporary file is left anywhere.
    for (const auto &entry : fs::recursive_directory_iterator(dir_ / "out"))
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

namespace {

// A file of this process open in dir (a copy made ahead has no name yet),
// or a hidden name there (where copies are made under temporary names).
bool copyAheadIn(const fs::path &dir)
{
  std::error_code ec;
  // With ec instead of exceptions, a directory that is missing just gives no entries, and a
  // descriptor closed while the list is read is passed over.
  for (const auto &entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const fs::path target = fs::read_symlink(entry.path(), ec);
    // The slash after dir keeps a neighbour apart: for out/BOO, an open file in out/BOOK does not
    // count.
    if (!ec && target.string().rfind(dir.string() + "/", 0) == 0) return true;
  }
  for (const auto &entry : fs::directory_iterator(dir, ec))
    if (entry.path().filename().string().front() == '.') return true;
  return false;
}

}  // namespace

// Stopped after its first file, the process lands no other file: the
// copies it has made ahead for the next files leave nothing.
TEST_F(CopyProcessTest, ACancelLeavesNothingOfTheCopiesMadeAhead)
{
  useMedium(NameCase::Upper);
  StoppingCopy process(&list_->container, list_.get());
  bool madeAhead = false;
  process.atFirst = [&] {
    // The process is held here until a copy made ahead is really seen. Without this wait the
    // cancel could come before any such copy exists, and the later check that nothing is left
    // would prove nothing.
    madeAhead = kvt::uitest::waitUntil([&] { return copyAheadIn(base() / "out/BOO"); }, kvt::test::eventDeadlineMs);
  };
  process.setLogDirectory(dir_ / "work");
  kvt::uitest::onModal(frameId, [](IFrameWindow &frame) {
    kvt::uitest::click(*kvt::uitest::control(frame, frameId + ACopyWindow::copyOffset));
  });
  cancelAfterFirstFile(process);

  EXPECT_TRUE(madeAhead);
  EXPECT_TRUE(process.stopHeard);
  ASSERT_EQ(process.first, files_[0].get());
  // The same test that had to be true during the copy must be false now: no open descriptor in the
  // directory and no hidden name.
  EXPECT_FALSE(copyAheadIn(base() / "out/BOO"));
  std::vector<std::string> landed;
  for (const auto &entry : fs::directory_iterator(base() / "out/BOO")) landed.push_back(entry.path().filename().string());
  // The whole listing is compared, not just the first book looked for, so a second book or any
  // other leftover fails the test.
  EXPECT_EQ(landed, std::vector<std::string>{medium_.books[0].name + ".BOO"});
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
  const std::string log = readFile(dir_ / "work/KVTVASKW.LOG");
  EXPECT_NE(log.find(medium_.books[0].title), std::string::npos) << log;
  EXPECT_EQ(log.find(medium_.books[1].title), std::string::npos) << log;
}

// A shelf is copied from its rewrite in the process's own directory; the
// Status Window names the shelf on the medium.
TEST_F(CopyProcessTest, TheStatusWindowNamesACopiedShelfWhereItComesFrom)
{
  // One type and one shelf object, so the first file the process handles is the shelf that the
  // test is about.
  MediumOptions options;
  options.shelves = 1;
  options.books = 1;
  medium_ = makeMedium(dir_ / "cd", options);
  package_.addType("BKS", "F", "4096");
  package_.itemSet.lastElement().setCopyPath(IString((base() / "out/BKS").string()));
  const auto &shelf = medium_.shelves.at(0);
  addFile(shelf.title.c_str(), (shelf.name + ".BKS").c_str(), "BKS", "\\SHELVES\\" + shelf.name + ".BKS");
  // The Status Window's lines, as its trace file keeps them.
  profile_->bootDirectory = AVaskDirectory(dir_ / "trace");
  // Called after bootDirectory is set to the trace directory, since kvttrace.txt is expected
  // there.
  profile_->createTraceWindow();
  StoppingCopy process(&list_->container, list_.get());
  IString shown;
  process.atFirst = [&] {
    // If the window does not come in time, shown stays empty and the comparison after the copy
    // fails, so the lambda needs no check of its own.
    if (!kvt::uitest::waitUntil([&] { return process.progressWindow() != nullptr; })) return;
    IWindow *source =
        kvt::uitest::control(*process.progressWindow(), copyObject::windowId + AProgressWindow::sourceTextOffset);
    if (source) kvt::uitest::waitUntil([&] { return !(shown = kvt::uitest::shownText(*source)).isEmpty(); });
  };
  process.setLogDirectory(dir_ / "work");
  kvt::uitest::onModal(frameId, [](IFrameWindow &frame) {
    kvt::uitest::click(*kvt::uitest::control(frame, frameId + ACopyWindow::copyOffset));
  });
  cancelAfterFirstFile(process);
  ASSERT_EQ(process.first, files_[0].get());
  // mediumFile gives the path as spelt on disk, so the window has to show the real name on the
  // medium and not the path stored in the object.
  EXPECT_EQ(shown.str(), mediumFile("SHELVES/" + shelf.name + ".BKS").string());
  EXPECT_EQ(readFile(base() / "out/BKS" / (shelf.name + ".BKS")).empty(), false);
  // The trace file has each line as soon as the window took it.
  std::string trace;
  EXPECT_TRUE(kvt::uitest::waitUntil([&] {
    trace = readFile(dir_ / "trace/kvttrace.txt");
    return trace.find("Copy ") != std::string::npos;
  }));
  EXPECT_NE(trace.find("Copy " + mediumFile("SHELVES/" + shelf.name + ".BKS").string() + " to "), std::string::npos)
      << trace;
  // Nothing of the rewrite in the process's directory under the temporary place.
  EXPECT_EQ(trace.find(std::string(dir_ / "temp")), std::string::npos) << trace;
}

// Under library management, in directories the install claimed empty, a
// cancel after the first book lands that book, and the catalogue names it
// and no book that was only copied ahead; nothing is left beside.
TEST_F(CopyProcessTest, UnderLibraryManagementACancelRecordsOnlyTheLandedFiles)
{
  useMedium(NameCase::Upper);
  const std::unique_ptr<ARepository> owner = managedRepository(
      "Repo", IString((base() / "repo/books").string()), IString((base() / "repo/shelves").string()));
  // Made ahead, empty, so the process has no reason to ask whether to create them. No copy window
  // is scripted either: under library management the repository's directories are the targets.
  fs::create_directories(base() / "repo/books");
  fs::create_directories(base() / "repo/shelves");
  StoppingCopy process(&list_->container, list_.get());
  process.setLogDirectory(dir_ / "work");
  cancelAfterFirstFile(process);

  EXPECT_TRUE(process.stopHeard);
  ASSERT_EQ(process.first, files_[0].get());
  const std::string landed = medium_.books[0].name + ".BOO";
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(base() / "repo/books")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{landed});
  EXPECT_EQ(readFile(base() / "repo/books" / landed), mediumBytes("BOOKS/" + landed));
  // Looks beside books and shelves as well, because something hidden could be left next to the
  // target directories and not just inside them.
  for (const auto &entry : fs::directory_iterator(base() / "repo"))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  ACatalog *catalog = owner->catalog();
  for (const auto &book : medium_.books) {
    const IString key = IString::upperCase(book.name + ".BOO");
    // One comparison for both cases: the landed book must have a record and the other three must
    // not. The catalogue's key is the file name in upper case.
    EXPECT_EQ(catalog->fileObjectsSet()->containsElementWithKey(key), book.name + ".BOO" == landed) << book.name;
  }
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
}

// A book missing from the medium, whose route a copying thread works out
// ahead, stops the copy with its reason when its turn comes: the books
// before it are landed and logged, none after it, and nothing is left of
// the copies made ahead.
TEST_F(CopyProcessTest, AFileMissingFromTheMediumStopsTheCopyInItsTurn)
{
  useMedium(NameCase::Upper);
  const fs::path missing = base() / "cd/BOOKS" / (medium_.books[2].name + ".BOO");
  // Removed after useMedium, so the third object still names a file that is gone. Two books come
  // before it in the list and one after it.
  ASSERT_TRUE(fs::remove(missing));
  copyObject process(&list_->container, list_.get());
  process.setLogDirectory(dir_ / "work");
  kvt::uitest::onModal(frameId, [](IFrameWindow &frame) {
    kvt::uitest::click(*kvt::uitest::control(frame, frameId + ACopyWindow::copyOffset));
  });
  kvt::uitest::answerMessageBox(1, "Copy failed.");
  // The failure comes while the process runs, so start() has already given 0. The reason is found
  // in the message box.
  EXPECT_EQ(runCopy(process), 0);

  const auto boxes = kvt::uitest::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.str().find("Source: " + missing.string() + "\n"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.str().find("Source file not found."), std::string::npos) << boxes[0].text;
  std::vector<std::string> landed;
  for (const auto &entry : fs::directory_iterator(base() / "out/BOO")) landed.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so both lists are sorted before they are compared.
  std::sort(landed.begin(), landed.end());
  std::vector<std::string> expected{medium_.books[0].name + ".BOO", medium_.books[1].name + ".BOO"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(landed, expected);
  EXPECT_FALSE(copyAheadIn(base() / "out/BOO"));
  const std::string log = readFile(dir_ / "work/KVTVASKW.LOG");
  EXPECT_NE(log.find(medium_.books[1].title), std::string::npos) << log;
  // The fourth book could have been copied ahead while the third was awaited. Its title must still
  // be missing, because a line is written when a file's turn comes.
  EXPECT_EQ(log.find(medium_.books[3].title), std::string::npos) << log;
}

TEST_F(CopyProcessTest, NoTransferBeginsWhenTheChoiceIsCancelled)
{
  useMedium(NameCase::Upper);
  {
    SCOPED_TRACE("copy destination window cancelled");
    copyObject process(&list_->container, list_.get());
    kvt::uitest::onModal(frameId, [](IFrameWindow &frame) {
      kvt::uitest::click(*kvt::uitest::control(frame, frameId + ACopyWindow::cancelOffset));
    });
    // A cancelled choice still sends both events, which is what lets the Process List finish its
    // own side; runCopy would time out without the second.
    EXPECT_EQ(runCopy(process), 0);
    EXPECT_EQ(list_->events(), (std::vector<unsigned long>{1036, 1037}));
    EXPECT_FALSE(fs::exists(base() / "out"));
  }
  {
    SCOPED_TRACE("missing repository directory, not created");
    list_ = std::make_unique<ProcessListStandIn>();
    for (auto &file : files_) list_->container.addObject(file.get());
    ARepository repository;
    repository.setHostType(ARepository::PC);
    repository.setAccessMethod(ARepository::LOCAL);
    repository.setSoftcopyDirectories(IString((base() / "repo/books").string()));
    repository.setShelvesDirectories(IString((base() / "repo/shelves").string()));
    profile_->setRepository(&repository);
    profile_->setUsingLibraryManagement(1);
    copyObject process(&list_->container, list_.get());
    // Scripts No for a box whose text holds these words.
    kvt::uitest::answerMessageBox(IMessageBox::no, "do not exist");
    EXPECT_EQ(runCopy(process), 0);
    EXPECT_EQ(list_->events(), (std::vector<unsigned long>{1036, 1037}));
    // One question for both, as a question.
    const auto boxes = kvt::uitest::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.back().icon, 4);
    EXPECT_EQ(boxes.back().buttons, (std::vector<int>{IMessageBox::yes, IMessageBox::no}));
    EXPECT_EQ(boxes.back().text, "These directories do not exist:\n\n" + IString((base() / "repo/shelves").string()) +
                                     "\n" + IString((base() / "repo/books").string()) +
                                     "\n\nDo you want to create them?");
    EXPECT_FALSE(fs::exists(base() / "repo"));
    // repository is local to this block, so the profile has to let go of it before the block ends.
    profile_->setRepository(nullptr);
  }
  {
    // A directory whose test fails (here ELOOP) may be there: the user is
    // told why it cannot be checked, never asked to create it.
    SCOPED_TRACE("repository directory that cannot be checked");
    list_ = std::make_unique<ProcessListStandIn>();
    for (auto &file : files_) list_->container.addObject(file.get());
    fs::create_directories(base() / "loop");
    // A link that points to itself: resolving it fails with ELOOP, which is neither "exists" nor
    // "does not exist".
    fs::create_symlink(base() / "loop/books", base() / "loop/books");
    ARepository repository;
    repository.setHostType(ARepository::PC);
    repository.setAccessMethod(ARepository::LOCAL);
    repository.setSoftcopyDirectories(IString((base() / "loop/books").string()));
    // Books and shelves share the one path, so the message has a single directory to name.
    repository.setShelvesDirectories(IString((base() / "loop/books").string()));
    profile_->setRepository(&repository);
    profile_->setUsingLibraryManagement(1);
    copyObject process(&list_->container, list_.get());
    kvt::uitest::answerMessageBox(1, "cannot be checked");
    runCopy(process);
    EXPECT_EQ(list_->events(), (std::vector<unsigned long>{1036, 1037}));
    const auto boxes = kvt::uitest::messageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "The directory\n\n" + IString((base() / "loop/books").string()) +
                                     "\n\ncannot be checked (" + IString(std::strerror(ELOOP)) + ").");
    // The link is still a link, so the process neither replaced it nor made a directory in its
    // place.
    EXPECT_TRUE(fs::is_symlink(base() / "loop/books"));
    profile_->setRepository(nullptr);
  }
}

TEST_F(CopyProcessTest, SingleFilesKeepToTheirDirectories)
{
  useMedium(NameCase::Upper);
  fs::create_directories(base() / "out/BOO");
  fs::create_directories(base() / "elsewhere");
  kvt::test::writeFile(base() / "elsewhere/secret", "outside");
  // A name inside the medium whose contents lie outside it, used by the LINK.BOO row.
  fs::create_symlink(base() / "elsewhere/secret", base() / "cd/BOOKS/LINK.BOO");
  // The target name of the first book is a link to a file that does not exist. Writing through it
  // would create elsewhere/target, so the absence of that file at the end shows that the link was
  // not followed.
  fs::create_symlink(base() / "elsewhere/target", base() / "out/BOO/" / (medium_.books[0].name + ".BOO"));
  DirectCopy process(&list_->container, list_.get());
  process.reset();
  process.mediumFiles().setRoot(base() / "cd");

  struct {
    const char *name;
    const char *fileName;
    const char *type;
    std::string path;
    int result;
    const char *message;  // the start of the one message shown; null: none
  } cases[] = {
      {"a target link is replaced, not followed", "", "BOO", "", 0, nullptr},
      {"\"..\" in the medium path", "X.BOO", "BOO", "\\BOOKS\\..\\..\\elsewhere\\secret", 3, "Copy failed."},
      {"an absolute medium path", "X.BOO", "BOO", "/etc/passwd", 3, "Copy failed."},
      {"a medium link leading outside", "LINK.BOO", "BOO", "\\BOOKS\\LINK.BOO", 3, "Copy failed."},
      {"a file name with a separator", "../X.BOO", "BOO", "\\BOOKS\\X.BOO", 3, "Copy failed."},
      {"a type with no destination", "X.XYZ", "XYZ", "\\BOOKS\\X.XYZ", 1, "Internal error - Unknown file type"},
      {"a missing source whose name holds %", "P%sQ%d.BOO", "BOO", "\\BOOKS\\P%sQ%d.BOO", 3, "Copy failed."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kvt::uitest::resetScripts();
    kvt::uitest::answerMessageBox(1);
    // An empty file name stands for the first book of the medium, the row that must succeed. The
    // other rows add an object of their own.
    fileObject *file = c.fileName[0] ? addFile("T", c.fileName, c.type, c.path) : files_[0].get();
    // 0 is a file that was copied, 3 one that failed with the "Copy failed." box, and 1 a type
    // without a destination, which has its own message.
    EXPECT_EQ(process.transferObject(file), c.result);
    const auto boxes = kvt::uitest::messageBoxes();
    if (c.message) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text.str().rfind(c.message, 0), 0u) << boxes[0].text;
      if (std::string(c.fileName).find('%') != std::string::npos) {
        // The name has to appear as it stands. If it were used as a format text, %s and %d would
        // be replaced or would read arguments that are not there.
        EXPECT_NE(boxes[0].text.str().find("cd/BOOKS/P%sQ%d.BOO\nTarget: "), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.str().find("Source file not found."), std::string::npos) << boxes[0].text;
      }
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
  const fs::path first = base() / "out/BOO" / (medium_.books[0].name + ".BOO");
  // The name is now a plain file with the book's bytes, where a link was before.
  EXPECT_FALSE(fs::is_symlink(first));
  EXPECT_EQ(readFile(first), mediumBytes("BOOKS/" + medium_.books[0].name + ".BOO"));
  EXPECT_FALSE(fs::exists(base() / "elsewhere/target"));
  EXPECT_EQ(readFile(base() / "elsewhere/secret"), "outside");
  EXPECT_FALSE(fs::exists(base() / "X.BOO"));
}

TEST_F(CopyProcessTest, AReadOnlyTargetIsKeptAndAnUnwritableDirectoryStops)
{
  useMedium(NameCase::Upper);
  kvt::test::openForPlainUser(dir_.path());
  const fs::path out = base() / "out/BOO";
  fs::create_directories(out);
  kvt::test::giveToPlainUser(base() / "out");
  kvt::test::giveToPlainUser(out);
  const fs::path first = out / (medium_.books[0].name + ".BOO");
  kvt::test::writeFile(first, "read-only copy");
  ::chmod(first.c_str(), 0444);
  // The file belongs to the very user who copies, and its directory is writable too. It is the
  // missing write permission on the file that makes it count as read-only, not a foreign owner.
  kvt::test::giveToPlainUser(first);
  DirectCopy process(&list_->container, list_.get());
  process.reset();

  // Permission bits do not stop root, so the copies run as a plain user. Where the switch is not
  // possible the test is skipped.
  kvt::test::AsPlainUser plain(dir_.path());
  if (!plain.active()) GTEST_SKIP() << plain.whyNot();
  // Result 0 although the file is not replaced: a kept read-only copy does not stop the transfer,
  // and the next book is copied as usual.
  EXPECT_EQ(process.transferObject(files_[0].get()), 0);
  EXPECT_EQ(process.transferObject(files_[1].get()), 0);
  ::chmod(out.c_str(), 0555);
  kvt::uitest::answerMessageBox(1);
  // The directory has just lost its write permission (0555), so no new file can be made in it.
  // Unlike the read-only file, this ends the process with 3.
  const int stopped = process.transferObject(files_[2].get());
  plain.end();
  ::chmod(out.c_str(), 0755);

  EXPECT_EQ(stopped, 3);
  EXPECT_EQ(readFile(first), "read-only copy");
  // The read-only copy counts as present; the log names it with its owner.
  const IString owner(kvt::os::userName(kvt::test::plainUser().uid));
  // Two lines for three files: the kept copy with its owner, then the second book. The third
  // failed and has no line.
  EXPECT_EQ(process.logged,
            (std::vector<IString>{"*** Read-only copy already exists, not replaced (owner " + owner + "): " +
                                      IString(first.string()),
                                  IString((out / (medium_.books[1].name + ".BOO")).string())}));
  EXPECT_EQ(readFile(out / (medium_.books[1].name + ".BOO")), mediumBytes("BOOKS/" + medium_.books[1].name + ".BOO"));
  EXPECT_FALSE(fs::exists(out / (medium_.books[2].name + ".BOO")));
  const auto boxes = kvt::uitest::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Copy failed.\n\nSource: " + IString((base() / "cd/BOOKS" / (medium_.books[2].name + ".BOO")).string()) +
                               "\nTarget: " + IString((out / (medium_.books[2].name + ".BOO")).string()) +
                               "\n\nAccess denied.\n\nProcess is stopped.");
}

TEST_F(CopyProcessTest, ASourceThatChangesSizeFails)
{
  // A file of /proc reports no size and then delivers its text.
  profile_->cdromDirectory = AVaskDirectory("/proc/self");
  // The medium is /proc/self, so this one type and the file "status" stand in for a medium's
  // books.
  package_.addType("TXT", "F", "1");
  package_.itemSet.lastElement().setCopyPath(IString((base() / "out").string()));
  fs::create_directories(base() / "out");
  fileObject *file = addFile("Status", "status", "TXT", "\\status");
  DirectCopy process(&list_->container, list_.get());
  process.reset();
  kvt::uitest::answerMessageBox(1);
  // The size read before the copy is 0, but bytes arrive. The two do not agree, so the copy is
  // refused instead of being kept.
  EXPECT_EQ(process.transferObject(file), 3);
  const auto boxes = kvt::uitest::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.str().find("The source changed while it was copied."), std::string::npos) << boxes[0].text;
  // Not even a partial or temporary file may stay in the target directory.
  EXPECT_TRUE(fs::is_empty(base() / "out"));
}

TEST_F(CopyProcessTest, UnderLibraryManagementTheRepositorysCatalogueTakesTheFilesIn)
{
  useMedium(NameCase::Mixed);
  const std::unique_ptr<ARepository> owner = managedRepository(
      "Repo", IString((base() / "repo/books").string()), IString((base() / "repo/shelves").string()));
  ARepository *repository = owner.get();

  copyObject process(&list_->container, list_.get());
  // Both directories are missing: one question, answered Yes, makes them.
  kvt::uitest::answerMessageBox(IMessageBox::yes, "These directories do not exist:");
  kvt::uitest::answerMessageBox(1, "Transfer complete");
  EXPECT_EQ(runCopy(process), 0);
  EXPECT_EQ(list_->events(), (std::vector<unsigned long>{1036, 1037}));

  for (const auto &shelf : medium_.shelves) {
    const std::string name = shelf.name + ".BKS";
    // The installed shelf must equal the medium's byte for byte. The cache gets a file of the same
    // name, checked on the next line for existence.
    EXPECT_EQ(readFile(base() / "repo/shelves" / name), mediumBytes("SHELVES/" + name));
    EXPECT_TRUE(fs::exists(fs::path(repository->cacheDirectory().text().str()) / name));
  }
  for (const auto &book : medium_.books) EXPECT_TRUE(fs::exists(base() / "repo/books" / (book.name + ".BOO")));
  // The status is set on each of the eight objects, the indexes included, though their files are
  // not compared here.
  for (const auto &file : files_) EXPECT_EQ(file->chgStat(), "Installed") << file->fileName();

  ACatalog *catalog = repository->catalog();
  EXPECT_EQ(catalog->currentKey(), ACatalog::nameTypeKey);
  const IString bookKey = IString::upperCase(medium_.books[0].name + ".BOO");
  ASSERT_TRUE(catalog->fileObjectsSet()->containsElementWithKey(bookKey));
  const ACatalogFileObject *book = catalog->fileObjectsSet()->elementWithKey(bookKey);
  // The record holds the full path of the file, made of the repository's books directory and the
  // book's name.
  EXPECT_EQ(book->nameInRepository(), IString((base() / "repo/books" / (medium_.books[0].name + ".BOO")).string()));
  // The shelves are linked to their books.
  EXPECT_EQ(catalog->groupObjectsSet()->numberOfElements(), medium_.shelves.size());
  // At least 1 because the medium's shelves list the book. A book listed by two shelves may have
  // more, so the check is not for an exact number.
  EXPECT_GE(book->referenceCount(), 1);
  profile_->setUsingLibraryManagement(0);
  profile_->setRepository(nullptr);
}

// A team's repository on a share that each machine mounts where it likes:
// the records of an install name their files by the definition's lines, so
// that a machine that mounts the share elsewhere finds them.
TEST_F(CopyProcessTest, InstalledRecordsNameTheirFilesByTheDefinitionsLines)
{
  useMedium(NameCase::Mixed);
  // The source of the mount table is shared by the whole process, so the old one is kept here and
  // put back at the end for later tests.
  const fs::path previousTable = kvt::os::MountTable::source();
  // Writes a small mount table with //teamsrv/share at the given point and makes it current. With
  // the point mnt-a, \\teamsrv\share\books then means mnt-a/books in the test's directory. Nothing
  // is really mounted.
  const auto mountAt = [&](const fs::path &point) {
    const fs::path table = base() / ("mounts-" + point.filename().string());
    std::ofstream(table) << "/dev/sda1 / ext4 rw 0 0\n//teamsrv/share " << point.string() << " cifs rw 0 0\n";
    kvt::os::MountTable::setSource(table);
  };
  fs::create_directories(base() / "mnt-a/books");
  fs::create_directories(base() / "mnt-a/shelves");
  // mnt-b is a second name for mnt-a, so the share can "move" to another mount point while the
  // installed files stay where they are.
  fs::create_directory_symlink(base() / "mnt-a", base() / "mnt-b");
  mountAt(base() / "mnt-a");
  const std::unique_ptr<ARepository> owner =
      managedRepository("Team", "\\\\teamsrv\\share\\books", "\\\\teamsrv\\share\\shelves");
  ARepository *repository = owner.get();

  copyObject process(&list_->container, list_.get());
  kvt::uitest::answerMessageBox(1, "Transfer complete");
  EXPECT_EQ(runCopy(process), 0);
  const ACatalog *catalog = repository->catalog();
  ASSERT_EQ(catalog->fileObjectsSet()->numberOfElements(), files_.size());
  // From here on the same share is found at mnt-b, as on another member's machine. The records
  // were written while it was at mnt-a.
  mountAt(base() / "mnt-b");
  for (const ACatalogFileObject *record : *catalog->fileObjectsSet()) {
    const std::string name = record->nameInRepository().str();
    // The part before the last slash is the line from the repository's definition, unchanged, and
    // not the mount point of the machine that installed.
    EXPECT_TRUE(name.starts_with("\\\\teamsrv\\share\\shelves/") || name.starts_with("\\\\teamsrv\\share\\books/"))
        << name;
    const auto here =
        kvt::catalog::localPathOf(record->nameInRepository(), [](const IString &line) { return pcDirectoryPath(line); });
    ASSERT_TRUE(here) << name;
    // Resolving the name again leads to the new mount point. A record that had kept a local path
    // would still lead to mnt-a.
    EXPECT_EQ(here->string().rfind((base() / "mnt-b").string(), 0), 0u) << *here;
    EXPECT_TRUE(fs::exists(*here)) << *here;
  }
  kvt::os::MountTable::setSource(previousTable);
  profile_->setUsingLibraryManagement(0);
  profile_->setRepository(nullptr);
}

// A team's repository: another member's book (0644, the team's directory)
// is kept when a member installs a new edition, and the end message, the
// log and the book's status name it with its owner.
TEST_F(CopyProcessTest, AnotherMembersReadOnlyBookIsNamedWithItsOwner)
{
  if (!kvt::test::teamAvailable()) GTEST_SKIP() << kvt::test::kTeamSkipReason;
  // The work is done in a child process because it becomes another user, which would affect the
  // tests that follow in this one.
  auto environment = kvt::test::teamEnvironment(0, 022);
  environment.push_back("KVT_READ_ONLY_BOOK_CHILD=1");
  const int status = kvt::test::runChildWithScratch("CopyProcessTest.ReadOnlyBookChild", environment);
  ASSERT_NE(status, -1) << "the child did not run to its end";
  // 77 is the code with which the child leaves when joinTeamFromEnvironment fails, kept apart from
  // failed checks.
  ASSERT_NE(status, 77) << "the child could not become a member of the team";
  EXPECT_EQ(status, 0) << "the child's checks failed";
}

// The child side of the test above: the first member installs into the
// team's repository, where the second member's older edition of a book is.
TEST_F(CopyProcessTest, ReadOnlyBookChild)
{
  // The child is an ordinary test of this program, so a normal run reaches it too. Without the
  // variable it steps aside.
  if (!std::getenv("KVT_READ_ONLY_BOOK_CHILD")) GTEST_SKIP() << "run by AnotherMembersReadOnlyBookIsNamedWithItsOwner";
  useMedium(NameCase::Upper);
  auto *repository = new ARepository;
  std::unique_ptr<ARepository> owner(repository);
  repository->setTitle("Team");
  repository->setHostType(ARepository::PC);
  repository->setAccessMethod(ARepository::LOCAL);
  repository->setUsingCache(1);
  repository->setSoftcopyDirectories(IString((base() / "repo/books").string()));
  repository->setShelvesDirectories(IString((base() / "repo/shelves").string()));
  repository->setCatalog(new ACatalog(repository, nullptr));
  // All the directories the install will use are made before the change of user, among them work
  // for the log and the repository's cache.
  for (const fs::path &dir : {base() / "repo", base() / "repo/books", base() / "repo/shelves", base() / "work",
                              base() / "temp", fs::path(repository->cacheDirectory().text().str())})
    ASSERT_TRUE(kvt::test::makeTeamDirectory(dir)) << dir;
  kvt::test::openForPlainUser(base());
  const fs::path older = base() / "repo/books" / (medium_.books[0].name + ".BOO");
  kvt::test::writeFile(older, "older edition");
  // The older edition belongs to the second member and has mode 0644, so the team's group may read
  // but not write it.
  ASSERT_EQ(::chown(older.c_str(), kvt::test::kTeam[1].uid, kvt::test::kTeamGroup), 0);
  ASSERT_EQ(::chmod(older.c_str(), 0644), 0);
  profile_->setRepository(repository);
  profile_->setUsingLibraryManagement(1);
  // Comes after the setup, because giving a file to another user needs rights that a team member
  // does not have. _Exit leaves at once, without running destructors or reporting a test result,
  // so the parent sees the 77.
  if (!kvt::test::joinTeamFromEnvironment()) std::_Exit(77);

  copyObject process(&list_->container, list_.get());
  kvt::uitest::answerMessageBox(1, "Transfer complete");
  EXPECT_EQ(runCopy(process), 0);
  const IString named = IString(older.string()) + " (owner daemon)";
  const auto boxes = kvt::uitest::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.str().rfind("Transfer complete\n\nRead-only copy already exists; 1 file was not replaced:\n", 0),
            0u)
      << boxes[0].text;
  // The line break before the path shows that the file stands on a line of its own in the list
  // under the heading.
  EXPECT_TRUE(boxes[0].text.includes("\n" + named)) << boxes[0].text;
  EXPECT_EQ(readFile(older), "older edition");
  EXPECT_NE(readFile(base() / "work/KVTVASKW.LOG").find("*** Read-only copy already exists, not replaced (owner daemon): " +
                                                        older.string()),
            std::string::npos)
      << readFile(base() / "work/KVTVASKW.LOG");
  // The kept book gets its own status, while the loop below expects "Installed" for the other
  // three. files_ and medium_.books run in step for the books, so index 0 is the same book in
  // both.
  EXPECT_EQ(files_[0]->chgStat(), processObject::readOnlyCopyKeptStatus);
  for (std::size_t i = 1; i < medium_.books.size(); ++i) EXPECT_EQ(files_[i]->chgStat(), "Installed");
  profile_->setUsingLibraryManagement(0);
  profile_->setRepository(nullptr);
}

TEST_F(CopyProcessTest, InternetFilesAreAskedAboutOneByOne)
{
  fs::create_directories(base() / "site/BOOKS");
  // The site has X.BOO alone. Y.BOO is added to the list below but not to the site, which is what
  // makes the server answer 550.
  kvt::test::writeFile(base() / "site/BOOKS/X.BOO", "book x");
  auto peer = kvt::test::startFtpPeer(base() / "site");
  const std::string hostPart =
      std::string(kvt::test::kPeerFtpUser) + ":" + kvt::test::kPeerFtpPassword + "@" + peer->hostAndPort();
  profile_->setUsingInternet(1);
  profile_->lastInternetAddress = AVaskDirectory("ftp://" + hostPart);
  ADescriptor descriptor(0, nullptr, frameId, nullptr, IRectangle(), ADescriptor::defaultStyle(), "");
  descriptor.DirectoriesOnInternetSite(hostPart);
  // A pointer to a local object, so it is set back to null before the test ends.
  aDescriptor = &descriptor;
  package_.addType("BOO", "F", "4096");
  package_.itemSet.lastElement().setCopyPath(IString((base() / "out/BOO").string()));
  package_.addType("BOOK", "F", "4096");
  package_.itemSet.lastElement().setCopyPath(IString((base() / "out/BOO").string()));
  addFile("Book X", "X.BOO", "BOO", "\\BOOKS\\X.BOO");
  addFile("Book Y", "Y.BOO", "BOO", "\\BOOKS\\Y.BOO");

  struct {
    const char *name;
    std::vector<int> answers;  // for Y.BOO, in turn
    bool completed;
  } cases[] = {
      {"Retry, then Ignore: Y is passed over", {4, 5}, true},
      {"Abort: the transfer stops", {3}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kvt::uitest::resetScripts();
    fs::remove_all(base() / "out");
    list_ = std::make_unique<ProcessListStandIn>();
    for (auto &file : files_) list_->container.addObject(file.get());
    copyObject process(&list_->container, list_.get());
    process.setLogDirectory(dir_ / "work");
    kvt::uitest::onModal(frameId, [](IFrameWindow &frame) {
      kvt::uitest::click(*kvt::uitest::control(frame, frameId + ACopyWindow::copyOffset));
    });
    // One answer is scripted for each question about Y.BOO, in the order given: Retry brings the
    // same question again, and Ignore then ends it.
    for (int answer : c.answers) kvt::uitest::answerMessageBox(answer, "File /BOOKS/Y.BOO");
    if (c.completed) kvt::uitest::answerMessageBox(7, "This function has completed.");
    EXPECT_EQ(runCopy(process), 0);
    EXPECT_EQ(list_->events(), (std::vector<unsigned long>{1036, 1037}));
    // X.BOO comes first in the list, so it has arrived in both cases, even when the transfer is
    // aborted at Y.BOO.
    EXPECT_EQ(readFile(base() / "out/BOO/X.BOO"), "book x");
    EXPECT_FALSE(fs::exists(base() / "out/BOO/Y.BOO"));
    size_t asked = 0;
    for (const auto &box : kvt::uitest::messageBoxes()) {
      // Passes over the closing box, so that asked counts the questions about Y.BOO: 2 for Retry
      // and Ignore, 1 for Abort.
      if (box.text.str().rfind("File /BOOKS/Y.BOO\r\n", 0) != 0) continue;
      ++asked;
      EXPECT_EQ(box.title, "VASK Message");
      // The address tried (without the logon) and the server's reply.
      EXPECT_EQ(box.text.str().rfind("File /BOOKS/Y.BOO\r\nftp://" + peer->hostAndPort() + "/BOOKS/Y.BOO: 550 ", 0), 0u)
          << box.text;
    }
    EXPECT_EQ(asked, c.answers.size());
  }
  // Fetched files write no log line.
  EXPECT_EQ(readFile(base() / "work/KVTVASKW.LOG").find("X.BOO"), std::string::npos);
  aDescriptor = nullptr;
  profile_->setUsingInternet(0);
}

// A copy onto an SMB share (a server of the test's own, mounted through the
// FUSE SMB client, which refuses O_APPEND): every file lands whole and the
// log on the share names each; each keeps its time (to the second, as the
// suite compares times; SMB keeps tenths of microseconds).
TEST_F(CopyProcessTest, CopiesOntoAnSmbShareAndLogsThere)
{
  SmbShare share;
  if (!share.ready()) GTEST_SKIP() << share.whyNot();
  // Has to come before useMedium, which builds the destinations of the types from it.
  outBase_ = share.a();
  // Made on the server's side of the share. The process is given the same directory through the
  // mount, as share.a() / "work".
  fs::create_directories(share.served() / "work");
  useMedium(NameCase::Upper);
  // Made long ago: the server's stamp of the copy is now.
  for (const auto &book : medium_.books)
    fs::last_write_time(mediumFile("BOOKS/" + book.name + ".BOO"),
                        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'100'000'000))));
  copyObject process(&list_->container, list_.get());
  process.setLogDirectory(IString((share.a() / "work").string()));
  kvt::uitest::onModal(frameId, [](IFrameWindow &frame) {
    kvt::uitest::click(*kvt::uitest::control(frame, frameId + ACopyWindow::copyOffset));
  });
  kvt::uitest::answerMessageBox(7, "This function has completed.");
  EXPECT_EQ(runCopy(process), 0);
  // Any box other than the completion, such as "Copy failed.", shows up here with its full text.
  for (const auto &box : kvt::uitest::messageBoxes())
    EXPECT_EQ(box.text.str().rfind("This function has completed.", 0), 0u) << box.text;
  for (const auto &book : medium_.books) {
    // Read from the directory the server serves and not through the mount, so the check is on what
    // reached the server.
    const fs::path landed = share.served() / "out/BOO" / (book.name + ".BOO");
    EXPECT_EQ(readFile(landed), mediumBytes("BOOKS/" + book.name + ".BOO"));
    const fs::path source = mediumFile("BOOKS/" + book.name + ".BOO");
    ASSERT_FALSE(source.empty()) << book.name;
    // Both times are cut down to whole seconds. The source was set far back, so a copy that just
    // took the time of writing would differ clearly.
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(fs::last_write_time(landed)),
              std::chrono::floor<std::chrono::seconds>(fs::last_write_time(source)))
        << book.name;
  }
  const std::string log = readFile(share.served() / "work/KVTVASKW.LOG");
  for (const auto &book : medium_.books) EXPECT_NE(log.find(book.title), std::string::npos) << log;
}

// The box of a failed copy gives a reason for every code a system error
// maps to; a code of its own is named in words, an error without one by
// the system's own words.
TEST(CopyFailureReason, EveryCodeASystemErrorGivesHasItsText)
{
  // The reason depends on both numbers: the general failure with EIO quotes the system's text,
  // while the same code with 0 has no errno to quote and gets a general sentence. 4711 shows the
  // fallback that names the bare number.
  const struct {
    const char *name;
    unsigned long code;
    int systemError;
    const char *reason;
  } rows[] = {
      {"source missing", KVT_ERROR_FILE_NOT_FOUND, ENOENT, "Source file not found."},
      {"disk full", KVT_ERROR_DISK_FULL, ENOSPC, "Target disk is full."},
      {"an I/O error of the device", KVT_ERROR_GEN_FAILURE, EIO, "The system reported an error: Input/output error."},
      {"a general failure without its errno", KVT_ERROR_GEN_FAILURE, 0, "The device or file system reported an error."},
      {"a medium gone", KVT_ERROR_NOT_READY, ENOMEDIUM,
       "The device is not ready (a medium or a network disk is gone)."},
      {"a stale network handle", KVT_ERROR_BAD_NETPATH, ESTALE, "The network path cannot be reached."},
      {"a locked file", KVT_ERROR_LOCK_VIOLATION, EAGAIN, "The file is locked by another program."},
      {"no code of the system", 4711, 0, "Unknown return code 4711 from copy command."},
  };
  for (const auto &row : rows)
    EXPECT_EQ(copyObject::copyFailureReason(row.code, row.systemError).str(), row.reason) << row.name;

  // Runs through the errno values of Linux, 1 to 133, each turned into a code by errorFromErrno. A
  // code that copyFailureReason does not know would give the "Unknown return code" text and fail
  // here. The errno is passed along, as for a real failure.
  for (int error = 1; error < 134; ++error) {
    const IString reason = copyObject::copyFailureReason(kvt::os::errorFromErrno(error), error);
    EXPECT_FALSE(reason.str().starts_with("Unknown return code")) << std::strerror(error) << ": " << reason;
  }
}
