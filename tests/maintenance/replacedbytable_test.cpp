// The ReplacedBy table: what a record shows, what a delete leaves, and
// how long the marks of a catalogue live.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "maintenance/catalogmarks.h"
#include "maintenance/replacedbytable.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/arepository.h"
#include "repository/catalogtestsupport.h"

namespace {

using kvt::maintenance::CatalogMarks;
using kvt::maintenance::ReplacedByTable;

class ReplacedByTableTest : public ::testing::Test {
protected:
  ACatalogFileObject *record(const char *name)
  {
    records_.emplace_back(kvt::test::fileRecord(name, "BOO"));
    return records_.back().get();
  }
  std::vector<std::unique_ptr<ACatalogFileObject>> records_;
  ARepository repository_;
  ACatalog one_{&repository_, nullptr};
  ACatalog other_{&repository_, nullptr};
};

// A name mark wins over a record mark; the last of two name marks counts;
// a new set of marks replaces the old one whole.
TEST_F(ReplacedByTableTest, MarksShowTheirNames)
{
  ACatalogFileObject *a = record("DOC1"), *b = record("DOC2"), *c = record("DOC3"), *shelf = record("S1");
  const std::shared_ptr<ReplacedByTable> table = ReplacedByTable::of(one_);
  CatalogMarks marks;
  marks.files = {{c, b}, {a, b}};  // not in record order
  marks.shelves = {{shelf, c}};
  marks.names = {{c, "FIRST"}, {c, "LAST"}};
  kvt::maintenance::applyCatalogMarks(one_, marks);
  EXPECT_TRUE(marks.files.empty() && marks.shelves.empty() && marks.names.empty());
  EXPECT_EQ(ReplacedByTable::name(a), "DOC2");
  EXPECT_EQ(ReplacedByTable::by(a), b);
  EXPECT_EQ(ReplacedByTable::name(c), "LAST");
  EXPECT_EQ(ReplacedByTable::by(c), b);
  EXPECT_EQ(ReplacedByTable::name(shelf), "DOC3");
  EXPECT_EQ(ReplacedByTable::name(b), "");
  EXPECT_EQ(ReplacedByTable::by(b), nullptr);

  marks.files = {{b, a}};
  kvt::maintenance::applyCatalogMarks(one_, marks);
  EXPECT_EQ(ReplacedByTable::name(b), "DOC1");
  for (ACatalogFileObject *gone : {a, c, shelf}) EXPECT_EQ(ReplacedByTable::name(gone), "") << gone->fileName();
}

// Before records are freed: their own marks and the marks naming them go,
// the others stay.
TEST_F(ReplacedByTableTest, ForgottenRecordsLeaveNoMark)
{
  ACatalogFileObject *a = record("DOC1"), *b = record("DOC2"), *c = record("DOC3"), *d = record("DOC4");
  const std::shared_ptr<ReplacedByTable> table = ReplacedByTable::of(one_);
  CatalogMarks marks;
  marks.files = {{a, b}, {c, d}, {b, d}};
  marks.names = {{d, "OTHER"}};
  kvt::maintenance::applyCatalogMarks(one_, marks);
  kvt::maintenance::forgetRecords(one_, {b, d});
  EXPECT_EQ(ReplacedByTable::name(a), "");
  EXPECT_EQ(ReplacedByTable::by(a), nullptr);
  EXPECT_EQ(ReplacedByTable::name(c), "");
  EXPECT_EQ(ReplacedByTable::name(d), "");
}

// The windows of one catalogue share its table; another catalogue's marks
// are apart; marks nobody holds are not kept, and a table goes with its
// last holder.
TEST_F(ReplacedByTableTest, ATableLivesWhileAWindowHoldsIt)
{
  ACatalogFileObject *a = record("DOC1"), *b = record("DOC2"), *x = record("X1"), *y = record("X2");
  CatalogMarks marks;
  marks.files = {{a, b}};
  kvt::maintenance::applyCatalogMarks(one_, marks);
  EXPECT_EQ(ReplacedByTable::name(a), "");
  EXPECT_EQ(ReplacedByTable::held(one_), nullptr);

  std::shared_ptr<ReplacedByTable> notebook = ReplacedByTable::of(one_);
  std::shared_ptr<ReplacedByTable> view = ReplacedByTable::of(one_);
  EXPECT_EQ(notebook, view);
  const std::shared_ptr<ReplacedByTable> otherTable = ReplacedByTable::of(other_);
  EXPECT_NE(otherTable, notebook);
  marks.files = {{a, b}};
  kvt::maintenance::applyCatalogMarks(one_, marks);
  marks.files = {{x, y}};
  kvt::maintenance::applyCatalogMarks(other_, marks);
  EXPECT_EQ(ReplacedByTable::name(a), "DOC2");
  EXPECT_EQ(ReplacedByTable::name(x), "X2");

  notebook.reset();
  EXPECT_EQ(ReplacedByTable::name(a), "DOC2");
  view.reset();
  EXPECT_EQ(ReplacedByTable::held(one_), nullptr);
  EXPECT_EQ(ReplacedByTable::name(a), "");
  EXPECT_EQ(ReplacedByTable::name(x), "X2");
}

}  // namespace
