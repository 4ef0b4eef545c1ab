#pragma once

// ALeafmarkShelf: a Leafmark bookshelf file (type BKS) in memory: the shelf's
// header (name, title, dates, index) and one ALeafmarkBook per book.
//
// The file is text, one item per line: "KEY=value" lines, plus "SH<order
// number>" to begin a book and "ST <title>" for its title. Lines end with
// CR LF when written; LF alone is accepted when read.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/aleafmarkbook.h"
#include "platform/base/idate.h"
#include "platform/base/istring.h"
#include "platform/os/textfile.h"

class ALeafmarkShelf {
public:
  explicit ALeafmarkShelf(const IString &fullFileName);
  ~ALeafmarkShelf();
  ALeafmarkShelf(const ALeafmarkShelf &) = delete;
  ALeafmarkShelf &operator=(const ALeafmarkShelf &) = delete;

  // The books in the order of their "SH" lines; the shelf owns them.
  std::vector<std::unique_ptr<ALeafmarkBook>> leafmarkBookSet;

  // Adds the file's header values and books to this object: 0 read, 1 the
  // file cannot be opened or is refused (not a regular file, or beyond the
  // bounds of any real shelf: readFailure() says which; nothing changes).
  // Books already held stay.
  int read();
  const std::string &readFailure() const { return readFailure_; }
  // Adds the header values and books of a shelf file's text, as read()
  // does with the file's.
  void readText(std::string_view text);
  // The bounds read() puts on a shelf file: no real shelf reaches them.
  static kvt::os::TextLimits fileLimits();
  // Writes the shelf to name, or to fullFileName when name is "": 0 written,
  // 1 the file cannot be created, 2 writing failed. The file is replaced
  // only when everything was written; otherwise the old file stays whole.
  int write(const IString &name = "");

  // Marks the first book of that file name (exact case) excluded and empties
  // its data set name: 1 found, 0 not.
  int excludeBook(const IString &fileName);
  // Empties the index name, data set name, books-of-index text, time and date.
  int excludeIndex();

  IString bkibooks() const { return bkibooks_; }
  IString fullFileName() const { return fullFileName_; }
  IDate indexDate() const { return indexDate_; }
  IString indexDsn() const { return indexDsn_; }
  IString indexFileName() const { return indexFileName_; }
  IString indexTime() const { return indexTime_; }
  IString lexis() const { return lexis_; }
  int numberOfBooks() const { return numberOfBooks_; }
  IDate shelfDate() const { return shelfDate_; }
  IString shelfDsn() const { return shelfDsn_; }
  IString shelfFileName() const { return shelfFileName_; }
  IString shelfTime() const { return shelfTime_; }
  IString shelfTitle() const { return shelfTitle_; }
  ALeafmarkBook *currentBook() const { return currentBook_; }
  // A position in leafmarkBookSet that callers may keep with the shelf.
  std::size_t bookCursor() const { return bookCursor_; }

  void setBkibooks(const IString &text) { bkibooks_ = text; }
  void setIndexDate(const IDate &date) { indexDate_ = date; }
  void setIndexDate(const IString &mmddyy);  // "" gives no date
  void setIndexDsn(const IString &dsn);
  void setIndexFileName(const IString &name);
  void setIndexTime(const IString &time) { indexTime_ = time; }
  void setLexis(const IString &text) { lexis_ = text; }
  void setNumberOfBooks(int n) { numberOfBooks_ = n; }
  void setShelfDate(const IDate &date) { shelfDate_ = date; }
  void setShelfDate(const IString &mmddyy);  // "" gives no date
  void setShelfDsn(const IString &dsn);
  void setShelfFileName(const IString &name);
  void setShelfTime(const IString &time) { shelfTime_ = time; }
  void setShelfTitle(const IString &title) { shelfTitle_ = title; }
  void setBookCursor(std::size_t position) { bookCursor_ = position; }

private:
  void processLine(std::string_view line);
  void takeBookKey(std::string_view key, std::string_view value);
  void takeShelfKey(std::string_view key, std::string_view value);

  IString bkibooks_;
  IString fullFileName_;
  std::string readFailure_;
  IDate indexDate_{0ul};
  IString indexDsn_{"''"};
  IString indexFileName_;
  IString indexTime_;
  IString lexis_;
  int numberOfBooks_ = 0;
  IDate shelfDate_;
  IString shelfDsn_{"''"};
  IString shelfFileName_;
  IString shelfTime_;
  IString shelfTitle_;
  ALeafmarkBook *currentBook_ = nullptr;
  IDate today_{0ul};
  std::size_t bookCursor_ = 0;
};
