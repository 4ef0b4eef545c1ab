// The catalogue file: reading it through a window of its lines and writing
// it through a temporary file.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/mprogressobject.h"
#include "foundation/texts.h"
#include "foundation/workfilesmove.h"
#include "platform/base/iexception.h"
#include "platform/os/atomicfile.h"
#include "platform/os/lockfile.h"
#include "platform/os/oserror.h"
#include "platform/os/textfile.h"
#include "platform/os/digest.h"
#include "platform/os/parallel.h"
#include "platform/os/sameasfile.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogprogress.h"
#include "repository/localremoval.h"
#include "repository/pcdirectory.h"
#include "repository/previousrecords.h"

namespace {

// The Cancel button of the progress window is asked every so many records:
// asking costs a lock and a look-up, a record about a microsecond.
constexpr unsigned long kCancelCheckEvery = 64;

// Far above any real catalogue: a record line is a few hundred bytes, and a
// catalogue of a million records stays below 1 GB.
constexpr kvt::os::TextLimits catalogFileLimits{1u << 20, 2ull << 30};
// A previous catalogue's values are held at offsets of 32 bits.
static_assert(catalogFileLimits.file <= UINT32_MAX);

// The value after key at the start of line, when it is one or more digits.
bool headerValue(const IString &line, const char *key, IString &value)
{
  const std::string &text = line.str();
  const std::size_t length = std::char_traits<char>::length(key);
  if (text.compare(0, length, key) != 0) return false;
  value = text.substr(length);
  return !value.isEmpty() && value.isDigits();
}

// The text written is handed to the file and its digest in pieces of this
// size: few system calls, and the buffer stays small.
constexpr std::size_t kFlushSize = 1 << 20;

// The last line of a catalogue that this suite writes: the SHA-256 of every
// byte before it. Readers that stop after the records never see it; a file
// without it is read as before. A file written in place and cut short by a
// kill keeps another writing's last line, which then does not match.
constexpr const char *kCheckKey = "[catalogCheck]";

// The check line at the end of a catalogue read through a window: the
// bytes the window drops are hashed on a thread of their own while the
// records are read, the rest once they have been.
class CheckLine {
public:
  explicit CheckLine(kvt::os::TextWindow &window) : window_(window)
  {
    window_.released = [this](std::string_view bytes) { take(bytes); };
  }
  ~CheckLine() { window_.released = nullptr; }
  CheckLine(const CheckLine &) = delete;
  CheckLine &operator=(const CheckLine &) = delete;

  // Reads the rest of the file after the records, which end at recordsEnd
  // in the window. True when its last line is no check line, or when that
  // line follows the records and matches them. failed: the rest could not
  // be read (reason says why).
  bool holds(std::size_t recordsEnd, bool &failed, std::string *reason)
  {
    const std::uint64_t end = window_.start() + recordsEnd;
    failed = !window_.holdAll(recordsEnd, reason);
    if (failed) return false;
    hashing_.reset();
    const std::string_view text = window_.text();
    const std::string_view records = text.substr(0, static_cast<std::size_t>(end - window_.start()));
    const std::string_view rest = text.substr(records.size());
    // The last line: the byte before the rest is an LF.
    std::size_t lineEnd = rest.size();
    if (lineEnd > 0 && rest[lineEnd - 1] == '\n') --lineEnd;
    if (lineEnd > 0 && rest[lineEnd - 1] == '\r') --lineEnd;
    const std::size_t lf = lineEnd == 0 ? std::string_view::npos : rest.rfind('\n', lineEnd - 1);
    const std::size_t lineStart = lf == std::string_view::npos ? 0 : lf + 1;
    const std::size_t keyLength = std::char_traits<char>::length(kCheckKey);
    if (rest.compare(lineStart, keyLength, kCheckKey) != 0) return true;
    if (lineStart != 0 || rest.back() != '\n') return false;
    // What the window has not dropped of the records.
    const std::size_t hashed = static_cast<std::size_t>(hashed_ - window_.start());
    digest_.update(records.data() + hashed, records.size() - hashed);
    return rest.compare(keyLength, lineEnd - keyLength, digest_.finish()) == 0;
  }

private:
  // Waits for the last piece, then hashes this one meanwhile: it stays as
  // it is until the window drops more. A small piece is hashed at once: a
  // thread's start costs more than hashing 64 KB.
  void take(std::string_view bytes)
  {
    constexpr std::size_t kHashedAtOnce = 64 << 10;
    hashing_.reset();
    hashed_ += bytes.size();
    if (bytes.size() < kHashedAtOnce)
      digest_.update(bytes.data(), bytes.size());
    else
      hashing_.emplace([this, bytes] { digest_.update(bytes.data(), bytes.size()); });
  }

