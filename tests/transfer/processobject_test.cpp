// The process base over a real container (offscreen): the set of files that
// the Process List's products, shelves and files give under the rules for
// new and installed files, the look for new items, the remembered options
// and log directory, and the completion message.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/uitest.h"
#include "transfer/processobject.h"
#include "transfertestkit.h"

using namespace kvt::test;

namespace {

// A package of two shelves sharing one book, under one product:
//   product P: shelf S1 (book A new, book B), shelf S2 (book B, book C new)
// and a lone file D.
class ProcessBaseTest : public TransferTest {
protected:
  ProcessBaseTest()
  {
    a = makeFile("Book A", "A.BOO", 1.5, "*");
    b = makeFile("Book B", "B.BOO", 2.0, "Installed");
    c = makeFile("Book C", "C.BOO", 0.25, "*");
    d = makeFile("Book D", "D.BOO", 4.0, "Installed");
    s1 = makeShelf("Shelf 1", "S1.BKS", {a.get(), b.get()});
    s2 = makeShelf("Shelf 2", "S2.BKS", {b.get(), c.get()});
    p = makeProduct("Product", {s1.get(), s2.get()});
  }

  std::vector<IString> names(const processObject &process) const
  {
    std::vector<IString> out;
    for (fileObject *f : process.files()) out.push_back(f->fileName());
    return out;
  }

  std::unique_ptr<fileObject> a, b, c, d;
  std::unique_ptr<groupObject> s1, s2;
  std::unique_ptr<prodObject> p;
  ProcessListStandIn list;
};

std::vector<IString> texts(std::initializer_list<const char *> l) { return {l.begin(), l.end()}; }

}  // namespace

TEST_F(ProcessBaseTest, SetOfFilesFollowsTheRulesForNewAndInstalledFiles)
{
  struct Case {
    const char *name;
    int managed;
    int copyChanged;
    const char *productStatus;
    const char *shelfStatus;
    std::vector<std::string> items;  // "P", "S1", "S2", "D"
    std::vector<IString> files;
    double size;
  } cases[] = {
      {"a shelf reached twice counts once", 0, 0, " ", " ", {"P", "S1", "D"}, texts({"A.BOO", "B.BOO", "C.BOO", "D.BOO"}), 7.75},
      {"product marked new with the new-only option", 0, 1, "*", " ", {"P"}, texts({"A.BOO", "C.BOO"}), 1.75},
      {"product not new: all its files despite the option", 0, 1, " ", " ", {"P"}, texts({"A.BOO", "B.BOO", "C.BOO"}), 3.75},
      {"shelf marked new with the option", 0, 1, " ", "*", {"S2"}, texts({"C.BOO"}), 0.25},
      {"shelf marked new without the option", 0, 0, " ", "*", {"S2"}, texts({"B.BOO", "C.BOO"}), 2.25},
      {"a lone file goes whatever its status", 0, 1, " ", " ", {"D"}, texts({"D.BOO"}), 4.0},
      {"managed: installed files of a shelf stay", 1, 0, " ", "*", {"S1"}, texts({"A.BOO"}), 1.5},
      {"managed: an installed lone file stays", 1, 0, " ", " ", {"D", "S2"}, texts({"C.BOO"}), 0.25},
      {"managed: a product judges by its own rule", 1, 0, " ", " ", {"P"}, texts({"A.BOO", "B.BOO", "C.BOO"}), 3.75},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    profile_->setUsingLibraryManagement(c.managed);
    p->setChgStat(c.productStatus);
    s1->setChgStat(c.shelfStatus);
    s2->setChgStat(c.shelfStatus);
    list.container.removeAllObjects();
    for (const std::string &item : c.items) {
      baseObject *object = item == "P" ? static_cast<baseObject *>(p.get())
                           : item == "S1" ? static_cast<baseObject *>(s1.get())
                           : item == "S2" ? static_cast<baseObject *>(s2.get())
                                          : static_cast<baseObject *>(d.get());
      list.container.addObject(object);
    }
    processObject process(&list.container, &list);
    process.setCopyChanged(c.copyChanged);
    process.reset();
    EXPECT_EQ(process.createSetOfFiles(), 0);
    EXPECT_EQ(names(process), c.files);
    EXPECT_EQ(process.numberOfFiles(), static_cast<int>(c.files.size()));
    EXPECT_DOUBLE_EQ(process.totalSize(), c.size);
  }
  // Files reached through a product carry a blank group affiliation.
  EXPECT_EQ(a->groupAffiliation(), " ");
}

TEST_F(ProcessBaseTest, EmptyListGives102AndResetEmptiesTheSet)
{
  processObject process(&list.container, &list);
  EXPECT_EQ(process.createSetOfFiles(), processObject::noFilesToTransfer);
  EXPECT_TRUE(process.files().empty());

  list.container.addObject(s1.get());
  ASSERT_EQ(process.createSetOfFiles(), 0);
  ASSERT_EQ(process.numberOfFiles(), 2);
  process.reset();
  EXPECT_TRUE(process.files().empty());
  EXPECT_EQ(process.numberOfFiles(), 0);
  EXPECT_DOUBLE_EQ(process.totalSize(), 0.0);
}

TEST_F(ProcessBaseTest, CheckForNewLooksAtProductsAndShelvesOnly)
{
  processObject process(&list.container, &list);
  list.container.addObject(a.get());  // a FILE marked "*"
  list.container.addObject(s1.get());
  EXPECT_FALSE(process.checkForNew(&list.container));
  s1->setChgStat("*");
  EXPECT_TRUE(process.checkForNew(&list.container));
  s1->setChgStat(" ");
  list.container.addObject(p.get());
  p->setChgStat("*");
  EXPECT_TRUE(process.checkForNew(&list.container));
}

