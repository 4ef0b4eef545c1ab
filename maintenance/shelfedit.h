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
//
// The send is part of the edit: the window keeps the edit (a SentEdit)
// until its send has ended, and a send that left shelves unsent gives
// their names to sendRefused, which puts back what the edit changed in
// them (records, titles, cached files) and writes the catalogue again.
// An exclusion counts as running (RecordJobs) until then.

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

// What a refused send put back.
struct SendPutBack {
  // What stayed ("The title stays X.", "Nothing was excluded: ..."), then
  // what could not be put back, each with the file and the reason; empty
  // when the edit touched none of the unsent shelves.
  std::string said;
  // The records that came back into the catalogue, for the window's pages.
  std::vector<ACatalogBaseObject *> back;
};

// An edit whose cached shelf files were rewritten and whose catalogue was
// written, while its send runs.
class SentEdit {
public:
  virtual ~SentEdit() = default;
  // On the send's thread, after it ended with unsent (the repository
  // names of the shelves that did not arrive): the edit leaves those
  // shelves. Waits for the catalogue's run guard, so no delete frees a
  // record meanwhile. Once only.
  virtual SendPutBack sendRefused(const std::vector<IString> &unsent) = 0;
};

// Exclude from shelf: the chosen missing books leave their shelves' files
// (every file rewritten or none), then the catalogue and its shelves'
// missing sets.
class ShelfExclusion : public SentEdit {
public:
  ShelfExclusion(ACatalog &catalog, RecordJobs &jobs, ShelfTransfer &transfer,
                 const std::vector<ACatalogBaseObject *> &chosen);
  ~ShelfExclusion();
  ShelfExclusion(const ShelfExclusion &) = delete;
  ShelfExclusion &operator=(const ShelfExclusion &) = delete;

  // Counts as Job::exclusion until this goes when it rewrote shelves (a
  // send follows), else until it returns.
  ShelfEditReport run();
  // The records that left the catalogue, now the caller's to take out of
  // its containers and delete; asked once.
  std::vector<ACatalogBaseObject *> takeExcluded();
  // The records that left the catalogue, still this one's: freed when it
  // goes, unless a refused send brought them back.
  const std::vector<ACatalogBaseObject *> &excluded() const { return excluded_; }
  // Books missing from the unsent shelves come back to them and to the
  // catalogue, and those shelves' cached files get their texts back.
  SendPutBack sendRefused(const std::vector<IString> &unsent) override;

private:
  struct Chosen {
    ACatalogBaseObject *record;
    std::uint64_t serial;
  };
  struct Missing {
    ACatalogFileObject *record;
    ACatalogGroupObject *shelf;
    std::string fileName;
    bool index;
  };
  // A shelf whose cached file the exclusion rewrote, for a put-back.
  struct Rewritten {
    ACatalogGroupObject *shelf;
    std::uint64_t serial;
    std::string path;
    std::string before;
    IString repositoryName;
  };
  ShelfEditReport exclude();
  ACatalog &catalog_;
  RecordJobs &jobs_;
  ShelfTransfer &transfer_;
  std::vector<Chosen> chosen_;
  std::vector<ACatalogBaseObject *> excluded_;
  // What a refused send puts back: set once the catalogue was written.
  std::vector<Missing> missing_;
  std::vector<Rewritten> rewritten_;
  bool holdsJob_ = false;
};

// Edit title: the shelf and its title are fixed when the edit begins; the
// container's in-place edit then stores what the user types into the
// shelf record. finish rewrites the cached shelf file with the cleaned
// title and gives it to the shelf, its own file record and its index
// record; a cancelled, refused or failed edit puts the title back.
class TitleEdit : public SentEdit {
public:
  TitleEdit(ACatalog &catalog, ACatalogGroupObject &shelf);
  ACatalogGroupObject *shelf() const { return shelf_; }
  const IString &titleBefore() const { return before_; }
  // After the container's edit ended: confirmed when the user ended it
  // with Enter (the record's edit mark). The report's shelves hold the
  // shelf when its file was rewritten.
  ShelfEditReport finish(RecordJobs &jobs, ShelfTransfer &transfer);
  // The shelf unsent: its records get back the titles they had before the
  // edit and its cached file its text.
  SendPutBack sendRefused(const std::vector<IString> &unsent) override;

private:
  struct Titled {
    ACatalogBaseObject *record;
    std::uint64_t serial;
    IString title;  // before the edit
  };
  bool stillHeld() const;
  // Gives title to the shelf, its own file record and its index records;
  // the titles they had, for a put-back.
  std::vector<Titled> setTitles(const IString &title);
  ACatalog &catalog_;
  ACatalogGroupObject *shelf_;
  std::uint64_t serial_;
  IString before_;
  // What a refused send puts back: set once the catalogue was written.
  ShelfTransfer *transfer_ = nullptr;
  std::vector<Titled> titled_;
  std::string path_;
  std::string text_;
  IString repositoryName_;
};

}  // namespace kvt::maintenance