  kvt::os::TextWindow &window_;
  kvt::os::Sha256 digest_;
  std::uint64_t hashed_ = 0;  // the bytes given to the digest, from the file's start
  // Last: destroyed, and so waited for, first.
  std::optional<kvt::os::BackgroundCall> hashing_;
};

// The text of a writing on its way to the file, in pieces handed over in
// order. Once more than kFlushSize has come, threads of its own take the
// pieces, one hashing and one writing each in turn, while the caller
// formats the next; at most kQueuedMax bytes wait at once. Pieces written
// come back through spare() with their room. With the file the text is to
// replace, pieces are compared with it instead of written for as long as
// they are equal to it; at the first that is not, the part found equal is
// copied from it and the rest written.
class CatalogOutput {
public:
  CatalogOutput(kvt::os::AtomicFile &file, kvt::os::SameAsFile *same) : file_(file), same_(same)
  {
    spares_.reserve(kSparesKept);
  }
  ~CatalogOutput() { stopWorkers(true); }
  CatalogOutput(const CatalogOutput &) = delete;
  CatalogOutput &operator=(const CatalogOutput &) = delete;

  // An empty string, with the room of a piece written before if any.
  std::string spare()
  {
    std::lock_guard guard(lock_);
    if (spares_.empty()) return {};
    std::string piece = std::move(spares_.back());
    spares_.pop_back();
    return piece;
  }

  // Hands piece on; false once a write has failed.
  bool put(std::string &&piece)
  {
    if (!hasher_ && handed_ + piece.size() > kFlushSize) startWorkers();
    handed_ += piece.size();
    if (!hasher_ || !hasher_->hasThread()) {
      // Small so far, or no thread to be had: here and now.
      if (failed_) return false;
      digest_.update(piece.data(), piece.size());
      failed_ = !writePiece(piece);
      if (failed_) noteError(kvt::os::lastErrno());
      return !failed_;
    }
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return failed_ || queuedBytes_ < kQueuedMax; });
    if (failed_) return false;
    queuedBytes_ += piece.size();
    queue_.push_back({std::move(piece)});
    changed_.notify_all();
    return true;
  }

  // Waits for every piece, or with complete false stops at once and drops
  // the rest; true when all were written. digest is then the SHA-256 of
  // the text. Nothing is written after it returns.
  bool finish(bool complete, std::string &digest)
  {
    if (!complete) {
      stopWorkers(true);
      return false;
    }
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [this] { return failed_ || queue_.empty(); });
    }
    stopWorkers(false);
    digest = digest_.finish();
    return !failed_;
  }

  // The errno of the first failed write (0: none, or no system error),
  // taken on the thread that met it: errno is per thread.
  int error() const { return error_; }

