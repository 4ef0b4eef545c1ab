#pragma once

// ACatalogBaseObject: the fields that file and shelf records of a catalogue
// share. A record is a value with no window object: a window that shows
// records makes rows for those it shows, each referring to its record.
// fileName, pcFileType, hostFileType and keyField are held in upper case;
// the other texts as given. Dates are day numbers; day 0 is no date.
//
// A catalogue holds up to a million records, so a record keeps only what
// most records have: its nameInRepository as an interned directory and a
// leaf (RecordName), its two types as one interned pair (FileTypes), its
// file name, leaf and title as compact texts (CompactText), its day numbers
// in 32 bits, and the fields that few records set in a block made when the
// first of them is set: the name of the file it replaces there, a
// placeholder's shelf texts, a parsed line's value and a day number past
// 32 bits in a block of its own.
//
// Two class-wide counters: the index counter that new records draw their
// index from, and the line counter of parseLine.

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/idate.h"
#include "platform/base/istring.h"
#include "repository/catalogfieldlines.h"
#include "repository/recordname.h"


class ACatalogBaseObject {
public:
  // Empty texts, dated today, index 0; draws no index.
  ACatalogBaseObject();
  // The same dated date: a record about to be read, without a look at the
  // clock per record.
  explicit ACatalogBaseObject(const IDate &date);
  ACatalogBaseObject(const IString &fileName, const IString &pcFileType, const IString &hostFileType,
                     const IString &nameInRepository, const IString &title, const IDate &date,
                     const IDate &installDate);
  // A new index; names, dates, title and the replaced file's name copied;
  // not the key or the modified mark.
  explicit ACatalogBaseObject(ACatalogBaseObject *other);
  virtual ~ACatalogBaseObject();
  ACatalogBaseObject(const ACatalogBaseObject &) = delete;
  ACatalogBaseObject &operator=(const ACatalogBaseObject &) = delete;

  virtual void setModified(int mark) { modified_ = mark; }
  virtual int modified() { return modified_; }
  // The maintenance's names for the modified mark.
  void setEditConfirmed(int mark) { setModified(mark); }
  int editConfirmed() { return modified(); }

  int index() const { return index_; }
  void setIndex(int value) { index_ = value; }
  IString fileName() const { return fileName_.text(); }
  void setFileName(const IString &value) { fileName_.assign(IString::upperCase(value).str()); }
  IString pcFileType() const { return textOf(types_.pc()); }
  void setPcFileType(const IString &value) { types_.setPc(IString::upperCase(value).str()); }
  IString hostFileType() const { return textOf(types_.host()); }
  void setHostFileType(const IString &value) { types_.setHost(IString::upperCase(value).str()); }
  IString title() const { return title_.text(); }
  void setTitle(const IString &value) { title_.assign(value.str()); }
  // The same from a view into another text: no string made on the way.
  void setTitleFrom(std::string_view value) { title_.assign(value); }
  IString nameInRepository() const { return nameInRepository_.text(); }
  void setNameInRepository(const IString &value) { nameInRepository_.assign(value.str()); }
  const kvt::catalog::RecordName &recordName() const { return nameInRepository_; }
  const IString &keyField() const { return keyField_; }
  void setKeyField(const IString &value) { keyField_ = IString::upperCase(value); }
  IString replacesFileName() const { return rareText(&Rare::replacesFileName); }
  void setReplacesFileName(const IString &value) { setRareText(&Rare::replacesFileName, value); }

  // With useInstallDate set, a missing date gives the install date.
  IDate date(int useInstallDate = 0) const;
  IDate installDate() const { return IDate(dayOf(installDate_, &More::wideInstallDate)); }
  void setDate(const IDate &value) { setDay(date_, &More::wideDate, value.julianDate()); }
  void setDate(unsigned long dayNumber) { setDay(date_, &More::wideDate, dayNumber); }
  void setDate(const IString &yyyymmdd) { setDate(dateFromText(yyyymmdd)); }
  void setInstallDate(const IDate &value) { setDay(installDate_, &More::wideInstallDate, value.julianDate()); }
  void setInstallDate(unsigned long dayNumber) { setDay(installDate_, &More::wideInstallDate, dayNumber); }
  void setInstallDate(const IString &yyyymmdd) { setInstallDate(dateFromText(yyyymmdd)); }
  // Characters 1-4 the year, 5-6 the month, 7-8 the day.
  static IDate dateFromText(const IString &yyyymmdd);

  IString fileNameType() const { return fileName() + "." + pcFileType(); }

  // Unique for the life of the process: a record made later at a freed
  // record's address has another serial. A job that holds records across
  // a question keeps their serials to tell them again afterwards.
  std::uint64_t serial() const { return serial_; }

  static void resetIndexCounter(int n);
  static int indexCounter() { return indexCounter_; }
  static int lineCounter() { return lineCounter_; }
  static void resetLineCounter(int n) { lineCounter_ = n; }
  // Adds lines that records' reads took to the class-wide line counter.
  static void countLines(int lines) { lineCounter_ += lines; }

