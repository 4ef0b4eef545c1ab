// The notebook's delete job without the notebook: what it hands to the
// catalogue for each page and answer, and what its end report says.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include "maintenance/notebookdelete.h"
#include "maintenance/recordrow.h"
#include "repository/acatalog.h"
#include "repository/catalogdeletejob.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/arepository.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogcreatejob.h"
#include "repository/repositorytestsupport.h"

namespace fs = std::filesystem;
using kvt::maintenance::NotebookDelete;
using Names = std::vector<std::string>;

namespace {

// Answers from a table, and what was asked.
struct ScriptedQuestions : NotebookDelete::Questions {
  // The defaults let a delete go through to its end, so a test sets only the answer it is about.
  bool yes = true;
  NotebookDelete::ShelfAnswer shelfAnswer = NotebookDelete::ShelfAnswer::files;
  bool referencedOk = true;
  Names asked;
  std::string question;
  void nothingSelected() override { asked.push_back("nothing selected"); }
  bool confirm() override
  {
    asked.push_back("confirm");
    return yes;
  }
  NotebookDelete::ShelfAnswer shelfFiles(const IString &text) override
  {
    asked.push_back("shelf files");
    // Keeps the wording the job built, so that a test can compare it even when the answer is
    // cancel.
    question = text.str();
    return shelfAnswer;
  }
  bool referencedFiles() override
  {
    asked.push_back("referenced");
    return referencedOk;
  }
  void deleting() override { asked.push_back("deleting"); }
};

// Gives each test its own small library on disk and a catalogue built from it. Three books exist,
// and one shelf, which lists only keep.boo; a1.boo and a2.boo are on no shelf. That difference
// decides most results here: a listed book is refused or asked about, an unlisted one simply goes.
class NotebookDeleteTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    for (const char *name : {"a1.boo", "a2.boo", "keep.boo"}) kvt::buildtest::writeShelf(books_ / name, "book");
    kvt::buildtest::writeShelf(shelves_ / "s1.bks", kvt::buildtest::shelfText("s1.bks", "Shelf One", {{"keep", "Keep", ""}}));
    kvt::test::describeLocal(repository_, "Local", IString(books_.string()), IString(shelves_.string()));
    auto *catalog = new ACatalog(&repository_, nullptr);
    // The job fills the catalogue from the files on disk, so the files have to be written first. A
    // test that writes more files later must call TearDown() and SetUp() again before the
    // catalogue knows them.
    ASSERT_EQ(kvt::catalog::CreateJob(*catalog).run(nullptr), 0);
    repository_.setCatalog(catalog);
  }
  void TearDown() override
  {
    // The repository is left without a catalogue only until the next SetUp(). Some tests call this
    // pair in mid-test, so the pointer is cleared and not left pointing at the deleted object.
    delete repository_.catalog();
    repository_.setCatalog(nullptr);
  }
  ACatalog &catalog() { return *repository_.catalog(); }
  ACatalogBaseObject *file(const char *name) { return kvt::buildtest::realFile(catalog(), name); }
  // Finds the shelf record, as opposed to the record of the shelf's file, which file() returns for
  // the same name. Names are matched in upper case with their type, as in S1.BKS, and the result
  // is null if no shelf has that name.
  ACatalogBaseObject *shelf(const char *name)
  {
    ACatalogGroupObjectsSet::Cursor c(*catalog().groupObjectsSet());
    for (c.setToFirst(); c.isValid(); c.setToNext())
      if (c.element()->fileNameType() == name) return c.element();
    return nullptr;
  }
  // Runs a delete; the records that left are deleted as a window would.
  int run(NotebookDelete &job, ScriptedQuestions &q)
  {
    const int rc = job.run(q);
    // takeDeleted() passes the ownership of the removed records to the caller, so they must be
    // deleted here. Pointers a test got from file() or shelf() for removed records are dangling
    // afterwards.
    for (ACatalogBaseObject *record : job.takeDeleted()) delete record;
    return rc;
  }

  // Declared first because the two paths below are initialised from its base(), and members are
  // built in the order of their declaration.
  kvt::test::RepositoryProfile profile_;
  fs::path books_ = profile_.base() / "books";
  fs::path shelves_ = profile_.base() / "shelves";
  ARepository repository_;
};

}  // namespace