private:
  static constexpr std::size_t kQueuedMax = 16u << 20;
  static constexpr std::size_t kSparesKept = 8;

  struct Piece {
    std::string text;
    bool hashed = false;
    bool written = false;
  };
  enum class Step { hash, write, both };

  void noteError(int error)
  {
    std::lock_guard guard(lock_);
    if (error_ == 0) error_ = error;
  }

  bool writePiece(const std::string &piece)
  {
    if (same_ && same_->same()) {
      if (same_->follows(piece)) return true;
      if (!same_->copyMatchedTo(file_.fd())) return false;
    }
    const bool written = file_.write(piece);
    // The commit's sync then finds most of the file on the disk already.
    if (written) file_.startSync();
    return written;
  }

  void startWorkers()
  {
    hasher_.emplace([this] { work(Step::hash); });
    if (!hasher_->hasThread()) return;
    writer_.emplace([this] { work(Step::write); });
    if (!writer_->hasThread()) {
      // One thread does both steps: the hasher, told before its first piece.
      std::lock_guard guard(lock_);
      both_ = true;
      changed_.notify_all();
    }
  }

  // Takes the pieces in order for its step. A piece's text is read without
  // the lock: the deque keeps an element in place, and a piece leaves only
  // once both steps are past it (firstSeq_ counts the pieces gone).
  void work(Step step)
  {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !queue_.empty() || ending_ || both_; });
    if (step == Step::hash && both_) step = Step::both;
    for (std::size_t seq = firstSeq_;; ++seq) {
      changed_.wait(guard, [&] { return seq - firstSeq_ < queue_.size() || ending_ || failed_; });
      if (failed_ || seq - firstSeq_ >= queue_.size()) return;
      Piece &piece = queue_[seq - firstSeq_];
      guard.unlock();
      bool ok = true;
      int error = 0;
      try {
        if (step != Step::write) digest_.update(piece.text.data(), piece.text.size());
        if (step != Step::hash) ok = writePiece(piece.text);
        if (!ok) error = kvt::os::lastErrno();
      } catch (...) {
        ok = false;
        error = ENOMEM;
      }
      guard.lock();
      if (!ok && error_ == 0) error_ = error;
      if (step != Step::write) piece.hashed = true;
      if (step != Step::hash) piece.written = true;
      if (!ok) failed_ = true;
      while (!queue_.empty() && queue_.front().hashed && queue_.front().written) {
        queuedBytes_ -= queue_.front().text.size();
        if (spares_.size() < kSparesKept) {
          queue_.front().text.clear();
          spares_.push_back(std::move(queue_.front().text));
        }
        queue_.pop_front();
        ++firstSeq_;
      }
      changed_.notify_all();
    }
  }

  // Without abandon, called once every piece has passed both steps.
  void stopWorkers(bool abandon)
  {
    {
      std::lock_guard guard(lock_);
      ending_ = true;
      if (abandon) failed_ = true;
      changed_.notify_all();
    }
    writer_.reset();
    hasher_.reset();
  }

  kvt::os::AtomicFile &file_;
  kvt::os::SameAsFile *same_;  // on the writing step only
  kvt::os::Sha256 digest_;
  std::size_t handed_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Piece> queue_;
  std::size_t firstSeq_ = 0;
  std::size_t queuedBytes_ = 0;
  std::vector<std::string> spares_;
  bool both_ = false;
  bool ending_ = false;
  // Set by the workers under lock_, read without it only when no worker runs.
  bool failed_ = false;
  int error_ = 0;  // under lock_
  // Last: destroyed, and so waited for, first.
  std::optional<kvt::os::BackgroundCall> hasher_;
  std::optional<kvt::os::BackgroundCall> writer_;
};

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
bool writeRecords(const Set &set, CatalogOutput &out, CatalogProgress &progress, const IString &what,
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

// The room a reading makes for a count of its header, within reason: a
// header may lie.
std::size_t roomFor(long count) { return static_cast<std::size_t>(std::clamp(count, 200L, 1L << 20)); }

// The records of a reading not yet handed to the catalogue; destroyed with
// the reading when it fails.
struct ReadRecords {
  ReadRecords(long files, long shelves)
      : files(std::make_unique<ACatalogFileObjectsSet>(roomFor(files))),
        groups(std::make_unique<ACatalogGroupObjectsSet>(roomFor(shelves)))
  {
  }
  ReadRecords(const ReadRecords &) = delete;
  ReadRecords &operator=(const ReadRecords &) = delete;
  ~ReadRecords()
  {
    if (groups) {
      ACatalogGroupObjectsSet::Cursor group(*groups);
      for (group.setToFirst(); group.isValid(); group.setToNext()) delete group.element();
    }
    if (files) {
      ACatalogFileObjectsSet::Cursor file(*files);
      for (file.setToFirst(); file.isValid(); file.setToNext()) delete file.element();
    }
  }
  std::unique_ptr<ACatalogFileObjectsSet> files;
  std::unique_ptr<ACatalogGroupObjectsSet> groups;
};

// The links that adding, replacing and deleting records rely on: a shelf's
// own file and the file's shelf name each other; shelves list only real
// files as present; each placeholder is listed once, as missing, by the
// shelf it names. The shelves named by fields 10 and 11 are looked up
// first; each file's reference count becomes the number of times shelves
// list it.
bool recordLinksHold(ACatalogFileObjectsSet &files, ACatalogGroupObjectsSet &groups)
{
  ACatalogGroupObjectsSet::Cursor shelf(groups);
  auto shelfWithIndex = [&](int index) {
    return groups.locateElementWithKey(IString(index), shelf) ? shelf.element() : nullptr;
  };
  for (ACatalogFileObject *file : files) {
    if (file->pendingGroupIndex() != 0) file->setGroupObjectPtr(shelfWithIndex(file->pendingGroupIndex()));
    if (file->pendingMissingIndex() != 0) {
      ACatalogGroupObject *missingFrom = shelfWithIndex(file->pendingMissingIndex());
      file->setMissingFromGroup(missingFrom);
      file->setShelfFileName(missingFrom);
      file->setShelfTitle(missingFrom);
    }
    file->setReferenceCount(0);
  }
  std::unordered_set<const ACatalogFileObject *> placeholders;
  for (ACatalogGroupObject *group : groups) {
    const ACatalogFileObject *own = group->fileObjectPtr();
    if (!own || own->missingFromGroup() || own->groupObjectPtr() != group) return false;
    for (ACatalogFileObject *present : *group->fileObjectsSet()) {
      if (present->missingFromGroup()) return false;
      present->incrementReferenceCount();
    }
    for (const ACatalogFileObject *missing : *group->missingFileObjectsSet())
      if (missing->missingFromGroup() != group || !placeholders.insert(missing).second) return false;
  }
  for (const ACatalogFileObject *file : files) {
    if (file->groupObjectPtr() && file->groupObjectPtr()->fileObjectPtr() != file) return false;
    if (file->missingFromGroup() && !placeholders.count(file)) return false;
  }
  return true;
}

// Records are read in batches: the lines where parts of a batch begin are
// found on this thread, the parts parsed on threads of their own, and the
// records then taken in the file's order here. A part is at least
// kReadPartMin records, below which a thread costs more than it saves.
constexpr long kReadBatch = 8192;
constexpr long kReadPartMin = 256;
constexpr unsigned kReadThreads = 8;
// Both kinds of record are eleven lines: fields 01-11, or 01-08 and 12-14.
constexpr int kRecordLines = 11;

// Reads count records one after another: hold(lines) makes the text hold
// the lines of the next one (false, 2: it cannot be read), readOne() reads
// it, and step(), after each, says false once the reading is cancelled (-1).
template <class Hold, class ReadOne, class Step> int readInOrder(long count, Hold hold, ReadOne readOne, Step step)
{
  for (long i = 0; i < count; ++i) {
    if (!hold(std::size_t{kRecordLines})) return 2;
    if (int rc = readOne()) return rc;
    if (!step()) return -1;
  }
  return 0;
}

// Reads count records through lines as readInOrder with readOne(lines)
// would, with the same results, side effects and line count. make() gives
// a new record; parse(cursor, record) reads it from a quiet cursor on any
// thread, false when that fails; take gets each record read in the file's
// order on this thread. From the first record whose parse failed on,
// readOne reads them in order here, for that record's faults and lines.
// The records are made and destroyed on this thread.
template <class Record, class Hold, class Make, class Parse, class Take, class ReadOne, class Step>
int readInParallel(kvt::catalog::LineCursor &lines, long count, Hold hold, Make make, Parse parse, Take take,
                   ReadOne readOne, Step step)
{
  // The cursor at a record's start, its lines counted.
  const auto moveTo = [&lines](std::size_t position, long records) {
    kvt::catalog::LineCursor at(lines.text(), position, lines.count() + static_cast<int>(records * kRecordLines));
    at.raisesIndexCounter = lines.raisesIndexCounter;
    ACatalogBaseObject::countLines(static_cast<int>(records * kRecordLines));
    lines = at;
  };
  std::vector<std::unique_ptr<Record>> parsed;
  std::vector<std::size_t> starts;
  std::vector<long> parsedTo;
  for (long done = 0; done < count;) {
    const long n = std::min(kReadBatch, count - done);
    // The batch's lines in the text, which may start it again at lines.
    if (!hold(static_cast<std::size_t>(n) * kRecordLines)) return 2;
    const long partSize = std::max(kReadPartMin, (n + kReadThreads - 1) / kReadThreads);
    const std::size_t parts = static_cast<std::size_t>((n + partSize - 1) / partSize);
    starts.clear();
    kvt::catalog::LineCursor scan = lines;
    for (std::size_t p = 0; p < parts; ++p) {
      starts.push_back(scan.position());
      // A part that starts past the end of the text fails at once.
      if (p + 1 < parts && !scan.skip(static_cast<std::size_t>(partSize) * kRecordLines))
        scan = kvt::catalog::LineCursor(scan.text(), scan.text().size());
    }
    // The records are made here: their pool's lock would be fought over.
    parsed.resize(static_cast<std::size_t>(n));
    for (std::unique_ptr<Record> &record : parsed) record = make();
    // Each part's records before parsedTo[p] were read; the records of a
    // part that failed stay here, to go with the others on this thread.
    parsedTo.assign(parts, 0);
    std::size_t end = 0;
    kvt::os::forEachIndex(parts, kReadThreads, [&](std::size_t p) {
      kvt::catalog::LineCursor cursor(lines.text(), starts[p]);
      cursor.quiet = true;
      const long last = std::min(n, static_cast<long>(p + 1) * partSize);
      long r = static_cast<long>(p) * partSize;
      while (r < last && parse(cursor, *parsed[static_cast<std::size_t>(r)])) ++r;
      parsedTo[p] = r;
      if (p + 1 == parts) end = cursor.position();
    });
    for (long r = 0; r < n; ++r) {
      if (r == parsedTo[static_cast<std::size_t>(r / partSize)]) {
        // The records before this one in its part took their lines each.
        const long first = r / partSize * partSize;
        kvt::catalog::LineCursor at(lines.text(), starts[static_cast<std::size_t>(r / partSize)]);
        at.skip(static_cast<std::size_t>(r - first) * kRecordLines);
        moveTo(at.position(), r);
        return readInOrder(count - done - r, hold, [&] { return readOne(lines); }, step);
      }
      take(std::move(parsed[static_cast<std::size_t>(r)]));
      if (!step()) return -1;
    }
    moveTo(end, n);
    done += n;
  }
  return 0;
}

std::atomic<ACatalog::RecordReading> recordReading{ACatalog::RecordReading::parallel};
std::atomic<std::size_t> readRoom{0};

// A reading that makes the records: files keyed by index, then shelves
// linked to them.
struct FullRecords {
  std::unique_ptr<ReadRecords> read;

  void start(long files, long shelves) { read = std::make_unique<ReadRecords>(files, shelves); }
  int readFile(kvt::catalog::LineCursor &lines, const IDate &today)
  {
    return readOne<ACatalogFileObject>(lines, today, *read->files);
  }
  template <class Hold, class Step>
  int readFiles(kvt::catalog::LineCursor &lines, long count, const IDate &today, Hold hold, Step step)
  {
    return readMany<ACatalogFileObject>(lines, count, today, *read->files, hold, step);
  }
  void filesRead() {}
  int readShelf(kvt::catalog::LineCursor &lines, const IDate &today)
  {
    return readOne<ACatalogGroupObject>(lines, today, *read->groups);
  }
  template <class Hold, class Step>
  int readShelves(kvt::catalog::LineCursor &lines, long count, const IDate &today, Hold hold, Step step)
  {
    return readMany<ACatalogGroupObject>(lines, count, today, *read->groups, hold, step);
  }
  bool linksHold() { return recordLinksHold(*read->files, *read->groups); }

private:
  // Reads a record and keys it by its index; a shelf's files are looked up
  // among those read before.
  template <class Record> int parse(kvt::catalog::LineCursor &lines, Record &record) const
  {
    int rc = 0;
    if constexpr (std::is_same_v<Record, ACatalogGroupObject>)
      rc = record.read(lines, read->files.get());
    else
      rc = record.read(lines);
    if (rc == 0) record.setKeyField(IString(record.index()));
    return rc;
  }
  // Into its bag, in the file's order. A record read quietly has not
  // raised the index counter: it does here (raising twice to one index is
  // raising once).
  template <class Record, class Bag>
  static void take(const kvt::catalog::LineCursor &lines, Bag &bag, std::unique_ptr<Record> record)
  {
    if (lines.raisesIndexCounter) ACatalogBaseObject::resetIndexCounter(record->index());
    bag.add(record.release());
  }
  template <class Record, class Bag> int readOne(kvt::catalog::LineCursor &lines, const IDate &today, Bag &bag)
  {
    auto record = std::make_unique<Record>(today);
    if (int rc = parse(lines, *record)) return rc;
    take(lines, bag, std::move(record));
    return 0;
  }
  template <class Record, class Bag, class Hold, class Step>
  int readMany(kvt::catalog::LineCursor &lines, long count, const IDate &today, Bag &bag, Hold hold, Step step)
  {
    if (recordReading.load() == ACatalog::RecordReading::inOrder)
      return readInOrder(count, hold, [&] { return readOne<Record>(lines, today, bag); }, step);
    return readInParallel<Record>(
        lines, count, hold, [&] { return std::make_unique<Record>(today); },
        [&](kvt::catalog::LineCursor &cursor, Record &record) { return parse(cursor, record) == 0; },
        [&](std::unique_ptr<Record> record) { take(lines, bag, std::move(record)); },
        [&](kvt::catalog::LineCursor &cursor) { return readOne<Record>(cursor, today, bag); }, step);
  }
};

// A reading that keeps only what a build carries over, with the same
// fields, look-ups and link checks as FullRecords: a record found by index
// is the first one read with it, as the bags find it.
class CarriedRecords {
public:
  std::vector<kvt::catalog::PreviousFile> files;
  // The values files name, one after another: the text read goes as the
  // reading moves on. Less than 4 GiB, as the file is.
  std::string text;
  std::vector<kvt::catalog::PreviousRecords::Aside> aside;
  kvt::catalog::PreviousDirectories directories;
  bool names = true;

  void start(long fileCount, long shelfCount)
  {
    files.reserve(roomFor(fileCount));
    pending_.reserve(files.capacity());
    shelves_.reserve(roomFor(shelfCount));
  }

  int readFile(kvt::catalog::LineCursor &lines, const IDate &today)
  {
    using Fields = ACatalogBaseObject::FieldValues;
    using kvt::catalog::PreviousRecords;
    Fields fields;
    if (int rc = ACatalogBaseObject::readFields(lines, "F", fields)) return rc;
    ACatalogFileObject::Links links;
    if (int rc = ACatalogFileObject::readLinks(lines, fields.index, links)) return rc;
    kvt::catalog::PreviousFile &file = files.emplace_back();
    const std::size_t position = files.size() - 1;
    file.at = static_cast<std::uint32_t>(text.size());
    unsigned field = 0;
    for (std::size_t value : {Fields::fileName, Fields::pcFileType, Fields::nameInRepository, Fields::title}) {
      std::string_view held = fields.values[value];
      if (value == Fields::nameInRepository) {
        if (!names) held = {};
        file.directory = directories.take(held);
      }
      PreviousRecords::hold(file, position, field++, held.size(), aside);
      text.append(held);
    }
    const auto day = [&](std::string_view value) {
      return (value.empty() ? today : ACatalogBaseObject::dateValue(value)).julianDate();
    };
    using kvt::catalog::PreviousFile;
    PreviousRecords::hold(file, position, PreviousFile::dayField, day(fields.values[Fields::date]), aside);
    PreviousRecords::hold(file, position, PreviousFile::installDayField, day(fields.values[Fields::installDate]), aside);
    file.index = fields.index;
    pending_.push_back({links.group, links.missingFrom});
    return 0;
  }

  template <class Hold, class Step>
  int readFiles(kvt::catalog::LineCursor &lines, long count, const IDate &today, Hold hold, Step step)
  {
    return readInOrder(count, hold, [&] { return readFile(lines, today); }, step);
  }
  void filesRead() { sortByIndex(filesByIndex_, files.size(), [this](std::size_t i) { return files[i].index; }); }
  template <class Hold, class Step>
  int readShelves(kvt::catalog::LineCursor &lines, long count, const IDate &today, Hold hold, Step step)
  {
    return readInOrder(count, hold, [&] { return readShelf(lines, today); }, step);
  }

  int readShelf(kvt::catalog::LineCursor &lines, const IDate &)
  {
    ACatalogBaseObject::FieldValues fields;
    if (int rc = ACatalogBaseObject::readFields(lines, "G", fields)) return rc;
    Shelf shelf;
    shelf.index = fields.index;
    shelf.present = static_cast<std::uint32_t>(listed_.size());
    shelf.missing = kNone;
    const int rc = ACatalogGroupObject::readLinks(
        lines, fields.index, [&](ACatalogGroupObject::List list, unsigned long index, std::size_t) {
          // A file's key is the text of its index as an int; one named by
          // more digits than an int holds is none of them.
          const std::uint32_t at =
              index > static_cast<unsigned long>(INT_MAX) ? kNone : find(filesByIndex_, static_cast<int>(index));
          if (at == kNone) return false;
          if (list == ACatalogGroupObject::List::own) {
            shelf.own = at;
            return true;
          }
          if (list == ACatalogGroupObject::List::missing && shelf.missing == kNone)
            shelf.missing = static_cast<std::uint32_t>(listed_.size());
          listed_.push_back(at);
          return true;
        });
    if (rc != 0) return rc;
    if (shelf.missing == kNone) shelf.missing = static_cast<std::uint32_t>(listed_.size());
    shelf.end = static_cast<std::uint32_t>(listed_.size());
    shelves_.push_back(shelf);
    return 0;
  }

  // The checks of recordLinksHold, on positions: a file's shelf and the
  // shelf it is missing from are those its fields 10 and 11 name.
  bool linksHold()
  {
    std::vector<std::pair<int, std::uint32_t>> shelvesByIndex;
    sortByIndex(shelvesByIndex, shelves_.size(), [this](std::size_t i) { return shelves_[i].index; });
    const auto shelfWithIndex = [&](int index) { return index == 0 ? kNone : find(shelvesByIndex, index); };
    std::vector<std::uint32_t> shelfOf(files.size()), missingFrom(files.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
      shelfOf[f] = shelfWithIndex(pending_[f].first);
      missingFrom[f] = shelfWithIndex(pending_[f].second);
    }
    std::vector<bool> placeholder(files.size());
    for (std::uint32_t g = 0; g < shelves_.size(); ++g) {
      const Shelf &shelf = shelves_[g];
      if (missingFrom[shelf.own] != kNone || shelfOf[shelf.own] != g) return false;
      for (std::uint32_t i = shelf.present; i < shelf.missing; ++i)
        if (missingFrom[listed_[i]] != kNone) return false;
      for (std::uint32_t i = shelf.missing; i < shelf.end; ++i) {
        const std::uint32_t missing = listed_[i];
        if (missingFrom[missing] != g || placeholder[missing]) return false;
        placeholder[missing] = true;
      }
    }
    for (std::size_t f = 0; f < files.size(); ++f) {
      if (shelfOf[f] != kNone && shelves_[shelfOf[f]].own != f) return false;
      if (missingFrom[f] != kNone && !placeholder[f]) return false;
      files[f].shelf = shelfOf[f] != kNone;
    }
    return true;
  }

  // Which files each shelf links, once linksHold has checked them.
  void takeShelves(std::vector<kvt::catalog::PreviousShelf> &shelves, std::vector<std::uint32_t> &links)
  {
    shelves.clear();
    shelves.reserve(shelves_.size());
    for (const Shelf &shelf : shelves_)
      if (shelf.own != kNone) shelves.push_back({shelf.own, shelf.present, shelf.missing, shelf.end});
    links = std::move(listed_);
    std::vector<Shelf>().swap(shelves_);
  }

private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Shelf {
    int index = 0;
    std::uint32_t own = kNone;
    // Its present files are listed_[present, missing), its missing ones
    // listed_[missing, end).
    std::uint32_t present = 0, missing = 0, end = 0;
  };

  template <class IndexOf>
  static void sortByIndex(std::vector<std::pair<int, std::uint32_t>> &byIndex, std::size_t count, IndexOf indexOf)
  {
    byIndex.resize(count);
    for (std::size_t i = 0; i < count; ++i) byIndex[i] = {indexOf(i), static_cast<std::uint32_t>(i)};
    std::sort(byIndex.begin(), byIndex.end());
  }
  // The first position read with index, or kNone.
  static std::uint32_t find(const std::vector<std::pair<int, std::uint32_t>> &byIndex, int index)
  {
    const auto at = std::lower_bound(byIndex.begin(), byIndex.end(), std::make_pair(index, std::uint32_t(0)));
    return at != byIndex.end() && at->first == index ? at->second : kNone;
  }

  // Each file's fields 10 and 11.
  std::vector<std::pair<int, int>> pending_;
  std::vector<std::pair<int, std::uint32_t>> filesByIndex_;
  std::vector<Shelf> shelves_;
  std::vector<std::uint32_t> listed_;
};

} // namespace

