// The catalogue file written: the records formatted in parts on threads
// of their own into a temporary file that replaces the catalogue only when
// it is complete and ends with its check line.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "foundation/workfilesmove.h"
#include "platform/os/atomicfile.h"
#include "platform/os/lockfile.h"
#include "platform/os/parallel.h"
#include "platform/os/sameasfile.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogcheckline.h"
#include "repository/catalogoutput.h"
#include "repository/catalogprogress.h"

namespace {

// Records are formatted this many at a time, in parts on a few threads,
// and the parts handed to the output in order: the text is the same as
// one record written after another. Few batches, as each waits for its
// slowest thread (long on a loaded machine); a batch's text is some 12 MB.
// A part is at least kFormatPartMin records, below which a thread costs
// more than it saves.
constexpr std::size_t kFormatBatch = 32768;
constexpr unsigned kFormatThreads = 8;
constexpr std::size_t kFormatPartMin = 4096;

// Writes the records of set to out; false once a write has failed.
template <class Record, class Set>
bool writeRecords(const Set &set, kvt::catalog::CatalogOutput &out, CatalogProgress &progress, const IString &what,
                  unsigned long &count)
{
  std::vector<const Record *> batch;
  batch.reserve(std::min<std::size_t>(set.numberOfElements(), kFormatBatch));
  std::vector<std::string> parts(kFormatThreads);
  for (auto record = set.begin(); record != set.end();) {
    batch.clear();
    for (; record != set.end() && batch.size() < kFormatBatch; ++record) batch.push_back(*record);
    const std::size_t partCount = std::clamp<std::size_t>(batch.size() / kFormatPartMin, 1, kFormatThreads);
    const std::size_t perPart = (batch.size() + partCount - 1) / partCount;
    for (std::size_t p = 0; p < partCount; ++p) parts[p] = out.spare();
    kvt::os::forEachIndex(partCount, kFormatThreads, [&](std::size_t p) {
      std::string &part = parts[p];
      for (std::size_t i = p * perPart; i < std::min(batch.size(), (p + 1) * perPart); ++i) batch[i]->write(part);
    });
    for (std::size_t p = 0; p < partCount; ++p)
      if (!out.put(std::move(parts[p]))) return false;
    count += batch.size();
    progress.update(what, count, 1);
  }
  return true;
}

} // namespace

IString ACatalog::installWriteFailureText() const
{
  const IString failed = "The catalog file was not written - " + repository_->catalogFilename() + " (" +
                         IString(writeFailure_) + ")\r\n\r\nThe files were transferred, but the catalog does not list them.\r\n";
  // A lock that another machine took refuses every later write too.
  if (writeLockTakenMeanwhile())
    return failed + "The transfer has not completed: select \"Create or re-create the catalog\".\r\n";
  return failed + "The transfer has not completed. The catalog is written again with the next transfer\r\n"
                  "and when the receiver ends (you are told then); should that fail too, select\r\n"
                  "\"Create or re-create the catalog\".\r\n";
}

bool ACatalog::writeLockTakenMeanwhile() const
{
  return kvt::os::LockFile::takenMeanwhile(kvt::foundation::catalogLockFileName(repository_->catalogFilename()).str());
}

int ACatalog::write(int force) { return write(force, BookCase::send); }

int ACatalog::write(int force, BookCase bookCase)
{
  if (!force && !changed_) {
    if (bookCasePending_ && bookCase == BookCase::send) {
      bookCasePending_ = false;
      sendBookCase();
    }
    return 0;
  }
  traceToProfile("Writing the catalog...\r\n");
  const unsigned long files = fileObjectsSet_->numberOfElements();
  const unsigned long shelves = groupObjectsSet_->numberOfElements();
  CatalogProgress progress(files + shelves >= 300, double(files + shelves), 0, owner_);
  static const IString writingFiles("Writing files to catalog...");
  static const IString writingShelves("Writing shelves to catalog...");

  // A unique temporary beside the catalogue replaces it only when complete.
  const IString name = repository_->catalogFilename();
  writeFailure_.clear();
  kvt::os::AtomicFile file(name.str());
  // Made under the job's catalogue lock, where one is held.
  file.setWriteLock(kvt::foundation::catalogLockFileName(name).str());
  if (!file.open()) {
    writeFailure_ = layerFailureText().str();
    traceToProfile("   " + name + " could not be written: " + IString(writeFailure_) + "\r\n");
    return 1;
  }
  // The file written before: while the new text equals it, nothing is
  // written, and when the whole of it does, it stays as it was (its date
  // too). Not where the target itself is being written.
  std::optional<kvt::os::SameAsFile> same;
  if (!file.inPlace()) same.emplace(name.str());
  kvt::catalog::CatalogOutput out(file, same ? &*same : nullptr);
  bool ok = out.put("[catalogVersion]1\r\n[numberFiles]" + std::to_string(files) + "\r\n[numberGroups]" +
                    std::to_string(shelves) + "\r\n");
  unsigned long count = 0;
  ok = ok && writeRecords<ACatalogFileObject>(*fileObjectsSet_, out, progress, writingFiles, count);
  ok = ok && writeRecords<ACatalogGroupObject>(*groupObjectsSet_, out, progress, writingShelves, count);
  std::string digest;
  ok = out.finish(ok, digest);
  const int error = out.error();
  IString why = error != 0 ? systemErrorText(error) : IString("system error");
  if (ok) {
    const std::string check = kvt::catalog::kCheckKey + digest + "\r\n";
    if (same && same->ends(check))
      ok = file.keepTarget();
    else
      ok = (!same || same->copyMatchedTo(file.fd())) && file.write(check) && file.commit();
    if (!ok) why = layerFailureText();
  }
  if (!ok) {
    file.discard();
    writeFailure_ = why.str();
    traceToProfile("   " + name + " could not be written: " + IString(writeFailure_) + "\r\n");
    return 1;
  }

  if (repository_->hostType() == ARepository::DPX && bookCase == BookCase::later) {
    bookCasePending_ = true;
  } else if (repository_->hostType() == ARepository::DPX) {
    bookCasePending_ = false;
    progress.show("Uploading BKLSHELF", count - 1);
    sendBookCase();
  }
  progress.close();
  traceToProfile("Writing complete\r\n");
  changed_ = 0;
  return 0;
}
