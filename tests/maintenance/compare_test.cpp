// The compares of the maintenance containers and the Sort items per page.
#include <gtest/gtest.h>

#include <memory>

#include "maintenance/acatalogcnrfns.h"
#include "maintenancetestsupport.h"
#include "maintenance/mynotebook.h"
#include "maintenance/recordrow.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/catalogtestsupport.h"

namespace {

using K = ACatalogCnrCompareFn;

// Checks the result that ACatalogCnrCompareFn gives for two records under several kinds of
// compare, and which kind MyNoteBook::sortKind picks for a Sort command on a given page. The first
// test builds two book records whose fields differ in a known way, wraps them in rows and compares
// them both ways round. The second needs no records: it asks for the kind by command and page
// number.
TEST(CatalogCompare, Table)
{
  auto shelfA = std::unique_ptr<ACatalogFileObject>(kvt::test::fileRecord("SA", "bks"));
  auto shelfB = std::unique_ptr<ACatalogFileObject>(kvt::test::fileRecord("SB", "bks"));
  ACatalogGroupObject groupA(shelfA.get());
  ACatalogGroupObject groupB(shelfB.get());
  groupA.setTitle("zulu");
  groupB.setTitle("Alpha");
  auto make = [](const char *name, const char *type, const char *title, int count, ACatalogGroupObject *missingFrom) {
    std::unique_ptr<ACatalogFileObject> f(kvt::test::fileRecord(name, type));
    f->setTitle(title);
    f->setReferenceCount(count);
    f->setMissingFromGroup(missingFrom);
    return f;
  };
  // The counts 2 and 10 tell a number compare from a text compare: as text "10" sorts before "2",
  // which would give 1 instead of -1.
  auto a = make("ABC", "boo", "title", 2, &groupA);
  auto b = make("abd", "bki", "TITLE", 10, &groupB);
  const kvt::test::NamedMarks marks({{a.get(), "ZZ"}});  // b is replaced by nothing
  struct Case {
    K::Kind kind;
    int expected;  // compare(a, b)
  };
  const Case cases[] = {
      {K::title, 0},            // letter case does not count
      {K::fileName, -1},        // ABC < ABD
      {K::fileType, 1},         // BOO > BKI
      {K::replacedBy, 1},       // "ZZ" after ""
      {K::replaces, 0},
      {K::referenceCount, -1},  // 2 before 10: a number
      {K::missingShelfName, -1},
      {K::missingShelfTitle, 1},  // ZULU after ALPHA
  };
  RecordRow rowA(a.get());
  RecordRow rowB(b.get());
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(K(c.kind).compare(&rowA, &rowB, nullptr), c.expected);
    // Swapping the rows must flip the sign, so an expected 0 has to stay 0 and a -1 has to become
    // exactly 1.
    EXPECT_EQ(K(c.kind).compare(&rowB, &rowA, nullptr), -c.expected);
  }
}

TEST(CatalogCompare, SortItemsFollowThePage)
{
  struct Case {
    unsigned long command;
    // The kind expected on pages 1 and 2, then the kind expected on page 3.
    K::Kind other, missing;
  };
  const Case cases[] = {
      {MyNoteBook::sortTitleId, K::title, K::title},
      {MyNoteBook::sortFileNameId, K::fileName, K::fileName},
      {MyNoteBook::sortFileTypeId, K::fileType, K::missingShelfName},
      {MyNoteBook::sortReplacedId, K::replacedBy, K::fileType},
      {MyNoteBook::sortReferenceCountId, K::referenceCount, K::missingShelfTitle},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(MyNoteBook::sortKind(c.command, 1), c.other);
    EXPECT_EQ(MyNoteBook::sortKind(c.command, 2), c.other);
    EXPECT_EQ(MyNoteBook::sortKind(c.command, 3), c.missing);
  }
}

}  // namespace
