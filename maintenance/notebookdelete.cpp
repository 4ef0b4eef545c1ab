#include "maintenance/notebookdelete.h"

#include <mutex>
#include <optional>
#include <utility>
#include <unordered_set>

#include "foundation/texts.h"
#include "maintenance/catalogmarks.h"
#include "platform/ui/icnrctl.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"

namespace kvt::maintenance {

namespace {

// Names shown in the end report; the rest is "...".
constexpr std::size_t namesShown = 20;

template <class Set> void collect(Set &set, std::unordered_set<const void *> &into)
{
  typename Set::Cursor c(set);
  for (c.setToFirst(); c.isValid(); c.setToNext()) into.insert(c.element());
}

}  // namespace

std::vector<ACatalogBaseObject *> NotebookDelete::chosenRecords(ICnrCtl &container, bool selectedOnes)
{
  std::vector<ACatalogBaseObject *> records;
  ICnrCtl::ObjectCursor cursor(container, selectedOnes ? ICnrCtl::ObjectCursor::selectedObjects
                                                       : ICnrCtl::ObjectCursor::cursoredObject);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (auto *record = dynamic_cast<ACatalogBaseObject *>(cursor.current())) records.push_back(record);
  return records;
}

NotebookDelete::NotebookDelete(ACatalog &catalog, Page page, std::vector<ACatalogBaseObject *> records)
    : catalog_(catalog), page_(page)
{
  records_.reserve(records.size());
  for (ACatalogBaseObject *record : records) records_.push_back({record, record->serial()});
}

NotebookDelete::~NotebookDelete()
{
  // Records that left the catalogue and that no caller took.
  for (ACatalogBaseObject *record : deleted_) delete record;
}

std::vector<ACatalogBaseObject *> NotebookDelete::stillHeld() const
{
  // Only records the catalogue still holds, each the very record chosen:
  // an address alone may since belong to a record made later.
  std::unordered_set<const void *> held;
  if (catalog_.fileObjectsSet()) collect(*catalog_.fileObjectsSet(), held);
  if (catalog_.groupObjectsSet()) collect(*catalog_.groupObjectsSet(), held);
  std::vector<ACatalogBaseObject *> records;
  for (const Chosen &chosen : records_)
    if (held.count(chosen.record) && chosen.record->serial() == chosen.serial) records.push_back(chosen.record);
  return records;
}

int NotebookDelete::run(Questions &questions)
{
  if (records_.empty()) {
    questions.nothingSelected();
    return 0;
  }
  if (!questions.confirm()) return 0;

  // Each question lets other windows run meanwhile: the records are looked
  // up again after every one, and only under the catalogue's record lock
  // is a field of one read.
  std::optional<ShelfAnswer> shelfAnswer;
  bool referencedAsked = false;
  for (;;) {
    enum class Next { none, shelf, referenced } next = Next::none;
    if (page_ == Page::files) {
      std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
      for (ACatalogBaseObject *record : stillHeld()) {
        auto *file = dynamic_cast<ACatalogFileObject *>(record);
        if (!file) continue;
        if (file->groupObjectPtr()) {
          if (!shelfAnswer) next = Next::shelf;
        } else if (file->referenceCount() > 0 && !referencedAsked) {
          next = Next::referenced;
        }
        if (next != Next::none) break;
      }
    }
    if (next == Next::none) break;
    if (next == Next::shelf) {
      shelfAnswer = questions.shelfFiles();
      if (*shelfAnswer == ShelfAnswer::cancel) return 0;
    } else {
      referencedAsked = true;
      if (!questions.referencedFiles()) return 0;
    }
  }

  questions.deleting();
  ACatalogFileObjectsSet files, deletedFiles;
  ACatalogGroupObjectsSet shelves, deletedShelves;
  // What is handed over, named before the catalogue may delete it.
  std::vector<std::pair<const void *, std::string>> handed;
  {
    std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
    for (ACatalogBaseObject *record : stillHeld()) {
      if (page_ == Page::shelves) {
        if (auto *shelf = dynamic_cast<ACatalogGroupObject *>(record)) shelves.add(shelf);
        continue;
      }
      auto *file = dynamic_cast<ACatalogFileObject *>(record);
      if (!file) continue;
      if (file->groupObjectPtr() && shelfAnswer == ShelfAnswer::shelves) shelves.add(file->groupObjectPtr());
      else files.add(file);
    }
    std::unordered_set<const void *> named;
    auto name = [&](ACatalogBaseObject *record) {
      if (named.insert(record).second) handed.emplace_back(record, record->fileNameType().str());
    };
    {
      ACatalogGroupObjectsSet::Cursor c(shelves);
      for (c.setToFirst(); c.isValid(); c.setToNext()) name(c.element());
    }
    {
      ACatalogFileObjectsSet::Cursor c(files);
      for (c.setToFirst(); c.isValid(); c.setToNext()) name(c.element());
    }
  }

  catalog_.deleteObjects(&files, &shelves, &deletedFiles, &deletedShelves);
  writeFailure_ = recordChanges(catalog_);

  std::unordered_set<const void *> gone;
  collect(deletedFiles, gone);
  collect(deletedShelves, gone);
  removed_ = static_cast<unsigned long>(gone.size());
  for (const auto &[record, name] : handed)
    if (!gone.count(record)) notRemoved_.push_back(name);
  {
    ACatalogFileObjectsSet::Cursor c(deletedFiles);
    for (c.setToFirst(); c.isValid(); c.setToNext()) deleted_.push_back(c.element());
  }
  {
    ACatalogGroupObjectsSet::Cursor c(deletedShelves);
    for (c.setToFirst(); c.isValid(); c.setToNext()) deleted_.push_back(c.element());
  }
  return 1;
}

std::vector<ACatalogBaseObject *> NotebookDelete::takeDeleted() { return std::exchange(deleted_, {}); }

IString NotebookDelete::endReport() const
{
  IString text = endReportText(removed_, notRemoved_);
  if (!writeFailure_.empty()) text += IString("\n\n") + IString(writeFailure_);
  return text;
}

IString NotebookDelete::endReportText(unsigned long removed, const std::vector<std::string> &notRemoved)
{
  std::string text = removed == 1 ? std::string("1 object was deleted.")
                                  : formatMessage("%lu objects were deleted.", removed).str();
  if (!notRemoved.empty()) {
    text += notRemoved.size() == 1 ? "\n\nThis object could not be deleted:\n"
                                   : formatMessage("\n\nThese %zu objects could not be deleted:\n", notRemoved.size())
                                         .str();
    for (std::size_t i = 0; i < notRemoved.size() && i < namesShown; ++i) text += "\n" + notRemoved[i];
    if (notRemoved.size() > namesShown) text += "\n...";
  }
  return IString(std::move(text));
}

}  // namespace kvt::maintenance
