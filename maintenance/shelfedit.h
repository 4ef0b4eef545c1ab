#pragma once
// The shelf edits of the maintenance notebook: excluding a missing book
// from its shelf and editing a shelf's title, each with its rewrite of the
// cached shelf file (shelfrewrite.h) and its records.
//
// Each is made on the window's thread with what it acts on (the chosen
// records, held by address and serial, or the shelf whose title is edited)
// and run there once the user has answered. run asks RecordJobs first: a
// refused edit changes nothing and names the job that holds the records.
// Cached shelf files are rewritten through a temporary file and a rename,
// under the transfer's cache mutex, so a send's snapshot never takes half
// an edit; their stamps leave the cache's record first, so the next build
// reads those shelves from the repository. The catalogue file is written
// before the report; when it cannot be, the records, titles and cached
// files are put back and the failure says so. Nothing here shows a
// window: the end report carries what failed
// (the file and the reason) and what the window does next (the shelves to
// send, the records to take out of its containers).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "maintenance/recordjobs.h"
#include "maintenance/shelfrewrite.h"
#include "platform/base/istring.h"

class ACatalog;
class ACatalogBaseObject;
class ACatalogFileObject;
class ACatalogGroupObject;

namespace kvt::maintenance {

class ShelfTransfer;

struct ShelfEditReport {
  // The running job that refused this one; Job::none when it ran.
  Job refusedBy = Job::none;
  // Failures met on the way that did not end the edit (a shelf file that
  // could not be fetched), in order.
  std::vector<std::string> notes;
  // What ended the edit with nothing changed: the file and the reason.
  std::string failure;
  // The shelves whose cached files were rewritten, to send.
  std::vector<ACatalogGroupObject *> shelves;
};

// Exclude from shelf: the chosen missing books leave their shelves' files
// (every file rewritten or none), then the catalogue and its shelves'
// missing sets.
class ShelfExclusion {
public:
  ShelfExclusion(ACatalog &catalog, RecordJobs &jobs, ShelfTransfer &transfer,
                 const std::vector<ACatalogBaseObject *> &chosen);
  ~ShelfExclusion();
  ShelfExclusion(const ShelfExclusion &) = delete;
  ShelfExclusion &operator=(const ShelfExclusion &) = delete;

  ShelfEditReport run();
  // The records that left the catalogue, now the caller's to take out of
  // its containers and delete; asked once.
  std::vector<ACatalogBaseObject *> takeExcluded();

private:
  struct Chosen {
    ACatalogBaseObject *record;
    std::uint64_t serial;
  };
  ShelfEditReport exclude();
  ACatalog &catalog_;
  RecordJobs &jobs_;
  ShelfTransfer &transfer_;
  std::vector<Chosen> chosen_;
  std::vector<ACatalogBaseObject *> excluded_;
};

// Edit title: the shelf and its title are fixed when the edit begins; the
// container's in-place edit then stores what the user types into the
// shelf record. finish rewrites the cached shelf file with the cleaned
// title and gives it to the shelf, its own file record and its index
// record; a cancelled, refused or failed edit puts the title back.
class TitleEdit {
public:
  TitleEdit(ACatalog &catalog, ACatalogGroupObject &shelf);
  ACatalogGroupObject *shelf() const { return shelf_; }
  const IString &titleBefore() const { return before_; }
  // After the container's edit ended: confirmed when the user ended it
  // with Enter (the record's edit mark). The report's shelves hold the
  // shelf when its file was rewritten.
  ShelfEditReport finish(RecordJobs &jobs, ShelfTransfer &transfer);

private:
  bool stillHeld() const;
  // Gives title to the shelf, its own file record and its index records;
  // the titles they had, for a put-back.
  std::vector<std::pair<ACatalogBaseObject *, IString>> setTitles(const IString &title);
  ACatalog &catalog_;
  ACatalogGroupObject *shelf_;
  std::uint64_t serial_;
  IString before_;
};

}  // namespace kvt::maintenance
