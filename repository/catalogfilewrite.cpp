// The catalogue file written: the records formatted in parts on threads
// of their own into a temporary file that replaces the catalogue only when
// it is complete and ends with its check line.
#include "repository/catalogfile.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
#include "repository/catalogbookcase.h"
#include "repository/catalogcheckline.h"
#include "repository/catalogoutput.h"
#include "repository/catalogprogress.h"
#include "repository/catalogrecordlines.h"

namespace kvt::catalog {
namespace {

// Records are formatted in parts of kFormatPart records on up to
// kFormatThreads threads, each taking the next part as it ends the last,
// and each part is handed to the output as soon as those before it are:
// the text is the same as one record written after another, no thread
// waits for a slow one's whole batch, and the text held at once is one part
// a thread and what the output queues (1 MB), however many records there are.
// A part is some 256 KB of text.
constexpr std::size_t kFormatPart = 1024;
constexpr unsigned kFormatThreads = 8;

// Writes the records of set to out; false once a write has failed.
template <class Record, class Set>
bool writeRecords(const Set &set, CatalogOutput &out, CatalogProgress &progress, const IString &what,
                  unsigned long &count)
{
  const std::size_t parts = (set.numberOfElements() + kFormatPart - 1) / kFormatPart;
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex lock;
  std::condition_variable turn;
  auto next = set.begin();
  std::size_t taken = 0;   // parts taken by a thread
  std::size_t handed = 0;  // parts handed to out
  bool stopped = false;    // a write failed or a part threw
  bool failed = false;     // a write failed
  kvt::os::forEachIndex(std::min<std::size_t>(parts, kFormatThreads), kFormatThreads, [&](std::size_t) {
    std::vector<const Record *> records;
    records.reserve(kFormatPart);
    try {
      for (;;) {
        std::size_t seq = 0;
        {
          std::lock_guard guard(lock);
          if (stopped || next == set.end()) return;
          seq = taken++;
          records.clear();
          for (; next != set.end() && records.size() < kFormatPart; ++next) records.push_back(*next);
        }
        std::string part = out.spare();
        for (const Record *record : records) appendRecordLines(part, *record);
        {
          std::unique_lock guard(lock);
          turn.wait(guard, [&] { return stopped || handed == seq; });
          if (stopped) return;
        }
        // Only this thread hands a part until handed moves on.
        const bool put = out.put(std::move(part));
        unsigned long now = 0;
        {
          std::lock_guard guard(lock);
          ++handed;
          count += records.size();
          now = count;
          if (!put) stopped = failed = true;
          turn.notify_all();
        }
        if (!put) return;
        // The window is the calling thread's to move.
        if (std::this_thread::get_id() == caller) progress.update(what, now, 1);
      }
    } catch (...) {
      {
        std::lock_guard guard(lock);
        stopped = true;
        turn.notify_all();
      }
      throw;
    }
  });
  if (failed) return false;
  progress.update(what, count, 1);
  return true;
}

} // namespace

IString CatalogFile::installWriteFailureText() const
{
  const IString failed = "The catalog file was not written - " + catalog_.repository()->catalogFilename() + " (" +
                         IString(writeFailure_) + ")\r\n\r\nThe files were transferred, but the catalog does not list them.\r\n";
  // A lock that another machine took refuses every later write too.
  if (writeLockTakenMeanwhile())
    return failed + "The transfer has not completed: select \"Create or re-create the catalog\".\r\n";
  return failed + "The transfer has not completed. The catalog is written again with the next transfer\r\n"
                  "and when the receiver ends (you are told then); should that fail too, select\r\n"
                  "\"Create or re-create the catalog\".\r\n";
}

bool CatalogFile::writeLockTakenMeanwhile() const
{
  return kvt::os::LockFile::takenMeanwhile(kvt::foundation::catalogLockFileName(catalog_.repository()->catalogFilename()).str());
}

int CatalogFile::write(int force) { return write(force, BookCase::send); }

int CatalogFile::write(int force, BookCase bookCase)
{
  ACatalog &catalog = catalog_;
  if (!force && !catalog.changed()) {
    if (catalog.bookCasePending() && bookCase == BookCase::send) {
      catalog.setBookCasePending(false);
      BookCaseUpload(catalog).sendShown();
    }
    return 0;
  }
  traceToProfile("Writing the catalog...\r\n");
  const unsigned long files = catalog.fileObjectsSet()->numberOfElements();
  const unsigned long shelves = catalog.groupObjectsSet()->numberOfElements();
  CatalogProgress progress(files + shelves >= 300, double(files + shelves), 0, catalog.ownerWindow());
  static const IString writingFiles("Writing files to catalog...");
  static const IString writingShelves("Writing shelves to catalog...");

  // A unique temporary beside the catalogue replaces it only when complete.
  const IString name = catalog_.repository()->catalogFilename();
  writeFailure_.clear();
  writtenDigest_.clear();
  leftAsItWas_ = false;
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
  CatalogOutput out(file, same ? &*same : nullptr);
  bool ok = out.put("[catalogVersion]1\r\n[numberFiles]" + std::to_string(files) + "\r\n[numberGroups]" +
                    std::to_string(shelves) + "\r\n");
  unsigned long count = 0;
  ok = ok && writeRecords<ACatalogFileObject>(*catalog.fileObjectsSet(), out, progress, writingFiles, count);
  ok = ok && writeRecords<ACatalogGroupObject>(*catalog.groupObjectsSet(), out, progress, writingShelves, count);
  std::string digest;
  ok = out.finish(ok, digest);
  const int error = out.error();
  IString why = error != 0 ? systemErrorText(error) : IString("system error");
  if (ok) {
    const std::string check = kCheckKey + digest + "\r\n";
    if (same && same->ends(check))
      ok = leftAsItWas_ = file.keepTarget();
    else
      ok = (!same || same->copyMatchedTo(file.fd())) && file.write(check) && file.commit();
    if (!ok) why = layerFailureText();
  }
  if (!ok) {
    leftAsItWas_ = false;
    file.discard();
    writeFailure_ = why.str();
    traceToProfile("   " + name + " could not be written: " + IString(writeFailure_) + "\r\n");
    return 1;
  }

  if (catalog.repository()->hostType() == ARepository::DPX && bookCase == BookCase::later) {
    catalog.setBookCasePending(true);
  } else if (catalog.repository()->hostType() == ARepository::DPX) {
    catalog.setBookCasePending(false);
    progress.show("Uploading BKLSHELF", count - 1);
    BookCaseUpload(catalog).sendShown();
  }
  progress.close();
  traceToProfile("Writing complete\r\n");
  writtenDigest_ = digest;
  catalog.setChanged(0);
  return 0;
}

}  // namespace kvt::catalog