TEST_F(NotebookDeleteTest, FilesPageDeletesTheChosenBooksAndNamesTheKeptOnes)
{
  // The refused book stands between the two others, which shows that the job carries on after a
  // file it cannot delete.
  NotebookDelete job(catalog(), NotebookDelete::Page::files, {file("A1.BOO"), file("KEEP.BOO"), file("A2.BOO")});
  ScriptedQuestions q;
  // The result is 1 although one book was kept: it tells that the delete was carried out, not that
  // everything went.
  ASSERT_EQ(run(job, q), 1);
  EXPECT_EQ(q.asked, (Names{"confirm", "referenced", "deleting"}));
  EXPECT_EQ(job.removedCount(), 2u);
  EXPECT_EQ(job.notRemoved(), Names{"KEEP.BOO"});
  EXPECT_FALSE(fs::exists(books_ / "a1.boo"));
  EXPECT_FALSE(fs::exists(books_ / "a2.boo"));
  EXPECT_TRUE(fs::exists(books_ / "keep.boo"));
  EXPECT_EQ(job.endReport(), "2 objects were deleted.\n\nThis object could not be deleted:\n\nKEEP.BOO");
}

TEST_F(NotebookDeleteTest, DeletedRecordsNoCallerTookLeaveTheRowsThatShowThem)
{
  RecordRows rows;
  // The rows are made while both records still exist, and come back in the order of the records
  // given.
  const std::vector<ICnrObj *> shown = rows.rowsFor({file("A1.BOO"), file("KEEP.BOO")});
  {
    NotebookDelete job(catalog(), NotebookDelete::Page::files, {file("A1.BOO")});
    ScriptedQuestions q;
    // Calls the job directly, because the run() helper would take the records and delete them
    // itself.
    ASSERT_EQ(job.run(q), 1);
    ASSERT_EQ(job.removedCount(), 1u);
  }  // the job frees the record nobody took
  // The row outlives its record and now answers null, while the row of the untouched book still
  // leads to its record.
  EXPECT_EQ(recordOf(shown[0]), nullptr);
  EXPECT_EQ(recordOf(shown[1]), file("KEEP.BOO"));
}

