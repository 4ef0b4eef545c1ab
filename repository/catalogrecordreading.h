#pragma once

// The records of a catalogue file read from its lines: in order, or in
// parts on threads of their own with the same result; either into records
// (FullRecords) or into what a build carries over (CarriedRecords).

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/idate.h"
#include "platform/os/parallel.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/recordpool.h"
#include "repository/acatalog.h"
#include "repository/catalogfieldlines.h"
#include "repository/filesbyindex.h"
#include "repository/previousrecords.h"

namespace kvt::catalog {

// Both kinds of record are eleven lines: fields 01-11, or 01-08 and 12-14.
constexpr int kRecordLines = 11;
// The fewest bytes a record takes: eleven lines of a tag ("[F 1 01]") and
// an LF each.
constexpr std::uint64_t kRecordBytesMin = kRecordLines * 9;

// The room a reading makes for a count of its header: a header may lie, so
// no more records than a file of fileBytes can hold. A room short of the
// records read makes the bags grow, moving every entry and touching a
// table twice its size.
inline std::size_t roomFor(long count, std::uint64_t fileBytes)
{
  constexpr std::uint64_t least = 200;
  const std::uint64_t most = std::max(least, fileBytes / kRecordBytesMin);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(std::max(count, 0L), least, most));
}

// The records of a reading not yet handed to the catalogue; destroyed with
// the reading when it fails.
struct ReadRecords {
  ReadRecords(long files, long shelves, std::uint64_t fileBytes)
      : files(std::make_unique<ACatalogFileObjectsSet>(roomFor(files, fileBytes))),
        groups(std::make_unique<ACatalogGroupObjectsSet>(roomFor(shelves, fileBytes)))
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
bool recordLinksHold(ACatalogFileObjectsSet &files, ACatalogGroupObjectsSet &groups);

// Records are read in batches: the lines where parts of a batch begin are
// found on this thread, the parts parsed on threads of their own, and the
// records then taken in the file's order here. A part is at least
// kReadPartMin records, below which a thread costs more than it saves.
constexpr long kReadBatch = 8192;
constexpr long kReadPartMin = 256;
constexpr unsigned kReadThreads = 8;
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
// The records are made and destroyed on this thread. While a batch's
// records are taken, the next batch is parsed on the other threads (this
// one takes its parts left once it has taken): its lines are held once
// the batch before is parsed whole, whose lines are then no longer read.
template <class Record, class Hold, class Make, class Parse, class Take, class ReadOne, class Step>
int readInParallel(kvt::catalog::LineCursor &lines, long count, Hold hold, Make make, Parse parse, Take take,
                   ReadOne readOne, Step step)
{
  // The cursor at a record's start, its lines counted in the cursor; the
  // class-wide count is raised by the caller.
  const auto moveTo = [&lines](std::size_t position, long records) {
    kvt::catalog::LineCursor at(lines.text(), position, lines.count() + static_cast<int>(records * kRecordLines));
    at.raisesIndexCounter = lines.raisesIndexCounter;
    lines = at;
  };
  const auto countLines = [](long records) { ACatalogBaseObject::countLines(static_cast<int>(records * kRecordLines)); };
  struct Batch {
    std::string_view text;
    long n = 0, partSize = 0;
    std::vector<std::size_t> starts;
    // Each part's records before parsedTo[p] were read; the records of a
    // part that failed stay here, to go with the others on this thread.
    std::vector<long> parsedTo;
    std::vector<std::unique_ptr<Record>> parsed;
    std::size_t end = 0;
    std::atomic<std::size_t> nextPart{0};
    bool whole() const
    {
      for (std::size_t p = 0; p < parsedTo.size(); ++p)
        if (parsedTo[p] != std::min(n, static_cast<long>(p + 1) * partSize)) return false;
      return true;
    }
  };
  // The batch of n records from lines, which the text holds: where its
  // parts start, and its records made (their pool's lock would be fought
  // over on the threads).
  const auto prepare = [&](Batch &batch, long n) {
    batch.text = lines.text();
    batch.n = n;
    batch.partSize = std::max(kReadPartMin, (n + kReadThreads - 1) / kReadThreads);
    const std::size_t parts = static_cast<std::size_t>((n + batch.partSize - 1) / batch.partSize);
    batch.starts.clear();
    kvt::catalog::LineCursor scan = lines;
    for (std::size_t p = 0; p < parts; ++p) {
      batch.starts.push_back(scan.position());
      // A part that starts past the end of the text fails at once.
      if (p + 1 < parts && !scan.skip(static_cast<std::size_t>(batch.partSize) * kRecordLines))
        scan = kvt::catalog::LineCursor(scan.text(), scan.text().size());
    }
    batch.parsed.resize(static_cast<std::size_t>(n));
    for (std::unique_ptr<Record> &record : batch.parsed) record = make();
    batch.parsedTo.assign(parts, 0);
    batch.end = 0;
    batch.nextPart = 0;
  };
  // Parses the batch's parts not yet taken by another thread; touches
  // only the batch's own records, text and results.
  const auto parseParts = [&parse](Batch &batch) {
    const std::size_t parts = batch.parsedTo.size();
    for (std::size_t p; (p = batch.nextPart.fetch_add(1)) < parts;) {
      kvt::catalog::LineCursor cursor(batch.text, batch.starts[p]);
      cursor.quiet = true;
      const long last = std::min(batch.n, static_cast<long>(p + 1) * batch.partSize);
      long r = static_cast<long>(p) * batch.partSize;
      while (r < last && parse(cursor, *batch.parsed[static_cast<std::size_t>(r)])) ++r;
      batch.parsedTo[p] = r;
      if (p + 1 == parts) batch.end = cursor.position();
    }
  };
  const auto parseBatch = [&parseParts](Batch &batch) {
    kvt::os::forEachIndex(batch.parsedTo.size(), kReadThreads, [&](std::size_t) { parseParts(batch); });
  };
  if (count <= 0) return 0;
  Batch batches[2];
  Batch *current = &batches[0], *next = &batches[1];
  // The batches after the first are parsed by a thread of the reading's
  // own, handed one at a time.
  struct Handoff {
    std::mutex lock;
    std::condition_variable changed;
    Batch *batch = nullptr;  // being parsed
    bool ended = false;
    std::exception_ptr error;
  } handoff;
  const auto parseHanded = [&handoff, &parseBatch] {
    std::unique_lock guard(handoff.lock);
    for (;;) {
      handoff.changed.wait(guard, [&] { return handoff.batch || handoff.ended; });
      if (!handoff.batch) return;
      guard.unlock();
      std::exception_ptr error;
      try {
        parseBatch(*handoff.batch);
      } catch (...) {
        error = std::current_exception();
      }
      guard.lock();
      handoff.error = error;
      handoff.batch = nullptr;
      handoff.changed.notify_all();
    }
  };
  // After the batches: waits for the thread before they go. Started with
  // the second batch, so a reading of one batch starts no thread.
  std::optional<kvt::os::BackgroundCall> parser;
  struct End {
    Handoff &handoff;
    ~End()
    {
      std::lock_guard guard(handoff.lock);
      handoff.ended = true;
      handoff.changed.notify_all();
    }
  } end{handoff};
  if (!hold(static_cast<std::size_t>(std::min(kReadBatch, count)) * kRecordLines)) return 2;
  prepare(*current, std::min(kReadBatch, count));
  parseBatch(*current);
  for (long done = 0;;) {
    Batch &batch = *current;
    const long n = batch.n;
    if (!batch.whole()) {
      for (long r = 0; r < n; ++r) {
        const std::size_t part = static_cast<std::size_t>(r / batch.partSize);
        if (r == batch.parsedTo[part]) {
          // The records before this one in its part took their lines each.
          kvt::catalog::LineCursor at(lines.text(), batch.starts[part]);
          at.skip(static_cast<std::size_t>(r - static_cast<long>(part) * batch.partSize) * kRecordLines);
          moveTo(at.position(), r);
          countLines(r);
          return readInOrder(count - done - r, hold, [&] { return readOne(lines); }, step);
        }
        take(std::move(batch.parsed[static_cast<std::size_t>(r)]));
        if (!step()) return -1;
      }
    }
    // Parsed whole: its lines are not read again, so the next batch's
    // lines may take their place and be parsed while these records are
    // taken.
    moveTo(batch.end, n);
    const long following = std::min(kReadBatch, count - done - n);
    bool held = true;
    if (following > 0) {
      held = hold(static_cast<std::size_t>(following) * kRecordLines);
      if (held) {
        prepare(*next, following);
        if (!parser) parser.emplace(parseHanded);
        if (parser->hasThread()) {
          std::lock_guard guard(handoff.lock);
          handoff.batch = next;
          handoff.changed.notify_all();
        } else {
          parseBatch(*next);
        }
      }
    }
    for (long r = 0; r < n; ++r) {
      take(std::move(batch.parsed[static_cast<std::size_t>(r)]));
      if (!step()) return -1;
    }
    countLines(n);
    if (!held) return 2;
    done += n;
    if (following == 0) return 0;
    // The parts left, on this thread too.
    parseParts(*next);
    {
      std::unique_lock guard(handoff.lock);
      handoff.changed.wait(guard, [&] { return !handoff.batch; });
      if (handoff.error) std::rethrow_exception(std::exchange(handoff.error, nullptr));
    }
    std::swap(current, next);
  }
}

// How FullRecords reads (CatalogFile::setRecordReading): in parts on
// threads of their own, or one after another on the reading thread.
enum class RecordReading : unsigned char { parallel, inOrder };
extern std::atomic<RecordReading> recordReading;

// The pages of the records a reading is about to make, touched on a thread
// of its own while the reading goes on, so that the reading thread takes
// fewer page faults for them; stopped when the reading ends.
class RecordRoom {
public:
  RecordRoom(std::size_t files, std::size_t shelves)
      : filesTotal_(recordPool<ACatalogFileObject>().blocksInUse() + files),
        shelvesTotal_(recordPool<ACatalogGroupObject>().blocksInUse() + shelves),
        call_([this] {
          recordPool<ACatalogFileObject>().prepareRoom(filesTotal_, stop_);
          recordPool<ACatalogGroupObject>().prepareRoom(shelvesTotal_, stop_);
        })
  {
  }
  // The room no record took (a reading that failed or was cancelled)
  // goes back to the system.
  ~RecordRoom()
  {
    stop_ = true;
    try {
      call_.wait();
    } catch (...) {
    }
    recordPool<ACatalogFileObject>().releaseRoom();
    recordPool<ACatalogGroupObject>().releaseRoom();
  }

private:
  std::atomic<bool> stop_{false};
  const std::size_t filesTotal_, shelvesTotal_;
  // Last: waits for the call before the members it uses go.
  kvt::os::BackgroundCall call_;
};

// A reading that makes the records: files keyed by index, then shelves
// linked to them.
struct FullRecords {
  std::unique_ptr<ReadRecords> read;

