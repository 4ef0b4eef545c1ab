// Creating a descriptor from a medium's shelves and reading it back.

#include <map>
#include <string>

#include "descriptor/descriptorformat.h"
#include "descriptor/usermessagewin.h"
#include "descriptortestkit.h"
#include "support/plainuser.h"
#include "platform/ui/icheckbox.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/iframewindow.h"
#include "platform/os/paths.h"
#include "platform/os/profilestore.h"
#include "tools/kvtmedium.h"

namespace {

using namespace descriptortest;
using kvt::testtools::makeMedium;
using kvt::testtools::Medium;
using kvt::testtools::MediumOptions;

// Counts the places where line starts a line of text. Callers pass the line end too, so that only
// whole lines match: "ELEMENT\r\n" at the tail of a longer line is not counted, because the
// character before it is no line feed.
int countLines(const std::string &text, const std::string &line)
{
  int n = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
    if (at == 0 || text[at - 1] == '\n') ++n;
  return n;
}

// Runs the creation directly, from the medium in cd to a descriptor in temp, and reads the raw
// bytes back. The tests compare those bytes, line ends included, as well as the objects.
class DescriptorCreate : public DescriptorTest {
protected:
  int create(ADescriptor &d) { return d.CreateDescFile(AVaskDirectory(temp.string()).textWithSlash(), cd.string() + "/"); }
  std::string written() const { return readFile(temp / "kvtvask.des"); }
};

TEST_F(DescriptorCreate, GeneratedMediumReadsBackAsTheSameTree)
{
  MediumOptions options;
  options.shelves = 3;
  options.books = 7;
  options.sharedBooks = 1;
  options.nameCase = kvt::testtools::NameCase::Mixed;
  const Medium medium = makeMedium(cd, options);

  // With this setting processDF first creates the descriptor and then reads it, so one call covers
  // both directions. desFileCreated below confirms that the creation took place.
  settings.desFileCreate = 1;
  auto d = makeDescriptor();
  auto pkg = makePackage();
  // The streamed text is evaluated only when the assertion fails; messages().empty() is still
  // checked first, because back() on an empty list is undefined.
  ASSERT_EQ(d->processDF(pkg.get()), 0) << (messages().empty() ? "" : messages().back());
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(d->desFileCreated, 1);

  const std::string text = written();
  EXPECT_EQ(countLines(text, "ELEMENT\r\n"), medium.fileCount());  // the shared book once
  // The first line feed must directly follow a carriage return. If the text had no line end at
  // all, the right side would wrap from npos to 0 and the check would fail as well.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  // 13 files are 3 shelves, their 3 index files and 7 books; the shared book counts once.
  // Comparing positions checks the order of the lines, and a missing first line gives npos, which
  // is less than nothing.
  EXPECT_LT(text.find("PKG_NUM_FILES=13\r\n"), text.find("PKG_NUM_PRODUCTS=1\r\n"));
  EXPECT_LT(text.find("PKG_NUM_GROUPS=3\r\n"), text.find("PKG_NUM_OF_VOLS=1\r\n"));
  EXPECT_EQ(pkg->packageName().str(), "Unknown");

  EXPECT_EQ(d->ElmCnt, medium.fileCount());
  EXPECT_EQ(d->GrpCnt, 3);
  EXPECT_EQ(d->PrdCnt, 1);
  // The tables and lists used here count from 1, so the only product is in slot 1.
  ASSERT_TRUE(d->prdTable[1]);
  ASSERT_EQ(d->prdTable[1]->shelfList.numberOfElements(), medium.shelves.size());

  // Shelves come in the order the search met them.
  std::map<std::string, groupObject *> groups;
  // Keyed by name, so that the comparison with the generated medium doesn't depend on the search
  // order.
  for (const auto &entry : d->prdTable[1]->shelfList) groups[entry.bksptr()->groupName().str()] = entry.bksptr();
  std::map<std::string, fileObject *> bookObjects;
  for (const auto &shelf : medium.shelves) {
    SCOPED_TRACE(shelf.name);
    ASSERT_TRUE(groups.count(shelf.name));
    groupObject *group = groups[shelf.name];
    EXPECT_EQ(group->title().str(), shelf.title);
    // The two extra files are the shelf itself and its index.
    EXPECT_EQ(group->files(), static_cast<int>(shelf.books.size()) + 2);
    ASSERT_EQ(group->fileList.numberOfElements(), shelf.books.size() + 2);  // itself, its index, its books
    EXPECT_EQ(group->fileList.elementAtPosition(1).fileptr(), group->fileObjectPtr());
    EXPECT_EQ(group->fileList.elementAtPosition(2).fileptr()->fileName().str(), shelf.name + ".BKI");
    for (std::size_t b = 0; b < shelf.books.size(); ++b) {
      const auto &book = medium.books[static_cast<std::size_t>(shelf.books[b])];
      // Positions 1 and 2 hold the shelf and its index, so book 0 is at position 3 and the others
      // follow in the shelf's own order.
      fileObject *file = group->fileList.elementAtPosition(b + 3).fileptr();
      EXPECT_EQ(file->fileName().str(), book.name + ".BOO");
      EXPECT_EQ(file->title().str(), book.title);
      EXPECT_EQ(file->orderNumber().str(), book.orderNumber);
      // Every path names the file on the medium, whatever its case there.
      const auto local = kvt::descriptor::mediumFile(cd, file->filePath());
      ASSERT_TRUE(local);
      // The medium was made with mixed-case names, so the path from the descriptor has to be
      // resolved without regard to case before it can equal the real file.
      EXPECT_EQ(kvt::os::resolveCaseInsensitive(*local), book.file);
      // The first shelf that lists a book stores its object. When a later shelf lists the same
      // book, emplace adds nothing and returns the stored one, which must be the same pointer.
      auto [it, added] = bookObjects.emplace(book.name, file);
      if (!added) {
        EXPECT_EQ(it->second, file) << "a shared book is one object";
      }
    }
  }
}

TEST_F(DescriptorCreate, PackageTextsCannotBreakTheirQuotes)
{
  makeMedium(cd, {});
  kvt::os::ProfileStore store("QVX");
  // Holds both things that would end a quoted value early: double quotes and a line end. Stored
  // before the descriptor is made, so that it is in place whenever the descriptor reads it.
  store.setText("Vaskline", "PKG_NAME", "The \"new\" package\r\nsecond line");
  auto d = makeDescriptor();
  ASSERT_EQ(create(*d), 1);
  // The inner double quotes become single ones and the carriage return and line feed vanish, which
  // joins "package" and "second". The line ends around the expected text make it match a whole
  // line.
  EXPECT_NE(written().find("\r\nPKG_NAME=\"The 'new' packagesecond line\"\r\n"), std::string::npos);
  // No package number was stored, so the default is written.
  EXPECT_NE(written().find("\r\nPKG_NUM=\"Unknown\"\r\n"), std::string::npos);
}

TEST_F(DescriptorCreate, FailedWriteLeavesWhatWasThere)
{
  makeMedium(cd, {});
  // A directory in the way: the new file cannot take its name.
  fs::create_directories(temp / "kvtvask.des" / "keep");
  auto d = makeDescriptor();
  EXPECT_EQ(create(*d), 0);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Error creating Descriptor File: " + (temp / "kvtvask.des").string() +
                             "\nCheck if it is a non-writable drive\n or if the file is read-only");
  // The obstacle must survive with its content: a failed creation may not clear the way for
  // itself.
  EXPECT_TRUE(fs::exists(temp / "kvtvask.des" / "keep"));
  int entries = 0;
  for ([[maybe_unused]] const auto &e : fs::directory_iterator(temp)) ++entries;
  // The one entry is the directory kvtvask.des; a second would be a leftover of the failed write.
  EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

TEST_F(DescriptorCreate, ReadOnlyDescriptorFileIsNotReplaced)
{
  makeMedium(cd, {});
  writeFile(temp / "kvtvask.des", "old descriptor");
  // Only the file is made read-only. On POSIX systems, replacing a file by renaming depends on the
  // permissions of its directory, so the file's own mode would not stop the replacement unless the
  // creation looks at it.
  fs::permissions(temp / "kvtvask.des", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  kvt::test::openForPlainUser(tmp_.path());
  kvt::test::giveToPlainUser(temp);
  kvt::test::giveToPlainUser(temp / "kvtvask.des");
  auto d = makeDescriptor();
  // The superuser passes over permission bits, so the creation has to run as a plain user. Where
  // that can't be arranged the test is skipped, since its result would mean nothing.
  kvt::test::AsPlainUser plain(temp);
  if (!plain.active()) GTEST_SKIP() << plain.whyNot();
  const int result = create(*d);
  // Ended before the checks, so that only the creation itself runs as the plain user.
  plain.end();

  EXPECT_EQ(result, 0);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Error creating Descriptor File: " + (temp / "kvtvask.des").string() +
                             "\nCheck if it is a non-writable drive\n or if the file is read-only");
  EXPECT_EQ(written(), "old descriptor");
  int entries = 0;
  for ([[maybe_unused]] const auto &e : fs::directory_iterator(temp)) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

TEST_F(DescriptorCreate, ArgumentsAndSearchFailures)
{
  const IString tempDir = AVaskDirectory(temp.string()).textWithSlash();
  const IString cdDir = cd.string() + "/";
  // One call of CreateDescFile with its directories, its result and the exact list of messages. A
  // result of 1 also means that the descriptor file must exist afterwards.
  struct Case {
    const char *name;
    std::function<void()> prepare;
    IString descriptorDir;
    IString paths;
    int result;
    std::vector<std::string> expectedMessages;
  };
  // The prepare functions run in the loop below, after the directories have been emptied, not
  // while the table is built. A message does not imply failure: the last two cases give one and
  // still return 1. In the last, the path ends in the file's name in upper case, yet the file is
  // made as kvtvask.des in temp.
  const Case cases[] = {
      {"no softcopy paths", [] {}, tempDir, "", 0, {"Please enter the filepath/drive of softcopy files"}},
      {"no descriptor directory", [] {}, "", cdDir, 0, {"Please enter the descriptor filepath"}},
      // The message names the paths searched.
      {"nothing on the medium", [] {}, tempDir, cdDir, 0, {"Softcopy files not found in any of the filepaths: " + cdDir.str()}},
      {"books but no shelf", [&] { writeFile(cd / "BOOKS/A.BOO", "a"); }, tempDir, cdDir, 0,
       {"Softcopy files not found in any of the filepaths: " + cdDir.str()}},
      {"a shelf that cannot be read is skipped",
       [&] {
         makeMedium(cd, {});
         // A link to nothing is found by the search under a shelf's name but can't be opened,
         // which gives the system's error text in the message. The good shelf beside it still
         // makes the creation succeed.
         fs::create_symlink(cd / "nowhere", cd / "SHELVES/BROKEN.BKS");
       },
       tempDir, cdDir, 1, {"Error in reading shelf: " + (cd / "SHELVES/BROKEN.BKS").string() + " (No such file or directory)"}},
      {"descriptor path that names the file", [&] { makeMedium(cd, {}); }, IString(temp.string()) + "/KVTVASK.DES",
       cdDir, 1, {temp.string() + "/"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty directories and no messages; a medium or descriptor left by the
    // case before would falsify the result.
    fs::remove_all(cd);
    fs::remove_all(temp);
    fs::create_directories(cd);
    fs::create_directories(temp);
    clearMessages();
    c.prepare();
    auto d = makeDescriptor();
    EXPECT_EQ(d->CreateDescFile(c.descriptorDir, c.paths), c.result);
    EXPECT_EQ(messages(), c.expectedMessages);
    EXPECT_EQ(fs::exists(temp / "kvtvask.des"), c.result == 1);
  }
}

TEST_F(DescriptorCreate, MissingDescriptorDirectoryIsMadeOnlyWhenTheUserSaysYes)
{
  makeMedium(cd, {});
  const fs::path target = tmp_.path() / "new" / "dir";
  auto d = makeDescriptor();
  // The answer has to be in place before the call that asks. Declining returns 0 and makes no
  // directory.
  answers = {MessageAnswer::No};
  EXPECT_EQ(d->CreateDescFile(target.string(), cd.string()), 0);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Directory " + target.string() + " does not exist.\nDo you want to continue? (Y/N)");
  EXPECT_FALSE(fs::exists(target));
  // The same descriptor object is used again, so a declined question must not block a later
  // attempt. Neither "new" nor "dir" exists yet, so both levels have to be made.
  answers = {MessageAnswer::Yes};
  EXPECT_EQ(d->CreateDescFile(target.string(), cd.string()), 1);
  EXPECT_TRUE(fs::exists(target / "kvtvask.des"));
}

TEST_F(DescriptorCreate, TenShelvesShowTheProgressWindowNineDoNot)
{
  MediumOptions options;
  // One below the threshold: no window opens and the step text stays empty.
  options.shelves = 9;
  options.books = 9;
  makeMedium(cd, options);
  {
    auto d = makeDescriptor();
    EXPECT_EQ(create(*d), 1);
    EXPECT_TRUE(progress.windows.empty());
    EXPECT_EQ(d->stepText().str(), "");
  }
  // Only the medium is cleared. The first descriptor remains in temp, so the second creation also
  // has to replace an existing file.
  fs::remove_all(cd);
  options.shelves = 10;
  options.books = 10;
  makeMedium(cd, options);
  auto d = makeDescriptor();
  EXPECT_EQ(create(*d), 1);
  ASSERT_EQ(progress.windows.size(), 1u);
  const auto &w = progress.windows[0];
  // The maximum is 10, and the single entry in maxima below shows that it was recorded once for
  // the whole run.
  EXPECT_EQ(w.maximum, 10);
  ASSERT_GE(w.texts.size(), 2u);
  EXPECT_EQ(w.texts.front(), "Step 1 of 4  Processing Shelves ...");
  EXPECT_EQ(w.texts.back(), "Step 2 of 4  Creating Descriptor File ...");
  EXPECT_EQ(w.maxima.size(), 1u);
  EXPECT_TRUE(w.closed);
  // The window's last text was step 2, but the descriptor's own step text has already moved on to
  // step 3 when the creation returns.
  EXPECT_EQ(d->stepText().str(), "3 of 4");
}

TEST_F(DescriptorCreate, At3000FilesNothingIsWritten)
{
  MediumOptions options;
  options.shelves = 1;
  options.books = 2997;  // with the shelf and its index: 2999 files, the limit
  options.sharedBooks = 0;
  // Keeps the nearly three thousand books small, as only their number matters.
  options.bookSize = 16;
  Medium medium = makeMedium(cd, options);
  {
    auto d = makeDescriptor();
    EXPECT_EQ(create(*d), 1);
    EXPECT_TRUE(messages().empty());
  }
  // Removed so that the last check speaks of the second creation alone.
  fs::remove(temp / "kvtvask.des");
  // One more book on the shelf.
  medium.books.push_back({"EXTRA", "X-1", "Extra", cd / "BOOKS/EXTRA.BOO", 16});
  writeFile(medium.books.back().file, "extra");
  // Shelves refer to books by index, so the book must be in medium.books first; the new one has
  // the last index, size minus 1.
  medium.shelves[0].books.push_back(static_cast<int>(medium.books.size()) - 1);
  // The shelf file is written anew so that it lists the extra book. That makes 2998 books, one
  // shelf and one index: 3000 files, one over the limit.
  writeFile(medium.shelves[0].file, kvt::testtools::shelfText(medium, medium.shelves[0]));
  auto d = makeDescriptor();
  EXPECT_EQ(create(*d), 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"Error - too many files: this medium lists 3000 files; the suite "
                                                 "reads at most 2999 files of a medium."});
  EXPECT_FALSE(fs::exists(temp / "kvtvask.des"));
}

// Mode 1: the descriptor window's creation asks about files it cannot find.
class DescriptorCreateWindow : public DescriptorCreate {
protected:
  // Builds a shelf of three books, then deletes its index and the books at indexes 0 and 2,
  // BOOK0001 and BOOK0003. The shelf file still lists them, which leaves three files to ask about
  // and two present: the shelf and BOOK0002.
  void SetUp() override
  {
    DescriptorCreate::SetUp();
    MediumOptions options;
    options.shelves = 1;
    options.books = 3;
    options.sharedBooks = 0;
    medium = makeMedium(cd, options);
    for (int b : {0, 2}) fs::remove(medium.books[static_cast<std::size_t>(b)].file);
    fs::remove(medium.shelves[0].indexFile);
  }
  void TearDown() override
  {
    // Tests use fewer answers than answerWith queues. The leftover handlers hold a pointer to this
    // fixture, so they must be dropped before it goes.
    kvt::uitest::resetScripts();
    DescriptorCreate::TearDown();
  }
  // Answers the next windows with a button (Cancel: the window's close box)
  // and a tick, keeping the messages they showed.
  void answerWith(unsigned long button, int tick)
  {
    // Five answers are more than the three files missing, so the number of texts in shown is set
    // by the code under test and not by the script running out.
    for (int i = 0; i < 5; ++i)
      kvt::uitest::onModal(15000, [this, button, tick](IFrameWindow &frame) {
        // The text is taken before any control is pressed, because the window may be gone after
        // the button. For the same reason the tick comes before the button.
        std::lock_guard lock(mutex_);
        shown.push_back(kvt::uitest::shownText(*kvt::uitest::control(frame, UserMessageWin::messageId)).str());
        if (tick) kvt::uitest::click(*kvt::uitest::control(frame, UserMessageWin::checkBoxId));
        if (button == UserMessageWin::cancelButtonId) kvt::uitest::pressCloseBox(frame);
        else kvt::uitest::click(*kvt::uitest::control(frame, button));
      });
  }
  // The window's descriptor with "Search Sub-Directories" ticked: the
  // medium keeps its files in sub-directories.
  std::unique_ptr<ADescriptor> makeWindowDescriptor()
  {
    auto d = makeDescriptor(1);
    auto *box = dynamic_cast<ICheckBox *>(
        kvt::uitest::control(*d->frame(), d->frame()->id() + ADescriptor::subDirectoriesId));
    // An ASSERT macro can't stand here, since it needs a function that returns void; hence the
    // plain test of the pointer.
    if (box) box->select();
    return d;
  }
  int createInWindow()
  {
    auto d = makeWindowDescriptor();
    // The blanks around the title are deliberate: the descriptor and the profile must both receive
    // it without them.
    setField(*d, ADescriptor::titleFieldId, "  Window title ");
    return d->CreateDescFile(temp.string(), cd.string());
  }
  // Control ids are counted from the frame's own id, so callers pass only the offset. A failed
  // ASSERT leaves this function, not the test that called it.
  static void setField(ADescriptor &d, unsigned long offset, const IString &text)
  {
    auto *field = dynamic_cast<IEntryField *>(kvt::uitest::control(*d.frame(), d.frame()->id() + offset));
    ASSERT_NE(field, nullptr);
    field->setText(text);
  }

  Medium medium;
  std::vector<std::string> shown;
};

TEST_F(DescriptorCreateWindow, ContinueLeavesTheMissingFilesOut)
{
  answerWith(UserMessageWin::firstButtonId, 0);
  EXPECT_EQ(createInWindow(), 1);
  // One question for each missing file, the shelf's index first and then the books in the shelf's
  // order.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "Index File: SHELF0001.BKI not found");
  EXPECT_EQ(shown[1], "Book File: BOOK0001.BOO not found");
  EXPECT_EQ(shown[2], "Book File: BOOK0003.BOO not found");
  const std::string text = written();
  EXPECT_EQ(countLines(text, "ELEMENT\r\n"), 2);  // the one book and the shelf
  // The counts follow what is left: one associated book, and two files with the shelf itself.
  EXPECT_NE(text.find("ELM_BKS_NUM_ASSOC=1\r\nELM_BKS_LOCKED=N"), std::string::npos);
  EXPECT_NE(text.find("ELM_BKS_FILES=2\r\n"), std::string::npos);
  EXPECT_NE(text.find("PKG_NAME=\"Window title\"\r\n"), std::string::npos);
  // The title typed in the window is also stored in the profile, already trimmed.
  EXPECT_EQ(kvt::os::ProfileStore("QVX").text("Vaskline", "PKG_NAME").value_or(""), "Window title");
  // Only the last message is compared, as the window's creation reports its progress in the same
  // list.
  EXPECT_EQ(messages().back(), "Descriptor File: \n" + (temp / "kvtvask.des").string() + "\nsuccessfully created");
}

TEST_F(DescriptorCreateWindow, TickedCheckBoxAsksNoMore)
{
  answerWith(UserMessageWin::firstButtonId, 1);
  EXPECT_EQ(createInWindow(), 1);
  // Three files are missing, but the tick in the first window settles the other two, and the
  // creation still succeeds.
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(DescriptorCreateWindow, StopAndCloseWriteNothing)
{
  for (unsigned long button : {UserMessageWin::secondButtonId, UserMessageWin::cancelButtonId}) {
    shown.clear();
    answerWith(button, 0);
    EXPECT_EQ(createInWindow(), 0);
    // The answer ends the creation at the first missing file, so the other two are not asked
    // about.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_FALSE(fs::exists(temp / "kvtvask.des"));
  }
}

TEST_F(DescriptorCreateWindow, PreviousCdDecidesTheChangeStatus)
{
  answerWith(UserMessageWin::firstButtonId, 1);
  const fs::path previous = tmp_.path() / "previous";
  // A file with the shelf's name, in lower case, two directories down and with other content. The
  // shelf must be found by its name alone; no book is there.
  writeFile(previous / "deep/dir/shelf0001.bks", "x");
  auto d = makeWindowDescriptor();
  setField(*d, ADescriptor::previousFieldId, previous.string() + "/");
  ASSERT_EQ(d->CreateDescFile(temp.string(), cd.string()), 1);
  const std::string text = written();
  EXPECT_NE(text.find("ELM_TYPE=BOOK\r\n"), std::string::npos);
  const std::size_t book = text.find("ELM_TYPE=BOOK\r\n");
  const std::size_t shelf = text.find("ELM_TYPE=BKSHELF\r\n");
  // The search starts at the element's type line, so it finds that element's own status. The 15
  // characters are the 13 of "ELM_CHG_STAT=", the status letter and the carriage return. The book,
  // absent from the previous directory, gets C; the shelf, present there, gets U.
  EXPECT_EQ(text.substr(text.find("ELM_CHG_STAT=", book), 15), "ELM_CHG_STAT=C\r");
  EXPECT_EQ(text.substr(text.find("ELM_CHG_STAT=", shelf), 15), "ELM_CHG_STAT=U\r");
}

TEST_F(DescriptorCreateWindow, MissingSoftcopyPathEndsTheCreation)
{
  answerWith(UserMessageWin::firstButtonId, 1);
  auto d = makeDescriptor(1);
  const std::string missing = (tmp_.path() / "missing").string();
  // The field holds one path a line. The second has its final slash taken off in the message, and
  // the line end after it adds no empty third path.
  EXPECT_EQ(d->CreateDescFile(temp.string(), cd.string() + "\r\n" + missing + "/\r\n"), 0);
  // The first path was searched with its message beside it.
  EXPECT_EQ(messages(), (std::vector<std::string>{"Searching directories on drive " + cd.string() + " . . .",
                                                  "Softcopy filepath: " + missing + " not found"}));
  // One missing path is enough to write nothing, even though the first path exists.
  EXPECT_FALSE(fs::exists(temp / "kvtvask.des"));
}

}  // namespace

TEST_F(DescriptorCreate, TheWindowsDescriptorOfAPlainDirectoryIsReadWithEveryFile)
{
  // The medium is a directory deep inside a file system, not a mount point.
  MediumOptions options;
  options.shelves = 2;
  options.books = 4;
  // Upper-case names make the paths in the descriptor predictable for the literal comparisons
  // below.
  options.nameCase = kvt::testtools::NameCase::Upper;
  const Medium medium = makeMedium(cd, options);
  {
    auto maker = makeDescriptor(1);
    auto *box = dynamic_cast<ICheckBox *>(
        kvt::uitest::control(*maker->frame(), maker->frame()->id() + ADescriptor::subDirectoriesId));
    ASSERT_NE(box, nullptr);
    box->select();
    // The descriptor is written into the medium's own directory, from where the reader must then
    // find it.
    ASSERT_EQ(maker->CreateDescFile(cd.string(), cd.string()), 1);
  }
  const std::string text = readFile(cd / "kvtvask.des");
  // The paths start at the medium's root, with none of the directories above it; otherwise the
  // reader would look for them below cd a second time.
  EXPECT_NE(text.find("ELM_DIRECT_NAME=\"\\BOOKS\\BOOK0001.BOO\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ELM_DIRECT_NAME=\"\\SHELVES\\SHELF0001.BKS\"\r\n"), std::string::npos) << text;

  auto reader = makeDescriptor();
  auto pkg = makePackage();
  ASSERT_EQ(reader->processDF(pkg.get()), 0) << (messages().empty() ? "" : messages().back());
  // No question means that the reader missed nothing it would have to ask the user about.
  EXPECT_TRUE(questions.empty()) << questions.front();
  int found = 0;
  for (fileObject *file : reader->elmTable) {
    // The table can have empty slots, so the files are counted as they are met instead of by the
    // table's size.
    if (!file) continue;
    ++found;
    const auto local = kvt::descriptor::mediumFile(cd, file->filePath());
    ASSERT_TRUE(local) << file->filePath();
    EXPECT_TRUE(fs::is_regular_file(*local)) << local->string();
  }
  // Without this count the loop would also pass on an empty table or one that lacks some files.
  EXPECT_EQ(found, medium.fileCount());
}
