#pragma once

// ACatalogScan: the part of a catalogue build that talks to the repository.
// It lists every directory line (over FTP with CD and LIST, or a PC
// directory read), hands each softcopy file it finds to the catalogue, and
// then brings every shelf file that the catalogue took to the temporary
// directory, one at a time, for the catalogue to link. Results: 0 done, -1
// cancelled by the user.
//
// Shelf copies: a shelf already in the cache (or staged for it) is read
// where it lies; copies for the cache are staged and committed by
// ShelfCache (shelfcache.h), PC shelves read by ShelfReader (shelfreader.h),
// the first of them ahead by ShelfReadAhead (shelfreadahead.h). A host
// shelf not for the cache is fetched as tempDirectory/<name.type>, which
// lives only while its shelf is linked; an empty temporary directory is
// none. Names from listings and records become local names only when they
// are safe leaf names; a shelf whose name is not is left out with a trace
// line. The questions to the user on the host road go to the BuildQuestions
// given (buildquestions.h); with none, the build stops where it would ask.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/istring.h"
#include "platform/os/digest.h"
#include "repository/cachefill.h"
#include "repository/cataloglistings.h"
#include "repository/localremoval.h"
#include "repository/shelfcache.h"
#include "repository/shelfreader.h"
#include "repository/shelfstamps.h"

class AFtpSession;
class ALeafmarkShelf;
namespace kvt::catalog {
class BuildQuestions;
class ShelfReadAhead;
}

class ACatalogScan {
public:
  struct Shelf {
    IString nameInRepository;
    IString fileNameType;  // upper case, as the catalogue's records hold it
  };
  // Takes one file found, and may move its texts away; true when the
  // catalogue took it.
  using FileSink = std::function<bool(kvt::catalog::ListedFile &)>;
  // Links shelf i (in the order taken) from its shelf file, read from the
  // copy at the path given (the empty path when there is none).
  using ShelfLink = std::function<void(std::size_t, const std::filesystem::path &, const ALeafmarkShelf &)>;
  // Leaves shelf i out of the catalogue.
  using ShelfDrop = std::function<void(std::size_t)>;
  // Links shelf i from the previous catalogue's records, when they give
  // the links its last reading gave (shelflinks.h); false when they do
  // not, and shelf i is then read.
  using ShelfCarry = std::function<bool(std::size_t, std::uint64_t links)>;

  // Shelves in cacheDirectory are copied from there; with fillCache, the
  // others are added to it when the build completes. questions (may be
  // null) answers the host road's questions.
  ACatalogScan(std::filesystem::path tempDirectory, std::optional<std::filesystem::path> cacheDirectory,
               bool fillCache = true, kvt::catalog::BuildQuestions *questions = nullptr);
  // Removes the staging directory and what it still holds.
  ~ACatalogScan();
  ACatalogScan(const ACatalogScan &) = delete;
  ACatalogScan &operator=(const ACatalogScan &) = delete;