  void start(long files, long shelves, std::uint64_t fileBytes)
  {
    read = std::make_unique<ReadRecords>(files, shelves, fileBytes);
    room_ = std::make_unique<RecordRoom>(roomFor(files, fileBytes), roomFor(shelves, fileBytes));
  }
  int readFile(kvt::catalog::LineCursor &lines, const IDate &today)
  {
    return readOne<ACatalogFileObject>(lines, today, *read->files);
  }
  template <class Hold, class Step>
  int readFiles(kvt::catalog::LineCursor &lines, long count, const IDate &today, Hold hold, Step step)
  {
    return readMany<ACatalogFileObject>(lines, count, today, *read->files, hold, step);
  }
  // The shelves find their files through a table of the files read.
  void filesRead() { filesByIndex_.assign(*read->files); }
  int readShelf(kvt::catalog::LineCursor &lines, const IDate &today)
  {
    return readOne<ACatalogGroupObject>(lines, today, *read->groups);
  }
  template <class Hold, class Step>
  int readShelves(kvt::catalog::LineCursor &lines, long count, const IDate &today, Hold hold, Step step)
  {
    return readMany<ACatalogGroupObject>(lines, count, today, *read->groups, hold, step);
  }
  bool linksHold()
  {
    filesByIndex_.clear();
    room_.reset();
    return recordLinksHold(*read->files, *read->groups);
  }

private:
  kvt::catalog::FilesByIndex filesByIndex_;
  std::unique_ptr<RecordRoom> room_;