IString ACatalog::getLine()
{
  const std::string_view line = nextLine();
  return IString(line.data(), line.size());
}

std::string_view ACatalog::nextLine() { return lines_.next(); }

int ACatalog::read(IndexCounter counter)
{
  raisesIndexCounter_ = counter == IndexCounter::raise;
  int rc = readBody();
  raisesIndexCounter_ = true;
  endReading();
  return rc;
}

int ACatalog::readPrevious(kvt::catalog::PreviousRecords &records, PreviousNames names)
{
  raisesIndexCounter_ = false;
  CarriedRecords carried;
  carried.names = names == PreviousNames::kept;
  int rc = readFile(carried);
  raisesIndexCounter_ = true;
  if (rc == 0) {
    // Only the values the files name are kept, in a text of their own.
    // Not shrunk to their size: the copy would hold both twice at the
    // reading's end, beside the new records; the room past their end is
    // never written.
    records.text_ = std::move(carried.text);
    records.files_ = std::move(carried.files);
    records.aside_ = std::move(carried.aside);
    records.directories_ = std::move(carried.directories);
    records.directories_.done();
    carried.takeShelves(records.shelves_, records.links_);
    records.keyedBy_ = noKey;
    records.names_ = carried.names;
    traceToProfile("Reading catalog complete\r\n");
  }
  endReading();
  return rc;
}

