#pragma once

// What a catalogue build carries over from the catalogue it replaces: each
// file record's names, title and dates, and whether it is a shelf's own
// file, in the old catalogue's order, and which files each shelf links. Read from the catalogue file
// (ACatalog::readPrevious) without making records, or taken from a
// catalogue in memory.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/idate.h"
#include "repository/acatalog.h"

namespace kvt::catalog {

struct PreviousFile {
  // As the record holds them: views into this set's text.
  std::string_view fileName;
  std::string_view pcFileType;
  std::string_view nameInRepository;
  std::string_view title;
  // The record's key field, for a catalogue taken from memory.
  std::string_view key;
  IDate date;
  IDate installDate;
  int index = 0;
  bool shelf = false;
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

  // Each file's key under key, as ACatalog::keyFor gives it for the
  // record; texts made go to arena, which must outlive the views.
  std::vector<std::string_view> keys(ACatalog::keyType key, std::string &arena) const;

  // The shelf file's name and type, in upper case, as a record gives it.
  static std::string fileNameType(const PreviousFile &file);

private:
  friend class ::ACatalog;
  // The text the views point into.
  std::string text_;
  std::vector<PreviousFile> files_;
  std::vector<PreviousShelf> shelves_;
  std::vector<std::uint32_t> links_;
  // The key that the records' key fields are under (noKey: none held).
  ACatalog::keyType keyedBy_ = ACatalog::noKey;
};

} // namespace kvt::catalog