  // Lists every line over the open session: data-set listings when
  // `dataSets`, else HFS listings. A refused CD or LIST asks whether to go
  // on with the next line.
  int listHost(AFtpSession &session, const std::vector<IString> &lines, bool dataSets, const FileSink &sink);
  // Reads every PC directory line. All lines are read before the first
  // file goes to the sink, and `expect` hears how many files are coming. A
  // line that names no directory here (a share not mounted) or a directory
  // that cannot be listed (missing, unreadable) stops the build before any
  // file is taken: 1, and failureText() names the directory and the reason.
  // A directory that exists and is empty contributes nothing.
  int listPc(const std::vector<IString> &lines, const kvt::catalog::LineResolver &resolve, const FileSink &sink,
             const std::function<void(std::size_t)> &expect = {});
  // listPc in two steps: readPcDirectories reads every line (the same
  // results and failureText()) and keeps the names found; takeListed hands
  // them to the sink and lets them go.
  int readPcDirectories(const std::vector<IString> &lines, const kvt::catalog::LineResolver &resolve);
  void takeListed(const FileSink &sink, const std::function<void(std::size_t)> &expect = {});
  // Between the two, where the build goes on, in a first build of the
  // cache (no stamps recorded beside it): starts reading the first shelves
  // among the names kept (at most kReadAheadShelves), and copying them for
  // the cache, on a thread of its own while the catalogue makes the
  // records; processShelves takes what it read. Nothing where the cache's
  // parent directory would first have to be made.
  void readShelvesAhead(const kvt::catalog::LineResolver &resolve);
  // Between the two: the lines, their directories and the names kept, in
  // order, given to digest.
  void digestListed(kvt::os::Sha256 &digest) const;
  // Between the two: true when every shelf file among the names has links
  // recorded with its stamp, no two of them share a file name, and all but
  // a few would go to the carry without being read, as processShelves
  // tells it (its file and cached copy unchanged since the stamps recorded,
  // shelflinks.h); the few are to be read again. stampsDigest gets the
  // digest of the stamps gone by (ShelfStamps::loadedDigest).
  bool listedShelvesUnchanged(const kvt::catalog::LineResolver &resolve, std::string &stampsDigest);
  // After listedShelvesUnchanged: reads the shelves it left to be read
  // again, staging a copy of each for the cache; true when each gave the
  // links recorded with its stamp (or there were none), and the catalogue
  // then stands for them as it is. Otherwise nothing is left staged.
  bool readAgainGivesRecordedLinks();
  // The shelves read again are not to be kept: their copies go.
  void dropReadAgain();
  // After readAgainGivesRecordedLinks gave true: moves the copies of the
  // shelves read again into the cache and records their new stamps as
  // commitCache does; stampsDigest gets the digest of the stamps recorded
  // (empty when none were read again or the record was not written). The
  // failure, as commitCache gives it.
  [[nodiscard]] IString commitReadAgain(std::string &stampsDigest);

  // Fetches and links every shelf taken, in the order taken. With a
  // session, shelves not in the cache are retrieved from the host (and
  // `noopEvery300` keeps the control connection alive); without one they
  // are read from their PC path, a batch ahead of the linking on a few
  // threads, and copied for the cache from what was read. A shelf file that
  // cannot be read (a cached copy that cannot falls back to the shelf's own
  // file) stops the build: 1, and failureText() names the file and the
  // reason; linked without its books it would drop them from the catalogue.
  // On the PC road a shelf whose file and cached copy are unchanged since
  // the last build goes to carry, when given, without being read.
  int processShelves(AFtpSession *session, bool noopEvery300, const kvt::catalog::LineResolver &resolve,
                     const ShelfLink &link, const ShelfDrop &drop, const ShelfCarry &carry = {});

  const std::vector<Shelf> &shelves() const { return shelves_; }
  // Why the last listPc or processShelves gave 1.
  const IString &failureText() const { return failureText_; }
  // PC road, after processShelves: the digest of the stamps it went by
  // (empty where it loaded none); after commitCache, whether the record of
  // the stamps was to change.
  const std::string &stampsDigest() const { return cache_->recordedStamps().loadedDigest(); }
  bool stampsChanged() const { return cache_->stampsRewritten(); }
  // After commitCache: the digest of the record of stamps it left beside
  // the cache (the one written, else the one loaded); empty where none
  // stands for the copies now there (not written, or no copies staged).
  const std::string &committedStampsDigest() const { return cache_->committedStampsDigest(); }

  // PC road, set before processShelves: the copies for the cache are not
  // made while the shelves are read but kept to be made after the build
  // (cachefill.h): what the build reads and links is the same.
  void setCopiesLater(bool later) { copiesLater_ = later; }
  // After processShelves gave 0 with copiesLater: the copies to make and
  // the cache to commit them to, or none where no copy is owed (then
  // commitCache as without copiesLater). The scan reads no shelf after.
  std::unique_ptr<kvt::catalog::CacheFill> takeCacheFill();