void ACatalog::endReading()
{
  // The line count stays for a failure's message.
  lines_ = kvt::catalog::LineCursor({}, 0, lines_.count());
}

int ACatalog::readBody()
{
  FullRecords records;
  const int rc = readFile(records);
  if (rc != 0) return rc;
  if (fileObjectsSet_->numberOfElements() == 0 && groupObjectsSet_->numberOfElements() == 0) {
    // The usual case, a new catalogue: the reading's bags become its own.
    delete fileObjectsSet_;
    delete groupObjectsSet_;
    fileObjectsSet_ = records.read->files.release();
    groupObjectsSet_ = records.read->groups.release();
  } else {
    for (ACatalogFileObject *file : *records.read->files) fileObjectsSet_->add(file);
    for (ACatalogGroupObject *group : *records.read->groups) groupObjectsSet_->add(group);
    records.read->files->removeAll();
    records.read->groups->removeAll();
  }
  nameByLines();
  changed_ = 0;
  traceToProfile("Reading catalog complete\r\n");
  return 0;
}

void ACatalog::nameByLines()
{
  if (!repository_ || repository_->hostType() != ARepository::PC || repository_->accessMethod() != ARepository::LOCAL)
    return;
  const kvt::catalog::LineNames lines(repository_->softcopyDirectories(), repository_->shelvesDirectories(),
                                      [](const IString &line) { return pcDirectoryPath(line); });
  if (lines.isEmpty()) return;
  // Directory parts are shared by the records that have them: each is
  // looked at once.
  std::unordered_map<const char *, std::optional<std::string>> forms;
  const auto rename = [&](ACatalogBaseObject *record) {
    const kvt::catalog::RecordName &name = record->recordName();
    const std::string_view directory = name.directory();
    if (directory.empty()) return;
    auto [at, fresh] = forms.try_emplace(directory.data());
    if (fresh) at->second = lines.lineDirectory(directory);
    if (at->second) record->setNameInRepository(IString(*at->second + std::string(name.leaf())));
  };
  for (ACatalogFileObject *file : *fileObjectsSet_) rename(file);
  for (ACatalogGroupObject *group : *groupObjectsSet_) rename(group);
}