TEST_F(NotebookDeleteTest, NoOrCancelDeleteNothing)
{
  // With a shelf file chosen the shelf question is the one question; else
  // the confirmation is.
  const struct {
    const char *name;
    bool withShelf, yes, referencedOk;
    NotebookDelete::ShelfAnswer shelfAnswer;
    Names asked;
  } cases[] = {
      {"No to the confirmation", false, false, true, NotebookDelete::ShelfAnswer::files, {"confirm"}},
      {"Cancel to the shelf question", true, true, true, NotebookDelete::ShelfAnswer::cancel, {"shelf files"}},
      {"Cancel to the referenced files", true, true, false, NotebookDelete::ShelfAnswer::files,
       {"shelf files", "referenced"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The same catalogue serves all three cases, which works only because none of them deletes
    // anything. KEEP.BOO is among the chosen because a listed book is what brings up the question
    // about referenced files.
    std::vector<ACatalogBaseObject *> chosen{file("A1.BOO"), file("KEEP.BOO")};
    if (c.withShelf) chosen.push_back(file("S1.BKS"));
    NotebookDelete job(catalog(), NotebookDelete::Page::files, chosen);
    ScriptedQuestions q;
    q.yes = c.yes;
    q.referencedOk = c.referencedOk;
    q.shelfAnswer = c.shelfAnswer;
    EXPECT_EQ(run(job, q), 0);
    // The missing "deleting" entry shows that the job stopped before it announced any work.
    EXPECT_EQ(q.asked, c.asked);
    EXPECT_TRUE(fs::exists(books_ / "a1.boo"));
    EXPECT_TRUE(fs::exists(shelves_ / "s1.bks"));
  }
}

TEST_F(NotebookDeleteTest, NothingChosenAsksNothingElse)
{
  NotebookDelete job(catalog(), NotebookDelete::Page::files, {});
  ScriptedQuestions q;
  EXPECT_EQ(run(job, q), 0);
  EXPECT_EQ(q.asked, Names{"nothing selected"});
}

// The page is fixed when the job is made: on the shelves page a shelf goes
// as a shelf; on the files page its shelf file goes as the answer says.
TEST_F(NotebookDeleteTest, ThePageFixedAtTheStartDecides)
{
  {
    NotebookDelete job(catalog(), NotebookDelete::Page::files, {file("S1.BKS")});
    ScriptedQuestions q;
    q.shelfAnswer = NotebookDelete::ShelfAnswer::files;
    ASSERT_EQ(run(job, q), 1);
    // No question about referenced files follows, since no chosen file is listed by a shelf.
    EXPECT_EQ(q.asked, (Names{"shelf files", "deleting"}));
    EXPECT_FALSE(fs::exists(shelves_ / "s1.bks"));
    EXPECT_TRUE(fs::exists(books_ / "keep.boo")) << "only the shelf file";
  }
  // On the shelves page the same question: Yes takes the shelf's only book
  // with it, No the shelf file alone.
  for (const auto answer : {NotebookDelete::ShelfAnswer::shelves, NotebookDelete::ShelfAnswer::files}) {
    const bool withBooks = answer == NotebookDelete::ShelfAnswer::shelves;
    SCOPED_TRACE(withBooks ? "shelves page, Yes" : "shelves page, No");
    kvt::buildtest::writeShelf(shelves_ / "s1.bks",
                               kvt::buildtest::shelfText("s1.bks", "Shelf One", {{"keep", "Keep", ""}}));
    kvt::buildtest::writeShelf(books_ / "keep.boo", "book");
    // Builds a new catalogue over the restored files, so both answers start from the same state.
    // Records have to be looked up after this point, in the new catalogue.
    TearDown();
    SetUp();
    NotebookDelete job(catalog(), NotebookDelete::Page::shelves, {shelf("S1.BKS"), file("A1.BOO")});
    ScriptedQuestions q;
    q.shelfAnswer = answer;
    ASSERT_EQ(run(job, q), 1);
    EXPECT_EQ(q.asked, (Names{"shelf files", "deleting"}));
    EXPECT_FALSE(fs::exists(shelves_ / "s1.bks"));
    // Only Shelf One lists keep.boo, so Yes takes the book along and No leaves it.
    EXPECT_EQ(fs::exists(books_ / "keep.boo"), !withBooks);
    EXPECT_TRUE(fs::exists(books_ / "a1.boo")) << "a file record on the shelves page is not a shelf";
    // The file record was passed over, not refused, so the end report does not name it either.
    EXPECT_TRUE(job.notRemoved().empty());
  }
}

// The one question names what goes and what another shelf keeps, from the
// catalogue's own references.
TEST_F(NotebookDeleteTest, TheShelfQuestionNamesTheShelvesIndexesBooksAndTheKeptOnes)
{
  kvt::buildtest::writeShelf(books_ / "s2.bki", "index");
  // The second shelf shares keep.boo with Shelf One and is alone in listing a2.boo, so the
  // question must put one under the kept books and the other under the books that go. The last
  // argument ties the shelf to the index s2.bki.
  kvt::buildtest::writeShelf(shelves_ / "s2.bks",
                             kvt::buildtest::shelfText("s2.bks", "Shelf Two", {{"keep", "Keep", ""}, {"a2", "A2", ""}},
                                                       "s2"));
  TearDown();
  SetUp();
  NotebookDelete job(catalog(), NotebookDelete::Page::shelves, {shelf("S2.BKS")});
  ScriptedQuestions q;
  // Cancel is enough here, as the text is complete before the answer is given.
  q.shelfAnswer = NotebookDelete::ShelfAnswer::cancel;
  EXPECT_EQ(run(job, q), 0);
  EXPECT_EQ(q.question, "Delete this shelf?\n\n"
                        "Yes deletes the shelf, its index and the books no other shelf lists:\n"
                        "   Shelf: S2.BKS\n"
                        "   Indexes: S2.BKI\n"
                        "   Books: A2.BOO\n"
                        "   Kept, as another shelf lists them: KEEP.BOO\n"
                        "No deletes only the shelf file; its index and books stay.\n"
                        "Cancel deletes nothing.");
}

TEST(ShelfDeleteQuestion, Texts)
{
  using kvt::maintenance::ShelfDeletePlan;
  const struct {
    const char *name;
    // The lists are, in order, the shelves, their indexes, the books that go, the books kept and
    // the other chosen files. An empty index list is written as "none", while an empty kept list
    // or file list leaves its line out. Of thirteen books the line shows twelve and then "...".
    ShelfDeletePlan plan;
    std::string text;
  } cases[] = {
      {"two shelves, nothing kept, other files",
       {{"S1.BKS", "S2.BKS"}, {}, {"B.BOO"}, {}, {"X.BOO"}},
       "Delete these 2 shelves?\n\n"
       "Yes deletes the shelves, their indexes and the books no other shelf lists:\n"
       "   Shelves: S1.BKS, S2.BKS\n   Indexes: none\n   Books: B.BOO\n"
       "No deletes only the shelf files; their indexes and books stay.\nCancel deletes nothing.\n\n"
       "The other chosen files are deleted too, unless a shelf still lists them:\n   Files: X.BOO"},
      {"more books than a line shows",
       {{"S.BKS"}, {}, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}, {}, {}},
       "Delete this shelf?\n\n"
       "Yes deletes the shelf, its index and the books no other shelf lists:\n"
       "   Shelf: S.BKS\n   Indexes: none\n   Books: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, ...\n"
       "No deletes only the shelf file; its index and books stay.\nCancel deletes nothing."},
  };
  for (const auto &c : cases) EXPECT_EQ(kvt::maintenance::shelfDeleteQuestion(c.plan), c.text) << c.name;
}

TEST_F(NotebookDeleteTest, ARecordTheCatalogueNoLongerHoldsIsLeftAlone)
{
  // Never added to the catalogue, so the job must neither count it as removed nor report it as
  // left. It lives on the stack, and run() would call delete on it if the job handed it out.
  ACatalogFileObject stranger;
  NotebookDelete job(catalog(), NotebookDelete::Page::files, {&stranger, file("A1.BOO")});
  ScriptedQuestions q;
  ASSERT_EQ(run(job, q), 1);
  EXPECT_EQ(job.removedCount(), 1u);
  EXPECT_TRUE(job.notRemoved().empty());
}

// Another window deletes a chosen record while the shelf question is open,
// and new records are made meanwhile, one of them where the deleted one
// was: the delete acts only on the chosen records that are still there.
TEST_F(NotebookDeleteTest, ARecordFreedDuringAQuestionIsNotTakenForARecordMadeAtItsAddress)
{
  // Written after SetUp(), so the catalogue has no record of it until the other window makes one.
  kvt::buildtest::writeShelf(books_ / "new.boo", "book");
  // Once the other window has deleted this record, the pointer serves only for comparing
  // addresses.
  ACatalogBaseObject *freed = file("A2.BOO");
  ACatalogBaseObject *made = nullptr;
  struct OtherWindow : ScriptedQuestions {
    std::function<void()> meanwhile;
    NotebookDelete::ShelfAnswer shelfFiles(const IString &text) override
    {
      // Runs before the answer is returned, so the catalogue changes after the job was given its
      // records and before it deletes any.
      meanwhile();
      return ScriptedQuestions::shelfFiles(text);
    }
  } q;
  q.meanwhile = [&] {
    ACatalogFileObjectsSet files;
    ACatalogGroupObjectsSet shelves;
    files.add(static_cast<ACatalogFileObject *>(freed));
    ASSERT_EQ(kvt::catalog::DeleteJob(catalog()).run(&files, &shelves, nullptr, nullptr), 0);
    // Records of one kind come from a pool: the freed place is taken again
    // by one of the next records made.
    for (int i = 0; i < 64 && made != freed; ++i) {
      // The first record stands for a real file, new.boo; the spares only use up places in the
      // pool, and their file is never written. The loop ends as soon as a record lands on the
      // freed address, or after 64 tries.
      auto *record = new ACatalogFileObject(i == 0 ? "NEW" : "SPARE" + std::to_string(i), "BOO", "BOOK",
                                            (books_ / (i == 0 ? "new.boo" : "spare.boo")).string(), "New",
                                            IDate::today(), IDate::today(), nullptr, nullptr);
      record->setKeyField(record->fileNameType());
      made = record;
      // With the new record in the catalogue, a check by address alone would find it there and
      // take it for the chosen one.
      catalog().fileObjectsSet()->add(record);
    }
  };
  // The shelf file is among the chosen so that the job asks the shelf question, which is where the
  // other window acts.
  NotebookDelete job(catalog(), NotebookDelete::Page::files, {file("A1.BOO"), file("S1.BKS"), freed});
  ASSERT_EQ(run(job, q), 1);
  EXPECT_EQ(q.asked, (Names{"shelf files", "deleting"}));
  // Reuse of the address is not guaranteed, so a run without it still passes but says that the
  // hard case did not occur.
  if (made != freed) std::cerr << "no record was made at the freed address; the serial check was not needed\n";
  EXPECT_TRUE(job.notRemoved().empty());
  EXPECT_FALSE(fs::exists(books_ / "a1.boo"));
  // This file went with the other window's delete, not with this job.
  EXPECT_FALSE(fs::exists(books_ / "a2.boo"));
  EXPECT_TRUE(fs::exists(books_ / "new.boo"));
  EXPECT_NE(file("NEW.BOO"), nullptr);
}

TEST(NotebookDeleteReport, Texts)
{
  Names many;
  // Makes F0.BOO to F24.BOO, five more than the report lists.
  for (int i = 0; i < 25; ++i) many.push_back("F" + std::to_string(i) + ".BOO");
  const struct {
    const char *name;
    unsigned long removed;
    Names left;
    std::string text;
  } cases[] = {
      {"one", 1, {}, "1 object was deleted."},
      {"none", 0, {"A.BOO", "B.BOO"}, "0 objects were deleted.\n\nThese 2 objects could not be deleted:\n\nA.BOO\nB.BOO"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NotebookDelete::endReportText(c.removed, c.left).str(), c.text);
  }
  // Twenty names at most.
  const std::string cut = NotebookDelete::endReportText(3, many).str();
  EXPECT_NE(cut.find("These 25 objects could not be deleted:\n\nF0.BOO\n"), std::string::npos);
  // F0 to F19 are the twenty names shown, and the dots stand for the other five. The heading still
  // counts all 25.
  EXPECT_NE(cut.find("\nF19.BOO\n...") , std::string::npos);
  EXPECT_EQ(cut.find("F20.BOO"), std::string::npos);
}
