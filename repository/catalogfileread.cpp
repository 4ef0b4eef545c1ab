// The catalogue file read: through a window of its lines, again while it
// ends early, its records checked and linked before the store takes them.
#include "repository/catalogfile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "platform/os/resolver.h"
#include "platform/os/filemode.h"
#include "platform/os/oserror.h"
#include "platform/os/textfile.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogcheckline.h"
#include "repository/catalogprogress.h"
#include "repository/catalogrecordreading.h"
#include "repository/localremoval.h"
#include "repository/pcdirectory.h"
#include "repository/previousrecords.h"

namespace kvt::catalog {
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

std::atomic<std::size_t> readRoom{0};

// The window's room for a reading of what a build carries over: it takes
// one record at a time, and runs beside the scan that makes the new
// records, so the window's buffers count in the job's peak. 1 MB: some
// 4,000 records a refill.
constexpr std::size_t kCarriedReadRoom = 1u << 20;

} // namespace

IString CatalogFile::getLine()
{
  const std::string_view line = nextLine();
  return IString(line.data(), line.size());
}

std::string_view CatalogFile::nextLine() { return lines_.next(); }

int CatalogFile::read()
{
  // Raises the index counter to the highest index read, as readPrevious
  // does not.
  raisesIndexCounter_ = true;
  int rc = readBody();
  endReading();
  return rc;
}

int CatalogFile::readPrevious(PreviousRecords &records, PreviousNames names)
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
    records.keyedBy_ = ACatalog::noKey;
    records.names_ = carried.names;
    traceToProfile("Reading catalog complete\r\n");
  }
  endReading();
  return rc;
}

void CatalogFile::endReading()
{
  // The line count stays for a failure's message.
  lines_ = LineCursor({}, 0, lines_.count());
}

int CatalogFile::readBody()
{
  FullRecords records;
  const int rc = readFile(records);
  if (rc != 0) return rc;
  ACatalog &catalog = catalog_;
  if (catalog.fileObjectsSet()->numberOfElements() == 0 && catalog.groupObjectsSet()->numberOfElements() == 0) {
    // The usual case, a new catalogue: the reading's bags become its own.
    delete catalog.fileObjectsSet();
    delete catalog.groupObjectsSet();
    catalog.setFileObjectsSet(records.read->files.release());
    catalog.setGroupObjectsSet(records.read->groups.release());
  } else {
    for (ACatalogFileObject *file : *records.read->files) catalog.fileObjectsSet()->add(file);
    for (ACatalogGroupObject *group : *records.read->groups) catalog.groupObjectsSet()->add(group);
    records.read->files->removeAll();
    records.read->groups->removeAll();
  }
  nameByLines();
  catalog.setChanged(0);
  traceToProfile("Reading catalog complete\r\n");
  return 0;
}

void CatalogFile::nameByLines()
{
  const ARepository *const repository = catalog_.repository();
  if (!repository || repository->hostType() != ARepository::PC || repository->accessMethod() != ARepository::LOCAL)
    return;
  const LineNames lines(repository->softcopyDirectories(), repository->shelvesDirectories(),
                                      [](const IString &line) { return pcDirectoryPath(line); });
  if (lines.isEmpty()) return;
  // Directory parts are shared by the records that have them: each is
  // looked at once.
  std::unordered_map<const char *, std::optional<std::string>> forms;
  const auto rename = [&](ACatalogBaseObject *record) {
    const RecordName &name = record->recordName();
    const std::string_view directory = name.directory();
    if (directory.empty()) return;
    auto [at, fresh] = forms.try_emplace(directory.data());
    if (fresh) at->second = lines.lineDirectory(directory);
    if (at->second) record->setNameInRepository(IString(*at->second + std::string(name.leaf())));
  };
  for (ACatalogFileObject *file : *catalog_.fileObjectsSet()) rename(file);
  for (ACatalogGroupObject *group : *catalog_.groupObjectsSet()) rename(group);
}

void CatalogFile::setRecordReading(RecordReading reading) { recordReading = reading; }

void CatalogFile::setReadRoom(std::size_t bytes) { readRoom = bytes; }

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

template <class Records> int CatalogFile::readFile(Records &records)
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

IString CatalogFile::beingChangedText() const
{
  return "The catalog file " + catalog_.repository()->catalogFilename() +
         " is being changed on another machine: it did not end where a catalog ends for " +
         IString(static_cast<unsigned long>(rereadWait_.count() / 1000)) + " s.";
}

template <class Records> int CatalogFile::readFileOnce(Records &records, bool &cut)
{
  const IString name = catalog_.repository()->catalogFilename();
  IString refusal;
  switch (readableFileExistence(name, &refusal)) {
  case Existence::No: return 1;
  case Existence::CannotTell:
    // A link on the way that the rule refuses is no fault of the file.
    if (!refusal.isEmpty()) {
      openFailure_ = refusal.str();
      return 2;
    }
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
  std::size_t room = readRoom.load();
  if (room == 0 && std::is_same_v<Records, kvt::catalog::CarriedRecords>) room = kCarriedReadRoom;
  kvt::os::TextWindow window(catalogFileLimits, room);
  if (!window.open(name.str(), &openFailure_)) return 2;
  lines_ = LineCursor();
  int rc = readWindow(window, records);
  // What follows the fault tells a cut from damage; a file that cannot be
  // read on is one that cannot be read.
  if (rc == 4 && !window.readToEnd(&openFailure_)) rc = 2;
  cut = rc == 4 && endsEarly(window, lines_.count());
  // The cursor's text goes with the window.
  lines_ = LineCursor({}, 0, lines_.count());
  return rc;
}

template <class Records> int CatalogFile::readWindow(kvt::os::TextWindow &window, Records &records)
{
  // Makes the window hold n lines from the cursor, which follows it when
  // it moves on in the file.
  const auto hold = [&](std::size_t n) {
    const std::string_view before = window.text();
    if (!window.hold(lines_.position(), n, &openFailure_)) return false;
    if (window.text().data() != before.data() || window.text().size() != before.size()) {
      LineCursor moved(window.text(), 0, lines_.count());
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
  CatalogProgress progress(files + shelves >= 100, double(files + shelves), 1, catalog_.ownerWindow());
  catalog_.setCurrentKey(ACatalog::indexKey);
  static const IString readingFiles("Reading files in catalog...");
  static const IString readingShelves("Reading shelves in catalog...");
  // Records left without a date field are dated today, as a new record is.
  const IDate today;

  // The records go into the catalogue only once all are read and their
  // links checked; until then they are this reading's own.
  records.start(files, shelves, window.fileSize());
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

}  // namespace kvt::catalog