void ACatalog::setRecordReading(RecordReading reading) { recordReading = reading; }

void ACatalog::setReadRoom(std::size_t bytes) { readRoom = bytes; }

namespace {
// Whether a reading that failed at line failedLine of the window's file
// failed because the text ended early (its last line cut, or a line asked
// for past the end): a reading of a file being written, or of another
// machine's file through a client that still gives its old size. A line
// there that is wrong is damage, not a cut. The window has read the whole
// file.
bool endsEarly(const kvt::os::TextWindow &window, int failedLine)
{
  if (window.bytesRead() == 0) return false;
  if (window.lastByte() != '\n') return true;
  return static_cast<std::uint64_t>(failedLine) > window.lineEnds();
}
}  // namespace

template <class Records> int ACatalog::readFile(Records &records)
{
  // A catalogue that ends early is read again, with a growing pause, until
  // it is whole or the wait is over; it is never taken for a damaged one.
  const auto deadline = std::chrono::steady_clock::now() + rereadWait_;
  std::chrono::milliseconds pause{10};
  for (;;) {
    bool cut = false;
    const int rc = readFileOnce(records, cut);
    if (rc != 4 || !cut) return rc;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      traceToProfile("   " + beingChangedText() + "\r\n");
      return 7;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{500});
    records = Records{};
  }
}