  // Moves the copies fetched during the build into the cache: into a
  // missing or empty cache directory all at once. The staging directory
  // goes, with any copy that could not be moved. Empty when all moved,
  // else (also traced) the first copy not moved with the reason.
  [[nodiscard]] IString commitCache();

private:
  struct Batch;
  // The question after a directory that cannot be read: 0 go on, -1 cancel.
  int askDirectoryError(const IString &message, const IString &directory, const IString &serverText);
  // Stops the reading ahead and matches what it read to the shelves taken:
  // a copy it staged for no shelf, or for one the batches would read
  // otherwise, is removed.
  void endReadAhead();
  // Stops it and removes every copy it staged.
  void dropReadAhead();
  // Moves into the batch the readings ahead of its shelves.
  void takeReadAhead(Batch &batch);
  // PC road: shelf index's copy is one the cache is to get (the first
  // shelf of its name's).
  bool stagesCopyOf(std::size_t index) const;
  // PC road: starts reading the batch of shelves from first on; finishBatch
  // waits for it and takes its staged copies.
  void startBatch(std::size_t first, const kvt::catalog::LineResolver &resolve, Batch &batch);
  void finishBatch(Batch &batch);
  // Waits for the batch's reading, if any, and takes its staged copies.
  void joinBatch(Batch &batch);
  // Reads the batch's shelves that no thread has begun, until none is left.
  void readUnclaimed(Batch &batch) const;
  // Reads now a shelf of the batch that was to be carried over.
  void readCarried(std::size_t index, const kvt::catalog::LineResolver &resolve, kvt::catalog::ReadShelf &read);
  // Takes what reading shelf index gave the cache: its stamp, its staged copy.
  void takeRead(std::size_t index, kvt::catalog::ReadShelf &read);
  // Sets failureText() for a shelf file that cannot be read: 1.
  int shelfUnreadable(const IString &file, const std::string &reason);
  void take(kvt::catalog::ListedFile &file, const FileSink &sink);

  std::filesystem::path tempDirectory_;
  kvt::catalog::BuildQuestions *questions_;
  // Given away with takeCacheFill.
  std::unique_ptr<kvt::catalog::ShelfCache> cache_;
  kvt::catalog::ShelfReader reader_{*cache_};
  // PC road, with copiesLater: the copies the cache is to get.
  bool copiesLater_ = false;
  std::vector<kvt::catalog::CacheFill::Copy> laterCopies_;
  std::vector<Shelf> shelves_;
  // PC road, from readPcDirectories to takeListed: each line's directory
  // and the names read there.
  struct Listed {
    IString line;
    std::filesystem::path directory;
    // The names only: a listed file's texts take some 270 bytes, which
    // would stand beside every record until the last directory is taken.
    std::vector<std::string> names;
  };
  std::vector<Listed> listed_;
  IString failureText_;
  // PC road: for each shelf, the first shelf of its file name, whose file
  // gives the cache's one copy of that name.
  std::vector<std::size_t> firstOfName_;
  // PC road, from listedShelvesUnchanged: the shelves not unchanged since
  // their stamps, and the stamps they give when read again.
  struct ReadAgain {
    std::string leaf;
    std::optional<std::filesystem::path> source;
    const kvt::catalog::ShelfStamps::Entry *recorded = nullptr;
    std::optional<kvt::catalog::ShelfStamps::Entry> stamp;
  };
  std::vector<ReadAgain> readAgain_;
  // PC road: unchanged shelves go to the carry-over instead of being read.
  bool carrying_ = false;
  bool readAheadTaken_ = false;  // a batch took a shelf read ahead
  // PC road: the shelves read ahead. Last: its thread reads the members
  // above until it is joined.
  std::unique_ptr<kvt::catalog::ShelfReadAhead> readAhead_;
};