  // Reads a record and keys it by its index; a shelf's files are looked up
  // among those read before.
  template <class Record> int parse(kvt::catalog::LineCursor &lines, Record &record) const
  {
    int rc = 0;
    if constexpr (std::is_same_v<Record, ACatalogGroupObject>)
      rc = record.read(lines, filesByIndex_);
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
    if (recordReading.load() == RecordReading::inOrder)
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

  void start(long fileCount, long shelfCount, std::uint64_t fileBytes)
  {
    files.reserve(roomFor(fileCount, fileBytes));
    pending_.reserve(files.capacity());
    shelves_.reserve(roomFor(shelfCount, fileBytes));
    // The values are pieces of the file's text, so they fit in its size:
    // the text never grows by copying itself (some 100 MB at a million
    // records, touched twice). Room not written is only address space.
    text.reserve(static_cast<std::size_t>(fileBytes));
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
  void filesRead()
  {
    filesByIndex_.assign(
        kvt::catalog::PositionRange{static_cast<std::uint32_t>(files.size())},
        [this](std::uint32_t f) { return files[f].index; }, [](std::uint32_t f) { return f; });
  }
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
          const std::uint32_t at = filesByIndex_.find(index);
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
    Positions shelvesByIndex;
    shelvesByIndex.assign(
        kvt::catalog::PositionRange{static_cast<std::uint32_t>(shelves_.size())},
        [this](std::uint32_t g) { return shelves_[g].index; }, [](std::uint32_t g) { return g; });
    const auto shelfWithIndex = [&](int index) { return index == 0 ? kNone : shelvesByIndex.find(index); };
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
  // Positions in files or shelves_ by index.
  using Positions = kvt::catalog::IndexTable<std::uint32_t, kNone>;
  struct Shelf {
    int index = 0;
    std::uint32_t own = kNone;
    // Its present files are listed_[present, missing), its missing ones
    // listed_[missing, end).
    std::uint32_t present = 0, missing = 0, end = 0;
  };

  // Each file's fields 10 and 11.
  std::vector<std::pair<int, int>> pending_;
  Positions filesByIndex_;
  std::vector<Shelf> shelves_;
  std::vector<std::uint32_t> listed_;
};

}  // namespace kvt::catalog
