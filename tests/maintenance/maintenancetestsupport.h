#pragma once
// Steps shared by the maintenance window tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "maintenance/catalogmarks.h"
#include "maintenance/mynotebook.h"
#include "maintenance/recordrow.h"
#include "maintenance/replacedbytable.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/inotebook.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/acatalogbaseobject.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/arepository.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogfile.h"

namespace kvt::test {

// Records marked as replaced by a name, in the table of a catalogue of
// their own, for as long as this lives.
struct NamedMarks {
  explicit NamedMarks(std::vector<kvt::maintenance::NameMark> names)
  {
    kvt::maintenance::CatalogMarks marks;
    marks.names = std::move(names);
    table->assign(marks);
  }
  ARepository repository;
  ACatalog catalog{&repository, nullptr};
  std::shared_ptr<kvt::maintenance::ReplacedByTable> table = kvt::maintenance::ReplacedByTable::of(catalog);
};

// The container's row of a record; null when it shows none.
inline ICnrObj *rowOf(const ICnrCtl &container, const ACatalogBaseObject *record)
{
  for (ICnrObj *object : container.objects())
    if (recordOf(object) == record) return object;
  return nullptr;
}

// Selects exactly the records of these names ("NAME.TYPE") in the container.
inline void selectByName(ICnrCtl *container, const std::vector<std::string> &names)
{
  for (ICnrObj *object : container->objects()) {
    auto *record = recordOf(object);
    const bool wanted = std::find(names.begin(), names.end(), record->fileNameType().str()) != names.end();
    container->setSelected(object, wanted);
  }
}

// Turns the notebook to a page (1 Shelves, 2 Files, 3 Missing) and waits
// until the notebook has handled the change.
inline void turnToPage(MyNoteBook &frame, int page)
{
  const unsigned long changes = frame.pageChanges();
  const bool shown = frame.pageShown() == page;
  frame.notebook()->turnToPage(frame.page(page));
  if (!shown) {
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame.pageChanges() > changes; }));
  }
}

// Chooses Delete in the notebook and waits until that delete has ended
// (its questions answered by the script).
inline void deleteAndWait(MyNoteBook &frame)
{
  const unsigned long before = frame.deletesEnded();
  kvt::uitest::chooseMenuItem(frame, MyNoteBook::deleteId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame.deletesEnded() > before; }));
  kvt::uitest::settle();
}

// The records of the repository's catalogue file as the next start reads
// them, sorted: "NAME.TYPE title" for a file, "shelf NAME.TYPE title" for a
// shelf; one "unreadable N" when the read gives N (1: no file).
inline std::vector<std::string> recordsInCatalogFile(ARepository &repository)
{
  ACatalog file(&repository, nullptr);
  kvt::catalog::CatalogFile reading(file);
  if (const int rc = reading.read(); rc != 0) return {"unreadable " + std::to_string(rc)};
  std::vector<std::string> out;
  for (ACatalogFileObject *f : kvt::buildtest::fileRecords(file))
    out.push_back(f->fileNameType().str() + " " + f->title().str());
  for (ACatalogGroupObject *g : kvt::buildtest::shelfRecords(file))
    out.push_back("shelf " + g->fileNameType().str() + " " + g->title().str());
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace kvt::test
