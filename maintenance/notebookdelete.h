#pragma once
// NotebookDelete: one delete of the maintenance notebook, apart from the
// window that starts it.
//
// What it acts on is fixed when it is made: the kind of page (files or
// shelves) and the records chosen there, read while the user confirms. A
// page turned later changes neither. A record is held by its address and
// serial: after every question only the chosen records that the catalogue
// still holds take part, never a record made since at a freed address.
// The window that runs it holds the catalogue's delete job
// (ACatalog::beginDeleteJob) from before the records are read to its end. run() asks its questions through
// Questions (the notebook shows message boxes, tests answer from a table),
// decides per record what goes, hands the lists to the catalogue, writes
// the catalogue file before it reports, and keeps what left it. The caller then takes the deleted records out of its
// containers and deletes them (takeDeleted), and shows endReport(), which
// says how many objects were removed and names those that were not.
//
// run() runs on the notebook's delete thread; nothing here touches a widget
// except chosenRecords, which reads a container.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/istring.h"

class ACatalog;
class ACatalogBaseObject;
class ACatalogFileObject;
class ACatalogGroupObject;
class ICnrCtl;

namespace kvt::maintenance {

// What a delete of shelves takes with them, by "NAME.TYPE": the shelves'
// own files, their indexes, the books no shelf outside the delete lists,
// the books kept because another shelf lists them, and the other files
// chosen beside the shelves.
struct ShelfDeletePlan {
  std::vector<std::string> shelves, indexes, books, kept, others;
};
// Under the catalogue's record lock.
ShelfDeletePlan planShelfDelete(const std::vector<ACatalogGroupObject *> &shelves,
                                const std::vector<ACatalogFileObject *> &others);
// The one question of a delete that holds shelves, in the notebook and in
// a Files View: Yes deletes the shelves with their indexes and books, No
// the shelf files only, Cancel nothing. It names what goes and what stays.
IString shelfDeleteQuestion(const ShelfDeletePlan &plan);

class NotebookDelete {
public:
  enum class Page { files, shelves };
  // Answers to the shelf-file question.
  enum class ShelfAnswer { shelves, files, cancel };

  class Questions {
  public:
    virtual ~Questions() = default;
    // Nothing was chosen (text 3033).
    virtual void nothingSelected() = 0;
    // Text 3031, when no shelf is chosen: true for Yes.
    virtual bool confirm() = 0;
    // The question of shelfDeleteQuestion, instead of confirm when shelves
    // (or shelf files) are chosen.
    virtual ShelfAnswer shelfFiles(const IString &question) = 0;
    // The warning for files that shelves still list, asked once: true for OK.
    virtual bool referencedFiles() = 0;
    // The lists are made; the catalogue deletes now.
    virtual void deleting() = 0;
  };

  // The selected records of container, or (selectedOnes false) its
  // cursored record alone.
  static std::vector<ACatalogBaseObject *> chosenRecords(ICnrCtl &container, bool selectedOnes);

  NotebookDelete(ACatalog &catalog, Page page, std::vector<ACatalogBaseObject *> records);
  ~NotebookDelete();
  NotebookDelete(const NotebookDelete &) = delete;
  NotebookDelete &operator=(const NotebookDelete &) = delete;

  // 1 when the lists went to the catalogue; 0 when nothing was chosen or
  // the user said No or Cancel (nothing deleted).
  int run(Questions &questions);

  // After run gave 1: how many files went from the repository, and the names
  // (file name and type) of the chosen ones that did not, in the order
  // chosen.
  unsigned long removedCount() const { return removed_; }
  const std::vector<std::string> &notRemoved() const { return notRemoved_; }
  // With the catalogue file and the reason when it could not be written.
  IString endReport() const;
  static IString endReportText(unsigned long removed, const std::vector<std::string> &notRemoved);

  // The records that left the catalogue, now the caller's to take out of
  // its containers and delete; asked once.
  std::vector<ACatalogBaseObject *> takeDeleted();

private:
  struct Chosen {
    ACatalogBaseObject *record;
    std::uint64_t serial;
  };
  // The chosen records the catalogue still holds, in the order chosen;
  // called under the catalogue's record lock.
  std::vector<ACatalogBaseObject *> stillHeld() const;

  ACatalog &catalog_;
  Page page_;
  std::vector<Chosen> records_;
  std::vector<ACatalogBaseObject *> deleted_;
  unsigned long removed_ = 0;
  bool refused_ = false;
  std::vector<std::string> notRemoved_;
};

}  // namespace kvt::maintenance
