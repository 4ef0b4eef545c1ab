#pragma once

// CreateJob: fills a new, empty catalogue with what its repository holds
// now, by a scan of the repository (ACatalogScan), and carries titles and
// dates over from the previous catalogue's records. The catalogue file is
// not touched; the shelf cache changes only after a completed scan. A job
// builds one catalogue; its failure texts are those of its last run.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/istring.h"
#include "repository/buildrecord.h"

class ACatalog;
class ACatalogScan;
class ARepository;
namespace kvt::catalog {
class BuildQuestions;
class CacheFill;
class CatalogFile;
class PreviousRecords;
class RecordKeyIndex;

class CreateJob {
public:
  // The job fills catalog, for the repository and owner window it was
  // made with; questions (may be null: the build then stops where it would
  // ask) answers what a host scan asks the user.
  explicit CreateJob(ACatalog &catalog, BuildQuestions *questions = nullptr);
  ~CreateJob();
  CreateJob(const CreateJob &) = delete;
  CreateJob &operator=(const CreateJob &) = delete;

  // 0 built, -1 cancelled by the user, 1 no scan could run (no connection,
  // logon cancelled, no scan for the host type) or a directory of the
  // repository cannot be listed (createFailure() names it and the reason).
  // previous (may be null) is matched under the new catalogue's key and
  // keeps its own.
  int run(const ACatalog *previous);
  // The previous catalogue asked for once the scan has completed, before
  // the cache changes: what to carry over (may be null), or none when the
  // build is to be given up (run then gives -1 and the cache stays as it
  // was).
  using PreviousCatalog = std::function<std::optional<const PreviousRecords *>()>;
  int run(const PreviousCatalog &previous);

  // What lets a PC build find that it would write the catalogue there
  // again (buildrecord.h): the record beside the cache, whose catalogue the
  // file's check line names; checkFile (when given) is called once the
  // listing is the one recorded, so that the file's check may begin beside
  // the shelves' (on a busy machine it would slow the listing that most
  // often finds a change); fileHolds tells, waiting if need be, whether the
  // file is one whole writing of that text; goingOn is called once the
  // build is made after all, before any record is, so that what gives the
  // previous catalogue can begin.
  struct Keep {
    BuildRecord record;
    std::function<void()> checkFile;
    std::function<bool()> fileHolds;
    std::function<void()> goingOn;
  };
  // As run above, and `kept` where the repository's directories, names and
  // settings are those recorded, the file holds, and every shelf is
  // unchanged since its stamp or, a few read again, gives the links
  // recorded with it: no record was made and the catalogue file stands as
  // this build's. Where shelves were read again, their copies replace the
  // cached ones and their stamps and the build record are written again
  // (cacheFailure() then as after 0); otherwise nothing was changed.
  static constexpr int kept = 2;
  int run(const PreviousCatalog &previous, const Keep &keep);
  // Whether a build of the repository lists PC directories (neither a DPX
  // nor a Halden host, reached as local directories): the only road that
  // may keep the file, and one that asks nothing before its scan completes.
  static bool listsPcDirectories(const ARepository &repository);
  // After a run that gave 0: the record of this build where it was a PC
  // build that left its stamps beside the cache and either went from no
  // previous catalogue (and a rebuild from its own would change nothing in
  // it) or linked every shelf from the previous catalogue's records and
  // changed no stamp; its catalogue digest is left to the caller.
  const std::optional<BuildRecord> &record() const { return record_; }
  // After a run that gave 0 and the write of its catalogue: saves record()
  // beside the cache with the digest written, where the build went from no
  // catalogue, or where the write found the file holding that text already
  // and the previous catalogue was the file's (wentFromFile: not one in
  // memory with changes not written). A record that cannot be saved is only
  // traced: the next build is a full one.
  void recordWritten(const CatalogFile &written, bool wentFromFile);

  // Set before run: a PC build leaves the copies of the shelves it read for
  // the cache to be made after it (cachefill.h), once startCacheCopies is
  // called; the build itself makes none, and the cache and its stamps stay
  // as they were until those copies commit. A run waits first for the
  // copies a build before it left for the same cache.
  void setCopiesLater(bool later) { copiesLater_ = later; }
  // After a run that gave 0 and, where the catalogue was written,
  // recordWritten: starts the copies left, on a thread of low priority,
  // and returns. Once they are whole the cache is committed, and then the
  // build record recordWritten kept is written where it stands for the
  // stamps committed; a failure is traced. Without this call (or with no
  // copies left) the copies are not made and the cache stays as it was.
  void startCacheCopies();

  // Why the last run gave 1, where the scan says (else empty).
  IString createFailure() const { return IString(createFailure_); }
  // After a run that gave 0: why shelf copies did not reach the cache (the
  // first file and the reason), else empty; the copies left for later
  // tell their failure in the trace only.
  IString cacheFailure() const { return IString(cacheFailure_); }

private:
  int run(const PreviousCatalog &previous, const Keep *keep);
  int runBody();
  // The frame of both host scans: connect, list every line, fetch and link
  // the shelves, log off.
  int scanHost(bool dataSets);
  int scanPcLocal();
  // The keep after shelves were read again: their copies and stamps
  // committed, the build record written for the new stamps. `kept`.
  int keepAfterReadingAgain(ACatalogScan &scan, const std::string &inputs);
  // Writes record beside the cache, over the one there; a failure is traced.
  void saveRecord(const BuildRecord &record) const;
  // For the scans: asks for the previous catalogue; 0 to go on, -1 given up.
  int scanCompleted();
  // Titles, dates and install dates the scan could not know, from the
  // previous records; cached copies of shelves gone since are removed.
  // present: the scan's index of its real records, to which the
  // placeholders are added.
  void carryOver(const PreviousRecords &previous, RecordKeyIndex &present);

  ACatalog &catalog_;
  BuildQuestions *questions_;
  // During a run: where the previous catalogue comes from, and what came.
  const PreviousCatalog *previousSource_ = nullptr;
  const PreviousRecords *previous_ = nullptr;
  const Keep *keep_ = nullptr;
  std::optional<BuildRecord> record_;
  // record_ is that of a build from no previous catalogue.
  bool fromNothing_ = false;
  // From a completed scan to the carry-over: the index its shelves linked
  // through (the first real record of each key).
  std::unique_ptr<RecordKeyIndex> linked_;
  std::string createFailure_;
  std::string cacheFailure_;
  bool copiesLater_ = false;
  // From a run to startCacheCopies: the copies left for the cache, and the
  // build record to write once they commit (its stamps' digest then).
  std::unique_ptr<CacheFill> cacheFill_;
  std::optional<BuildRecord> laterRecord_;
};

}  // namespace kvt::catalog
