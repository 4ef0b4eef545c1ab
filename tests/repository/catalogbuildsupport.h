// Shelf files and catalogue look-ups for the tests of building and deleting.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <mutex>
#include <vector>

#include "repository/acatalog.h"
#include "support/filecontents.h"

namespace kvt::buildtest {

using kvt::test::readFile;
using kvt::test::writeFile;

struct ShelfBook {
  std::string name;   // "abc.boo"
  std::string title;
  std::string dsn;    // data-set name, or empty
};

// A shelf file listing books and, when index is not empty, an index.
inline std::string shelfText(const std::string &name, const std::string &title, const std::vector<ShelfBook> &books,
                             const std::string &index = {}, const std::string &indexDsn = {})
{
  std::string text = "BKSHELF=" + name + "\r\nBKSTITLE=" + title + "\r\nBKSDATETIME=05/01/24 10:00:00\r\n";
  if (!index.empty())
    text += "BKSINDEX=" + index + "\r\nBKIDATETIME=05/02/24 10:00:00\r\n";
  if (!indexDsn.empty())
    text += "BKSIMDSN=" + indexDsn + "\r\n";
  int order = 1;
  for (const ShelfBook &b : books) {
    text += "SH=" + std::to_string(order++) + "\r\nST " + b.title + "\r\nBKNAME=" + b.name + "\r\n";
    if (!b.dsn.empty())
      text += "BKMDSN=" + b.dsn + "\r\n";
    text += "BKDATETIME=04/01/24 10:00:00\r\n";
  }
  return text;
}

inline void writeShelf(const std::filesystem::path &path, const std::string &text)
{
  std::filesystem::create_directories(path.parent_path());
  writeFile(path, text);
}

// Sets the last write time of every file under root an hour back: files
// that a build may take as unchanged, unlike ones written just before it.
inline bool backdateFiles(const std::filesystem::path &root)
{
  timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = std::time(nullptr) - 3600;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file() && ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0) != 0)
      return false;
  return true;
}

// Read under the records' lock, as the windows' threads read them (a
// cursor joins its collection's list of cursors).
inline std::vector<ACatalogFileObject *> fileRecords(const ACatalog &catalog)
{
  std::vector<ACatalogFileObject *> out;
  const std::lock_guard<std::recursive_mutex> lock(const_cast<ACatalog &>(catalog).recordMutex());
  ACatalogFileObjectsSet::Cursor c(*catalog.fileObjectsSet());
  for (c.setToFirst(); c.isValid(); c.setToNext())
    out.push_back(c.element());
  return out;
}

inline std::vector<ACatalogGroupObject *> shelfRecords(const ACatalog &catalog)
{
  std::vector<ACatalogGroupObject *> out;
  const std::lock_guard<std::recursive_mutex> lock(const_cast<ACatalog &>(catalog).recordMutex());
  ACatalogGroupObjectsSet::Cursor c(*catalog.groupObjectsSet());
  for (c.setToFirst(); c.isValid(); c.setToNext())
    out.push_back(c.element());
  return out;
}

// The real (not placeholder) file record whose file name and PC type are
// name ("A.BOO"); null when none.
inline ACatalogFileObject *realFile(const ACatalog &catalog, const std::string &nameType)
{
  for (ACatalogFileObject *f : fileRecords(catalog))
    if (!f->missingFromGroup() && f->fileNameType().str() == nameType)
      return f;
  return nullptr;
}

// The placeholders, as "NAME.TYPE<shelf NAME.TYPE", sorted.
inline std::vector<std::string> placeholders(const ACatalog &catalog)
{
  std::vector<std::string> out;
  for (ACatalogFileObject *f : fileRecords(catalog))
    if (f->missingFromGroup())
      out.push_back(f->fileNameType().str() + "<" + f->missingFromGroup()->fileNameType().str());
  std::sort(out.begin(), out.end());
  return out;
}

inline ACatalogGroupObject *shelfRecord(const ACatalog &catalog, const std::string &nameType)
{
  for (ACatalogGroupObject *g : shelfRecords(catalog))
    if (g->fileNameType().str() == nameType)
      return g;
  return nullptr;
}

// Names and contents of the files of a directory, for byte-for-byte
// comparisons.
inline std::vector<std::pair<std::string, std::string>> directoryContents(const std::filesystem::path &dir)
{
  std::vector<std::pair<std::string, std::string>> out;
  if (!std::filesystem::exists(dir))
    return out;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    out.emplace_back(e.path().filename().string(), readFile(e.path()));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kvt::buildtest
