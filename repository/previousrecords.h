#pragma once

// What a catalogue build carries over from the catalogue it replaces: each
// file record's names, title and dates, and whether it is a shelf's own
// file, in the old catalogue's order, and which files each shelf links. Read from the catalogue file
// (CatalogFile::readPrevious) without making records, or taken from a
// catalogue in memory.

#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/idate.h"
#include "repository/acatalogfileobject.h"
#include "repository/catalogkeys.h"

class ACatalog;

namespace kvt::catalog {

// A previous file record. Its values lie one after another in the set's
// text from at, each as long as length[] gives, but for the directory of
// its nameInRepository, which the set holds once for all its files; its
// dates are day numbers. A length or day too wide for its field is held
// aside in the set (PreviousRecords reads them all). 32 bytes: a
// catalogue of a million files holds a million of them beside the new
// records.
struct PreviousFile {
  enum Value : unsigned char { fileName, pcFileType, nameInRepository, title, key, valueCount };
  // The fields that may be held aside: the values' lengths, then the days.
  enum Field : unsigned char { dayField = valueCount, installDayField, fieldCount };
  static constexpr std::uint16_t wideLength = UINT16_MAX;
  static constexpr std::uint32_t wideDay = UINT32_MAX;

  std::uint32_t at = 0;
  // The name's directory, to its last "/", in the set's directories (0:
  // none).
  std::uint32_t directory = 0;
  std::uint32_t day = 0, installDay = 0;
  int index = 0;
  // The key is held only for a catalogue taken from memory;
  // nameInRepository's length is that of the part after the directory.
  std::uint16_t length[valueCount] = {};
  bool shelf = false;
};
static_assert(sizeof(PreviousFile) == 32);

// The directories of the previous files' names, each held once: a
// catalogue's files lie in few directories.
class PreviousDirectories {
public:
  // Takes name's directory, to its last "/", off name: its number (0 for
  // a name without "/").
  std::uint32_t take(std::string_view &name);
  std::string_view text(std::uint32_t directory) const
  {
    return directory == 0 ? std::string_view() : std::string_view(texts_[directory - 1]);
  }
  // Frees what take needs: no directory is taken after this.
  void done();

private:
  std::deque<std::string> texts_;  // in place once made: ids_ refers to them
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  std::uint32_t last_ = 0;
};

// A previous shelf record: its own file and the files it links, as
// positions in files(): links()[present, missing) are real files,
// links()[missing, end) its placeholders.
struct PreviousShelf {
  std::uint32_t own = 0;
  std::uint32_t present = 0, missing = 0, end = 0;
};

class PreviousRecords {
public:
  PreviousRecords() = default;
  // The file records of a catalogue in memory, copied.
  explicit PreviousRecords(const ACatalog &catalog);
  PreviousRecords(const PreviousRecords &) = delete;
  PreviousRecords &operator=(const PreviousRecords &) = delete;

  const std::vector<PreviousFile> &files() const { return files_; }
  const std::vector<PreviousShelf> &shelves() const { return shelves_; }
  const std::vector<std::uint32_t> &links() const { return links_; }

  // A file's values.
  std::string_view fileName(const PreviousFile &file) const { return value(file, PreviousFile::fileName); }
  std::string_view pcFileType(const PreviousFile &file) const { return value(file, PreviousFile::pcFileType); }
  std::string nameInRepository(const PreviousFile &file) const;
  std::string_view title(const PreviousFile &file) const { return value(file, PreviousFile::title); }
  IDate date(const PreviousFile &file) const { return IDate(wide(file, PreviousFile::dayField)); }
  IDate installDate(const PreviousFile &file) const { return IDate(wide(file, PreviousFile::installDayField)); }

  // A value of a field of the file at position, a length or a day, as the
  // field holds it: one too wide for the field goes to aside, in the
  // order of the files and fields.
  struct Aside {
    std::uint64_t place;  // the file's position * fieldCount + the field
    unsigned long value;
  };
  static void hold(PreviousFile &file, std::size_t position, unsigned field, unsigned long value,
                   std::vector<Aside> &aside);

  // The shelf file's name and type, in upper case, as a record gives it.
  std::string fileNameType(const PreviousFile &file) const;

private:
  friend class CatalogFile;
  // From the text; nameInRepository's without its directory.
  std::string_view value(const PreviousFile &file, PreviousFile::Value value) const;
  // A field's value, from the file or held aside.
  unsigned long wide(const PreviousFile &file, unsigned field) const;

  // The files' values: less than 4 GiB, as the catalogue file is.
  std::string text_;
  std::vector<PreviousFile> files_;
  std::vector<PreviousShelf> shelves_;
  std::vector<std::uint32_t> links_;
  std::vector<Aside> aside_;
  PreviousDirectories directories_;
  // The key that the records' key fields are under (noKey: none held).
  CatalogKeys::keyType keyedBy_ = CatalogKeys::noKey;
  // Whether the files' nameInRepository are held (else all are empty).
  bool names_ = true;
  friend class PreviousKeys;
};

// The previous files' keys under one key, as CatalogKeys::keyFor gives them
// for their records, made when asked for: a build holds no key of its own
// for a previous file.
class PreviousKeys {
public:
  PreviousKeys(const PreviousRecords &records, CatalogKeys::keyType key);
  ~PreviousKeys();
  PreviousKeys(const PreviousKeys &) = delete;
  PreviousKeys &operator=(const PreviousKeys &) = delete;

  // Appends the file's key to text; throws std::logic_error for a key
  // made from nameInRepository when the records do not hold it.
  void append(const PreviousFile &file, std::string &text);
  // The keys of count files, fileAt(i) giving the i-th, as views into
  // text (both emptied first): the views hold while text is unchanged.
  template <class FileAt>
  void make(std::size_t count, FileAt fileAt, std::string &text, std::vector<std::string_view> &views)
  {
    text.clear();
    views.clear();
    ends_.clear();
    for (std::size_t i = 0; i < count; ++i) {
      append(fileAt(i), text);
      ends_.push_back(text.size());
    }
    std::size_t start = 0;
    for (const std::size_t end : ends_) {
      views.emplace_back(text.data() + start, end - start);
      start = end;
    }
  }

private:
  const PreviousRecords &records_;
  CatalogKeys::keyType key_;
  // For the keys made from a whole record; made when first needed.
  std::unique_ptr<ACatalogFileObject> scratch_;
  std::vector<std::size_t> ends_;
};

} // namespace kvt::catalog
