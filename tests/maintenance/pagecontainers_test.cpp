// A page container that cannot be made: its message, the exception's
// message, and no notebook left to work with (the entry returns without
// running the notebook's loop).
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/windowtestsupport.h"
#include "maintenance/maintenanceentry.h"
#include "maintenance/mynotebook.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogcreatejob.h"
#include "repository/repositorytestsupport.h"

namespace fs = std::filesystem;
using kvt::buildtest::shelfText;
using kvt::buildtest::writeShelf;

namespace {

// Builds a small real catalogue from one book and one shelf, then runs mainRepositoryMGMT over it
// three times, each time with window creation set to fail for another page container id. Each run
// has answers scripted for two message boxes, and the boxes it showed are checked after its thread
// has ended. The three runs share one repository and catalogue, so a failed start must leave both
// fit for the next.
TEST(PageContainers, AContainerThatCannotBeMadeIsReportedAndTheNotebookEnds)
{
  kvt::test::RepositoryProfile profile;
  const fs::path books = profile.base() / "books";
  const fs::path shelves = profile.base() / "shelves";
  writeShelf(books / "b.boo", "book");
  writeShelf(shelves / "s1.bks", shelfText("s1.bks", "Shelf One", {{"b", "Book B", ""}}));
  ARepository repository;
  kvt::test::describeLocal(repository, "Local", IString(books.string()), IString(shelves.string()));
  auto *catalog = new ACatalog(&repository, nullptr);
  ASSERT_EQ(kvt::catalog::CreateJob(*catalog).run(nullptr), 0);
  repository.setCatalog(catalog);

  const struct {
    unsigned long id;
    const char *text;
  } pages[] = {
      {MyNoteBook::filesContainerId, "Error starting Files container control"},
      {MyNoteBook::shelvesContainerId, "Error starting Shelves Container control"},
      {MyNoteBook::missingContainerId, "Error starting Shleves With Missing Books Container control"},
  };
  for (const auto &page : pages) {
    SCOPED_TRACE(page.text);
    // The scripts start afresh for each page, as the count of two boxes below is for one run.
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    kvt::uitest::answerMessageBox(IMessageBox::ok, page.text);
    kvt::uitest::answerMessageBox(IMessageBox::ok, "XXXXXX");
    kvt::uitest::failWindowCreation(page.id);
    // Starts at -1 so that the 0 checked below can only come from the entry's return. It is
    // declared outside the worker's block because the worker writes it by reference.
    std::atomic<int> result{-1};
    {
      Worker worker([&] { result = mainRepositoryMGMT(&repository, nullptr); });
      ASSERT_TRUE(worker.join());
    }
    EXPECT_EQ(result.load(), 0);
    const auto boxes = kvt::uitest::messageBoxes();
    // An ASSERT, since the lines below index both boxes.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title.str(), "Error");
    EXPECT_EQ(boxes[0].text.str(), page.text);
    EXPECT_EQ(boxes[0].icon, 1);
    EXPECT_NE(boxes[1].text.str().find("XXXXXX"), std::string::npos);
  }
  kvt::uitest::disableScripts();
  // The test owns the catalogue it made; clearing the pointer keeps the repository from holding a
  // deleted one.
  delete repository.catalog();
  repository.setCatalog(nullptr);
}

} // namespace
