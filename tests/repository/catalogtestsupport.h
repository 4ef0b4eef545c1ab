// Small shelf files and records for the catalogue tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "repository/acatalog.h"

namespace kvt::test {

struct ShelfBook {
  std::string file;      // "a.boo"
  std::string dsn;       // "hlq.a"
  bool included = true;
  std::string title;
};

// A shelf file name.bks in dir with an optional index and its books.
inline void writeShelf(const std::filesystem::path &dir, const std::string &name, const std::string &title,
                       const std::string &index, const std::vector<ShelfBook> &books,
                       const std::string &indexDsn = "")
{
  std::ofstream out(dir / (name + ".bks"), std::ios::binary);
  out << "BKSHELF=" << name << ".bks\r\nBKSTITLE=" << title << "\r\nBKSDATETIME=03/15/24 10:00:00\r\n";
  if (!index.empty()) out << "BKSINDEX=" << index << "\r\nBKIDATETIME=03/14/24 09:00:00\r\n";
  if (!indexDsn.empty()) out << "BKSIMDSN=" << indexDsn << "\r\n";
  int order = 1;
  for (const ShelfBook &b : books) {
    out << "SH" << order++ << "\r\nST " << b.title << "\r\nBKNAME=" << b.file << "\r\n";
    if (!b.dsn.empty()) out << "BKMDSN=" << b.dsn << "\r\n";
    out << "BKDATETIME=01/02/23 08:00:00\r\nBKFLAG=" << (b.included ? "I" : "X") << "\r\n";
  }
}

// A file record keyed by name and type (key 3) or by its name in the
// repository (key 5).
inline ACatalogFileObject *fileRecord(const std::string &name, const std::string &type,
                                      const std::string &inRepository = "",
                                      ACatalog::keyType key = ACatalog::nameTypeKey)
{
  auto *f = new ACatalogFileObject(name, type, type, inRepository.empty() ? name + "." + type : inRepository,
                                   "*Unknown*", IDate(2460000UL), IDate(2460001UL), nullptr, nullptr);
  f->setKeyField(ACatalog::keyFor(f, key));
  return f;
}

// A shelf file's record added to the catalogue and its shelf record, keyed
// alike; the caller adds the shelf record.
inline ACatalogGroupObject *addShelfRecord(ACatalog &catalog, const std::string &name,
                                        const std::string &inRepository = "",
                                        ACatalog::keyType key = ACatalog::nameTypeKey)
{
  ACatalogFileObject *file = fileRecord(name, "bks", inRepository, key);
  catalog.addFileObject(file);
  auto *group = new ACatalogGroupObject(file);
  file->setGroupObjectPtr(group);
  group->setKeyField(ACatalog::keyFor(group, key));
  return group;
}

inline std::vector<std::string> fileNamesOf(const ACatalogFileObjectsSet &set)
{
  std::vector<std::string> names;
  ACatalogFileObjectsSet::Cursor cursor(set);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    names.push_back(cursor.element()->fileNameType().str());
  std::sort(names.begin(), names.end());
  return names;
}

inline ACatalogFileObject *findFile(ACatalog &catalog, const std::string &nameType, bool placeholder)
{
  ACatalogFileObjectsSet::Cursor cursor(*catalog.fileObjectsSet());
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ACatalogFileObject *f = cursor.element();
    if (f->fileNameType() == IString(nameType) && (f->missingFromGroup() != nullptr) == placeholder) return f;
  }
  return nullptr;
}

} // namespace kvt::test