IString ACatalog::beingChangedText() const
{
  return "The catalog file " + repository_->catalogFilename() +
         " is being changed on another machine: it did not end where a catalog ends for " +
         IString(static_cast<unsigned long>(rereadWait_.count() / 1000)) + " s.";
}

template <class Records> int ACatalog::readFileOnce(Records &records, bool &cut)
{
  const IString name = repository_->catalogFilename();
  switch (fileExistence(name)) {
  case Existence::No: return 1;
  case Existence::CannotTell:
    openFailure_ = systemErrorText(twdGetLastError()).str();
    return 6;
  case Existence::Yes: break;
  }
  // A catalogue reached through a link that its writer may not follow is
  // not read either.
  if (!kvt::os::linksMayBeFollowed(name.str())) {
    openFailure_ = kvt::os::lastErrorText();
    return 2;
  }
  traceToProfile("Reading the catalog...\r\n");
  kvt::os::TextWindow window(catalogFileLimits, readRoom.load());
  if (!window.open(name.str(), &openFailure_)) return 2;
  lines_ = kvt::catalog::LineCursor();
  int rc = readWindow(window, records);
  // What follows the fault tells a cut from damage; a file that cannot be
  // read on is one that cannot be read.
  if (rc == 4 && !window.readToEnd(&openFailure_)) rc = 2;
  cut = rc == 4 && endsEarly(window, lines_.count());
  // The cursor's text goes with the window.
  lines_ = kvt::catalog::LineCursor({}, 0, lines_.count());
  return rc;
}