  // Fields 01-08 of a record as read: the index, its text as written, and
  // the values of 02-08, views into the text being read (an empty value
  // leaves its field as it was).
  struct FieldValues {
    enum : std::size_t { fileName, pcFileType, title, hostFileType, nameInRepository, date, installDate };
    int index = 0;
    std::string_view indexText;
    std::string_view values[7];
  };
  // 0 when the next eight lines are fields 01-08 of a record with tag (its
  // first word: "F" or "G"), else 4. Raises the index counter to the index
  // when the cursor says so.
  static int readFields(kvt::catalog::LineCursor &lines, std::string_view tag, FieldValues &fields);
  // A date field's value: its day number, day 0 unless all digits.
  static IDate dateValue(std::string_view value);
  // The catalogue file: fields 01-08 of a record (tag "F " or "G ").
  int read(kvt::catalog::LineCursor &lines, const IString &tag);
  // 0 when line is the expected field line (its value is then lineValue()), else 4.
  int parseLine(const IString &line, const IString &tag, const IString &index, const IString &code);
  int parseLine(std::string_view line, const IString &tag, const IString &index, const IString &code);
  int write(std::ostream &out, const IString &tag);
  IString lineValue() const { return rareText(&More::lineValue); }

protected:
  // The fields few records set, made with the first of them: the name of
  // the file a record replaces, and in a block of its own the rest.
  struct More {
    kvt::catalog::CompactText shelfFileName;
    kvt::catalog::CompactText shelfTitle;
    kvt::catalog::CompactText lineValue;
    // A day number past 32 bits (no real date), kept whole.
    unsigned long wideDate = 0;
    unsigned long wideInstallDate = 0;
  };
  struct Rare {
    kvt::catalog::CompactText replacesFileName;
    std::unique_ptr<More> more;
  };
  const Rare *rare() const { return rare_.get(); }
  // Sets one of them; an empty value where there is no block makes none.
  template <class T, class V> void setRare(T More::*field, const V &value)
  {
    if (More *block = moreBlock(!(value == V()))) block->*field = value;
  }
  void setRareText(kvt::catalog::CompactText Rare::*field, const IString &value)
  {
    if (Rare *block = rareBlock(!value.isEmpty())) (block->*field).assign(value.str());
  }
  void setRareText(kvt::catalog::CompactText More::*field, const IString &value)
  {
    if (More *block = moreBlock(!value.isEmpty())) (block->*field).assign(value.str());
  }
  IString rareText(kvt::catalog::CompactText Rare::*field) const
  {
    return rare_ ? (rare_.get()->*field).text() : IString();
  }
  IString rareText(kvt::catalog::CompactText More::*field) const
  {
    return rare_ && rare_->more ? (rare_->more.get()->*field).text() : IString();
  }

  // "[", tag ("F " or "G "), the index and a blank: what each field line
  // of this record starts with.
  std::string fieldPrefix(std::string_view tag) const;
  // Appends field lines 01-08.
  void writeFields(std::string &out, std::string_view prefix) const;
  // Lines read by one record, added to the shared counter once when the
  // record's reading ends, however it ends (not for a quiet cursor).
  struct LineCount {
    int lines = 0;
    bool counts = true;
    explicit LineCount(const kvt::catalog::LineCursor &cursor, int first = 0) : lines(first), counts(!cursor.quiet) {}
    LineCount(const LineCount &) = delete;
    LineCount &operator=(const LineCount &) = delete;
    ~LineCount()
    {
      if (counts) countLines(lines);
    }
  };

private:
  static IString textOf(std::string_view text) { return IString(text.data(), text.size()); }
  // Day numbers are held in 32 bits; kWideDay says the day is in the rare
  // block.
  static constexpr std::uint32_t kWideDay = UINT32_MAX;
  void setDay(std::uint32_t &day, unsigned long More::*wide, unsigned long value)
  {
    day = value < kWideDay ? static_cast<std::uint32_t>(value) : kWideDay;
    if (day == kWideDay) setRare(wide, value);
  }
  unsigned long dayOf(std::uint32_t day, unsigned long More::*wide) const
  {
    return day == kWideDay ? rare_->more.get()->*wide : day;
  }
  // The block, made when needed; null when there is none and it is not.
  Rare *rareBlock(bool needed)
  {
    if (!rare_ && needed) rare_ = std::make_unique<Rare>();
    return rare_.get();
  }
  More *moreBlock(bool needed)
  {
    Rare *block = rareBlock(needed);
    if (block && !block->more && needed) block->more = std::make_unique<More>();
    return block ? block->more.get() : nullptr;
  }

  static int nextIndex();
  static std::uint64_t nextSerial();

  std::uint64_t serial_ = nextSerial();
  std::unique_ptr<Rare> rare_;
  // Types are few: held once for the process.
  kvt::catalog::FileTypes types_;
  kvt::catalog::RecordName nameInRepository_;
  // Names and titles mostly fit in a compact text's own bytes.
  kvt::catalog::CompactText fileName_;
  // Last, next to a file record's own fields: what linking a shelf reads
  // and writes, in few cache lines. The key stays a string: the keyed bags
  // refer to it.
  IString keyField_;
  kvt::catalog::CompactText title_;
  std::uint32_t date_ = 0;
  std::uint32_t installDate_ = 0;
  int index_ = 0;
  int modified_ = 0;

  static std::atomic<int> indexCounter_;
  static std::atomic<std::uint64_t> serialCounter_;
  static std::atomic<int> lineCounter_;
};
