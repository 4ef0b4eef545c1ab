#include "maintenance/notebookdelete.h"

#include <mutex>
#include <optional>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include "foundation/texts.h"
#include "maintenance/catalogmarks.h"
#include "maintenance/recordrow.h"
#include "platform/ui/icnrctl.h"
#include "repository/acatalog.h"
#include "repository/catalogdeletejob.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"

namespace kvt::maintenance {

namespace {

// Names shown in the end report; the rest is "...".
constexpr std::size_t namesShown = 20;
// Names shown on one line of the shelf question; the rest is "...".
constexpr std::size_t namesPerLine = 12;

std::string nameLine(const char *label, const std::vector<std::string> &names)
{
  std::string line = std::string("   ") + label + ": ";
  if (names.empty()) return line + "none\n";
  for (std::size_t i = 0; i < names.size() && i < namesPerLine; ++i) line += (i ? ", " : "") + names[i];
  if (names.size() > namesPerLine) line += ", ...";
  return line + "\n";
}

template <class Set> void collect(Set &set, std::unordered_set<const void *> &into)
{
  typename Set::Cursor c(set);
  for (c.setToFirst(); c.isValid(); c.setToNext()) into.insert(c.element());
}

}  // namespace

ShelfDeletePlan planShelfDelete(const std::vector<ACatalogGroupObject *> &shelves,
                                const std::vector<ACatalogFileObject *> &others)
{
  ShelfDeletePlan plan;
  // How many of the chosen shelves list each file: a file goes when no
  // other shelf lists it (as the catalogue's delete counts references).
  std::vector<ACatalogFileObject *> listedInOrder;
  std::unordered_map<ACatalogFileObject *, long> listings;
  std::unordered_set<const ACatalogGroupObject *> seen;
  for (ACatalogGroupObject *shelf : shelves) {
    if (!seen.insert(shelf).second) continue;
    plan.shelves.push_back(shelf->fileNameType().str());
    if (ACatalogFileObjectsSet *set = shelf->fileObjectsSet()) {
      ACatalogFileObjectsSet::Cursor c(*set);
      for (c.setToFirst(); c.isValid(); c.setToNext())
        if (listings[c.element()]++ == 0) listedInOrder.push_back(c.element());
    }
  }
  for (ACatalogFileObject *file : listedInOrder) {
    const std::string name = file->fileNameType().str();
    if (file->referenceCount() > listings[file]) plan.kept.push_back(name);
    else if (IString::upperCase(file->pcFileType()) == "BKI") plan.indexes.push_back(name);
    else plan.books.push_back(name);
  }
  for (ACatalogFileObject *file : others) plan.others.push_back(file->fileNameType().str());
  return plan;
}

IString shelfDeleteQuestion(const ShelfDeletePlan &plan)
{
  const bool one = plan.shelves.size() == 1;
  std::string text =
      one ? "Delete this shelf?\n\n" : formatMessage("Delete these %zu shelves?\n\n", plan.shelves.size()).str();
  text += one ? "Yes deletes the shelf, its index and the books no other shelf lists:\n"
              : "Yes deletes the shelves, their indexes and the books no other shelf lists:\n";
  text += nameLine(one ? "Shelf" : "Shelves", plan.shelves);
  text += nameLine("Indexes", plan.indexes);
  text += nameLine("Books", plan.books);
  if (!plan.kept.empty()) text += nameLine("Kept, as another shelf lists them", plan.kept);
  text += one ? "No deletes only the shelf file; its index and books stay.\n"
              : "No deletes only the shelf files; their indexes and books stay.\n";
  text += "Cancel deletes nothing.";
  if (!plan.others.empty())
    text += "\n\nThe other chosen files are deleted too, unless a shelf still lists them:\n" + nameLine("Files", plan.others);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return IString(std::move(text));
}

std::vector<ACatalogBaseObject *> NotebookDelete::chosenRecords(ICnrCtl &container, bool selectedOnes)
{
  std::vector<ACatalogBaseObject *> records;
  ICnrCtl::ObjectCursor cursor(container, selectedOnes ? ICnrCtl::ObjectCursor::selectedObjects
                                                       : ICnrCtl::ObjectCursor::cursoredObject);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (ACatalogBaseObject *record = recordOf(cursor.current())) records.push_back(record);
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
  if (deleted_.empty()) return;
  forgetRecords(catalog_, deleted_);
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
  // One question: about the shelves when any are chosen (on the Files
  // page: shelf files), else the plain confirmation.
  std::optional<ShelfAnswer> shelfAnswer;
  IString shelfQuestion;
  {
    std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
    std::vector<ACatalogGroupObject *> shelves;
    std::vector<ACatalogFileObject *> others;
    for (ACatalogBaseObject *record : stillHeld()) {
      if (auto *shelf = dynamic_cast<ACatalogGroupObject *>(record)) {
        if (page_ == Page::shelves) shelves.push_back(shelf);
      } else if (auto *file = dynamic_cast<ACatalogFileObject *>(record); file && page_ == Page::files) {
        if (file->groupObjectPtr()) shelves.push_back(file->groupObjectPtr());
        else others.push_back(file);
      }
    }
    if (!shelves.empty()) shelfQuestion = shelfDeleteQuestion(planShelfDelete(shelves, others));
  }
  if (shelfQuestion.isEmpty()) {
    if (!questions.confirm()) return 0;
  } else {
    shelfAnswer = questions.shelfFiles(shelfQuestion);
    if (*shelfAnswer == ShelfAnswer::cancel) return 0;
  }

  // Each question lets other windows run meanwhile: the records are looked
  // up again after every one, and only under the catalogue's record lock
  // is a field of one read.
  bool referencedNeeded = false;
  if (page_ == Page::files) {
    std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
    for (ACatalogBaseObject *record : stillHeld()) {
      auto *file = dynamic_cast<ACatalogFileObject *>(record);
      if (file && !file->groupObjectPtr() && file->referenceCount() > 0) referencedNeeded = true;
    }
  }
  if (referencedNeeded && !questions.referencedFiles()) return 0;

  questions.deleting();
  ACatalogFileObjectsSet files, deletedFiles;
  ACatalogGroupObjectsSet shelves, deletedShelves;
  // What is handed over, named before the catalogue may delete it.
  std::vector<std::pair<const void *, std::string>> handed;
  {
    std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
    for (ACatalogBaseObject *record : stillHeld()) {
      if (page_ == Page::shelves) {
        auto *shelf = dynamic_cast<ACatalogGroupObject *>(record);
        if (!shelf) continue;
        // No: the shelf file alone, through its own record.
        if (shelfAnswer == ShelfAnswer::files) {
          if (ACatalogFileObject *own = shelf->fileObjectPtr()) files.add(own);
        } else {
          shelves.add(shelf);
        }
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

  // The count is of the files that went: a shelf's record and its own
  // file's record are one file, a placeholder for a missing book is none.
  // The delete writes the catalogue before any file goes, and names a
  // failure itself.
  // Refused while another window's delete runs in the catalogue: nothing
  // was deleted, and the report says why.
  refused_ = kvt::catalog::DeleteJob(catalog_).run(&files, &shelves, &deletedFiles, &deletedShelves, &removed_) != 0;

  std::unordered_set<const void *> gone;
  collect(deletedFiles, gone);
  collect(deletedShelves, gone);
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
  if (refused_) text += "\n\nAnother delete of this catalog was running: nothing was deleted.";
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