template <class Records> int ACatalog::readWindow(kvt::os::TextWindow &window, Records &records)
{
  // Makes the window hold n lines from the cursor, which follows it when
  // it moves on in the file.
  const auto hold = [&](std::size_t n) {
    const std::string_view before = window.text();
    if (!window.hold(lines_.position(), n, &openFailure_)) return false;
    if (window.text().data() != before.data() || window.text().size() != before.size()) {
      kvt::catalog::LineCursor moved(window.text(), 0, lines_.count());
      moved.raisesIndexCounter = raisesIndexCounter_;
      lines_ = moved;
    }
    return true;
  };
  CheckLine checkLine(window);
  if (!hold(3)) return 2;
  if (window.text().empty()) return 4;

  IString value;
  if (!headerValue(getLine(), "[catalogVersion]", value) || value.str() > std::string("1")) return 4;
  if (!headerValue(getLine(), "[numberFiles]", value) || value.length() > 9) return 4;
  const long files = value.asInt();
  if (!headerValue(getLine(), "[numberGroups]", value) || value.length() > 9) return 4;
  const long shelves = value.asInt();

  traceToProfile("   " + IString(files) + " files to process\r\n");
  CatalogProgress progress(files + shelves >= 100, double(files + shelves), 1, owner_);
  setCurrentKey(indexKey);
  static const IString readingFiles("Reading files in catalog...");
  static const IString readingShelves("Reading shelves in catalog...");
  // Records left without a date field are dated today, as a new record is.
  const IDate today;

  // The records go into the catalogue only once all are read and their
  // links checked; until then they are this reading's own.
  records.start(files, shelves);
  unsigned long count = 0;
  // After each record: false once the reading is cancelled.
  const auto step = [&](const IString &what, unsigned long every) {
    ++count;
    if (count % kCancelCheckEvery == 0 && progress.cancelled()) return false;
    progress.update(what, count, every);
    return true;
  };
  if (int rc = records.readFiles(lines_, files, today, hold, [&] { return step(readingFiles, 50); })) return rc;
  traceToProfile("   " + IString(files) + " files processed\r\n   " + IString(shelves) + " shelves to process\r\n");

  records.filesRead();
  if (int rc = records.readShelves(lines_, shelves, today, hold, [&] { return step(readingShelves, 25); }))
    return rc;
  progress.close();
  traceToProfile("   " + IString(shelves) + " shelves processed\r\n");
  bool unread = false;
  if (!checkLine.holds(lines_.position(), unread, &openFailure_)) {
    if (unread) return 2;
    traceToProfile("   The catalog does not match its check line: it is not one whole writing\r\n");
    return 4;
  }
  if (!records.linksHold()) {
    traceToProfile("   The catalog's links between files and shelves do not agree\r\n");
    return 4;
  }
  return 0;
}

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

void ACatalog::sendBookCase()
{
  std::string failure;
  try {
    failure = bookCase();
  } catch (const IException &exception) {
    showExceptionMessage("ACatalog::write() call to bookCase()", exception);
    return;
  }
  if (failure.empty()) return;
  // The catalogue is written all the same; only the host's list is old.
  const IString text = failure + "\n\nThe catalog file " + repository_->catalogFilename() +
                       " was written; the host keeps its old bookshelf list.";
  traceToProfile(text + "\r\n");
  showErrorMessage("%s", text.str().c_str());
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
  CatalogOutput out(file, same ? &*same : nullptr);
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
    const std::string check = kCheckKey + digest + "\r\n";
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
