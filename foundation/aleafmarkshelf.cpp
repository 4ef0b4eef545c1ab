#include "foundation/aleafmarkshelf.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "foundation/texts.h"
#include "platform/os/atomicfile.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/textfile.h"

namespace {

// The "=" of a key line stands in columns 1 to 12 (BKSDATETIME= is the
// longest key).
constexpr std::size_t kLastKeyColumn = 12;

constexpr const char *kLineEnd = "\r\n";

// Date and time as the file holds them: "%m/%d/%y", a blank, the time.
IString dateTimeText(const IDate &date, const IString &time)
{
  return date.asString("%m/%d/%y") + " " + time;
}

// A data set name as written: without its apostrophes; "" for none.
IString dsnText(const IString &held)
{
  IString name = held;
  return name.strip('\'');
}

// The white space that IString::strip removes.
constexpr std::string_view kWhite = " \t\r\n\v\f";

std::string_view stripped(std::string_view text)
{
  const std::size_t first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhite);
  return text.substr(first, last - first + 1);
}

// Word n (from 1) of text, words parted by white space, as IString::word
// gives it; "" when there is none.
IString wordOf(std::string_view text, std::size_t n)
{
  std::size_t i = 0;
  for (std::size_t w = 1;; ++w) {
    i = text.find_first_not_of(kWhite, i);
    if (i == std::string_view::npos) return IString();
    std::size_t end = text.find_first_of(kWhite, i);
    if (end == std::string_view::npos) end = text.size();
    if (w == n) return IString(text.data() + i, end - i);
    i = end;
  }
}

// Far above any real shelf: a line is a book's title or a keyword line, and
// a shelf of many thousand books stays below 4 MB.
constexpr kvt::os::TextLimits shelfFileLimits{1u << 20, 64u << 20};

void appendLine(std::string &out, const char *key, const IString &value)
{
  out += key;
  out += value.str();
  out += kLineEnd;
}

}  // namespace

ALeafmarkShelf::ALeafmarkShelf(const IString &fullFileName) : fullFileName_(fullFileName)
{
  leafmarkBookSet.reserve(100);
}

ALeafmarkShelf::~ALeafmarkShelf() = default;

kvt::os::TextLimits ALeafmarkShelf::fileLimits() { return shelfFileLimits; }

int ALeafmarkShelf::read()
{
  std::filesystem::path path = fullFileName_.str();
  // Media mounted here often show names in another case than the shelf
  // lists give.
  if (!kvt::os::pathExists(path))
    if (auto found = kvt::os::resolveCaseInsensitive(path)) path = *found;
  // A named pipe, a device or a directory is refused as it is opened.
  std::string data;
  if (!kvt::os::readTextFile(path, shelfFileLimits, data, &readFailure_)) return 1;
  readText(data);
  return 0;
}

void ALeafmarkShelf::readText(std::string_view text)
{
  currentBook_ = nullptr;
  today_ = IDate::today();  // the date of books without one; asked once per file
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();  // a last line without a line end counts too
    std::size_t length = end - start;
    if (length > 0 && text[start + length - 1] == '\r') --length;
    processLine(text.substr(start, length));
    start = next;
  }
}

void ALeafmarkShelf::processLine(std::string_view line)
{
  std::string_view key, rawValue;
  const std::size_t equals = line.find('=');
  if (equals != std::string_view::npos && equals < kLastKeyColumn) {
    key = line.substr(0, equals);
    rawValue = line.substr(equals + 1);
  } else if (line.substr(0, 2) == "ST" || line.substr(0, 2) == "SH") {
    key = line.substr(0, 2);
    rawValue = line.substr(2);
  } else {
    return;
  }
  // The value stays a view of the line until a field takes it.
  const std::string_view value = stripped(rawValue);

  if (key == "SH") {
    // A book that never got a file name is dropped when the next begins;
    // the current book is always the last one added.
    if (currentBook_ && currentBook_->fileName().isEmpty() && !leafmarkBookSet.empty() &&
        leafmarkBookSet.back().get() == currentBook_)
      leafmarkBookSet.pop_back();
    auto book = std::make_unique<ALeafmarkBook>(today_);
    book->setOrderNumber(IString(value.data(), value.size()));
    currentBook_ = book.get();
    leafmarkBookSet.push_back(std::move(book));
    return;
  }
  if (currentBook_) takeBookKey(key, value);
  takeShelfKey(key, value);
}