TEST_F(ProcessBaseTest, OptionsAndLogDirectoryAreRememberedInTheProfileNotTheWorkDirectory)
{
  const IString work = profile_->workDirectory.text();
  processObject process(&list.container, &list);
  // Nothing remembered yet: the work directory, or the temporary one when
  // the program runs installed.
  EXPECT_EQ(process.defaultLogDirectory(), work);
  profile_->setRunningInstalled(1);
  EXPECT_EQ(process.defaultLogDirectory(), profile_->tempDirectory.text());
  profile_->setRunningInstalled(0);

  const IString logs = dir_ / "logs";
  process.setLogDirectory(logs + "/");
  process.setCopyAll(1);
  process.setCopyChanged(0);
  list.container.addObject(d.get());
  ASSERT_EQ(process.createSetOfFiles(), 0);
  EXPECT_EQ(profile_->logDirectory.text(), logs);
  EXPECT_EQ(process.logDirectoryValue().text(), logs);
  EXPECT_EQ(profile_->workDirectory.text(), work);
  EXPECT_EQ(profile_->copyAll(), 1);
  EXPECT_EQ(profile_->copyChanged(), 0);
  EXPECT_EQ(process.defaultLogDirectory(), logs);

  // It survives the profile's store, and a new process starts from it.
  profile_->writeProfile();
  profile_ = makeProfile();
  profile_->readProfile();
  vaskProfile = profile_.get();
  EXPECT_EQ(profile_->logDirectory.text(), logs);
  processObject next(&list.container, &list);
  EXPECT_EQ(next.logDirectoryValue().text(), logs);

  // Under library management nothing is remembered.
  profile_->setUsingLibraryManagement(1);
  list.container.removeAllObjects();
  list.container.addObject(a.get());
  next.setLogDirectory("/elsewhere");
  ASSERT_EQ(next.createSetOfFiles(), 0);
  EXPECT_EQ(profile_->logDirectory.text(), logs);
}

TEST_F(ProcessBaseTest, CompletionEmptiesTheListOnYesOrUnderLibraryManagement)
{
  struct {
    const char *name;
    int managed;
    int answer;
    bool emptied;
    const char *text;
  } cases[] = {
      {"answered Yes", 0, 6, true, "This function has completed.\nDo you want to remove the items in the Process List?"},
      {"answered No", 0, 7, false, "This function has completed.\nDo you want to remove the items in the Process List?"},
      {"library management asks nothing", 1, 1, true, "Transfer complete"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kvt::uitest::resetScripts();
    profile_->setUsingLibraryManagement(c.managed);
    list.container.removeAllObjects();
    list.container.addObject(s1.get());
    list.container.addObject(d.get());
    list.renumbered = 0;
    processObject process(&list.container, &list);
    kvt::uitest::answerMessageBox(c.answer);
    EXPECT_EQ(process.showCompletion(0), c.emptied);
    EXPECT_EQ(list.container.objectCount(), c.emptied ? 0u : 2u);
    EXPECT_EQ(list.renumbered.load(), c.emptied ? 1 : 0);
    const auto boxes = kvt::uitest::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    // A box without a title of its own carries the suite's message title.
    EXPECT_EQ(boxes[0].title, c.managed ? "TWD/VASK Message" : "VASK Message");
    EXPECT_EQ(boxes[0].buttons, (c.managed ? std::vector<int>{1} : std::vector<int>{6, 7}));
    EXPECT_EQ(boxes[0].icon, 1);
  }
}

namespace {

// The process base with the steps the copy process takes for each file.
class KeepingProcess : public processObject {
public:
  using processObject::processObject;
  using processObject::markInstalled;
  using processObject::noteReadOnlyCopyKept;
  using processObject::noteShelfInstalled;
};

}  // namespace

// Under library management a shelf whose books all arrived, one of them
// kept as another user's read-only copy, says so instead of "Installed",
// and the end message names every kept copy with its owner.
TEST_F(ProcessBaseTest, KeptReadOnlyCopiesAreNamedAndTheirShelfSaysSo)
{
  profile_->setUsingLibraryManagement(1);
  KeepingProcess process(&list.container, &list);
  a->setChgStat("Installed");
  process.noteReadOnlyCopyKept(b.get(), "/repo/books/B.BOO", "daemon");
  process.noteReadOnlyCopyKept(d.get(), "/repo/books/D.BOO", "4711");
  process.noteShelfInstalled(s1.get());
  process.markInstalled();
  EXPECT_EQ(b->chgStat(), processObject::readOnlyCopyKeptStatus);
  EXPECT_EQ(s1->chgStat(), processObject::readOnlyCopyKeptStatus);

  kvt::uitest::answerMessageBox(1);
  kvt::uitest::grabPopUps([](const IString &) { return screenshotPath("transfer_kept_copies.png"); });
  EXPECT_TRUE(process.showCompletion(0));
  kvt::uitest::grabPopUps({});
  const auto boxes = kvt::uitest::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Transfer complete\n\nRead-only copy already exists; 2 files were not replaced:\n"
                           "/repo/books/B.BOO (owner daemon)\n/repo/books/D.BOO (owner 4711)");
  EXPECT_EQ(boxes[0].icon, 2);
  profile_->setUsingLibraryManagement(0);
}