void ALeafmarkShelf::takeBookKey(std::string_view key, std::string_view value)
{
  const auto text = [&] { return IString(value.data(), value.size()); };
  if (key == "ST") currentBook_->setTitle(text());
  else if (key == "BKNAME") currentBook_->setFileName(text());
  else if (key == "BKMDSN") currentBook_->setDsn(text());
  else if (key == "BKDATETIME") {
    currentBook_->setDate(wordOf(value, 1));
    currentBook_->setTime(wordOf(value, 2));
  } else if (key == "BKFLAG") currentBook_->setIncluded(value == "I" ? 1 : 0);
}

void ALeafmarkShelf::takeShelfKey(std::string_view key, std::string_view value)
{
  const auto text = [&] { return IString(value.data(), value.size()); };
  if (key == "BKSHELF") setShelfFileName(text());
  else if (key == "BKSMDSN") setShelfDsn(text());
  else if (key == "BKSTITLE") setShelfTitle(text());
  else if (key == "BKSDATETIME") {
    setShelfDate(wordOf(value, 1));
    setShelfTime(wordOf(value, 2));
  } else if (key == "BKIDATETIME") {
    setIndexDate(wordOf(value, 1));
    setIndexTime(wordOf(value, 2));
  } else if (key == "BKSINDEX") setIndexFileName(text());
  else if (key == "BKSIMDSN") setIndexDsn(text());
  else if (key == "BKSLEXIS") setLexis(text());
  else if (key == "BKIBOOKS") setBkibooks(text());
}

int ALeafmarkShelf::write(const IString &name)
{
  showErrorMessage("Warning - ALeafmarkShelf::write() is Depricated!");
  const IString target = name.isEmpty() ? fullFileName_ : name;

  kvt::os::AtomicFile file(target.str());
  if (!file.open()) return 1;

  std::string out;
  appendLine(out, "BKSHELF=", shelfFileName_);
  if (shelfDsn_ != "''") appendLine(out, "BKSMDSN=", dsnText(shelfDsn_));
  appendLine(out, "BKSTITLE=", shelfTitle_);
  appendLine(out, "BKSDATETIME=", dateTimeText(shelfDate_, shelfTime_));
  appendLine(out, "BKIDATETIME=", indexDate_.julianDate() == 0 ? IString() : dateTimeText(indexDate_, indexTime_));
  appendLine(out, "BKSINDEX=", indexFileName_);
  if (indexDsn_ != "''") appendLine(out, "BKSIMDSN=", dsnText(indexDsn_));
  appendLine(out, "BKSLEXIS=", lexis_);
  appendLine(out, "BKIBOOKS=", bkibooks_);
  if (!file.write(out)) return 2;

  out.clear();
  for (const auto &book : leafmarkBookSet) {
    appendLine(out, "SH", book->orderNumber());
    appendLine(out, "ST ", book->title());
    appendLine(out, "BKNAME=", book->fileName());
    if (book->dsn() != "''") appendLine(out, "BKMDSN=", dsnText(book->dsn()));
    appendLine(out, "BKDATETIME=", dateTimeText(book->date(), book->time()));
    appendLine(out, "BKFLAG=", book->included() ? "I" : "X");
    if (out.size() >= 64 * 1024) {
      if (!file.write(out)) return 2;
      out.clear();
    }
  }
  if (!file.write(out)) return 2;
  return file.commit() ? 0 : 2;
}

int ALeafmarkShelf::excludeBook(const IString &fileName)
{
  for (const auto &book : leafmarkBookSet) {
    if (book->fileName() == fileName) {
      book->setIncluded(0);
      book->setDsn("");
      return 1;
    }
  }
  return 0;
}

int ALeafmarkShelf::excludeIndex()
{
  indexFileName_ = "";
  indexDsn_ = "''";
  bkibooks_ = "";
  indexTime_ = "";
  indexDate_ = IDate(0ul);
  return 1;
}

void ALeafmarkShelf::setIndexDate(const IString &mmddyy)
{
  indexDate_ = mmddyy.isEmpty() ? IDate(0ul) : leafmarkDate(mmddyy);
}

void ALeafmarkShelf::setShelfDate(const IString &mmddyy)
{
  shelfDate_ = mmddyy.isEmpty() ? IDate(0ul) : leafmarkDate(mmddyy);
}

void ALeafmarkShelf::setIndexDsn(const IString &dsn) { indexDsn_ = leafmarkDsn(dsn); }
void ALeafmarkShelf::setIndexFileName(const IString &name) { indexFileName_ = IString::upperCase(name); }
void ALeafmarkShelf::setShelfDsn(const IString &dsn) { shelfDsn_ = leafmarkDsn(dsn); }
void ALeafmarkShelf::setShelfFileName(const IString &name) { shelfFileName_ = IString::upperCase(name); }
