#include "repository/previousrecords.h"

#include "repository/acatalogfileobject.h"
#include "repository/acatalogobjectssets.h"

namespace kvt::catalog {

namespace {

// A record holding a previous file's names and index, from which the
// catalogue's own rules give its keys and its file name.
void fill(ACatalogFileObject &record, const PreviousFile &file)
{
  record.setFileName(IString(file.fileName.data(), file.fileName.size()));
  record.setPcFileType(IString(file.pcFileType.data(), file.pcFileType.size()));
  record.setNameInRepository(IString(file.nameInRepository.data(), file.nameInRepository.size()));
  record.setIndex(file.index);
}

} // namespace

PreviousRecords::PreviousRecords(const ACatalog &catalog) : keyedBy_(catalog.currentKey())
{
  const ACatalogFileObjectsSet &set = *catalog.fileObjectsSet();
  std::vector<IString> texts;
  texts.reserve(set.numberOfElements() * 5);
  std::size_t size = 0;
  for (const ACatalogFileObject *file : set) {
    for (IString text : {file->fileName(), file->pcFileType(), file->nameInRepository(), file->title(), file->keyField()}) {
      size += text.length();
      texts.push_back(std::move(text));
    }
  }
  // Room for all first: the views stay where they point.
  text_.reserve(size);
  files_.reserve(set.numberOfElements());
  std::size_t next = 0;
  const auto take = [&] {
    const std::size_t at = text_.size();
    text_.append(texts[next++].str());
    return std::string_view(text_.data() + at, text_.size() - at);
  };
  for (const ACatalogFileObject *file : set) {
    PreviousFile &f = files_.emplace_back();
    f.fileName = take();
    f.pcFileType = take();
    f.nameInRepository = take();
    f.title = take();
    f.key = take();
    f.date = file->date();
    f.installDate = file->installDate();
    f.index = file->index();
    f.shelf = file->groupObjectPtr() != nullptr;
  }
}

std::string PreviousRecords::fileNameType(const PreviousFile &file)
{
  ACatalogFileObject record(IDate(0ul));
  fill(record, file);
  return record.fileNameType().str();
}

std::vector<std::string_view> PreviousRecords::keys(ACatalog::keyType key, std::string &arena) const
{
  std::vector<std::string_view> keys;
  keys.reserve(files_.size());
  if (key == keyedBy_) {
    for (const PreviousFile &file : files_) keys.push_back(file.key);
    return keys;
  }
  // Offsets first, views once the arena has stopped growing.
  std::vector<std::size_t> ends;
  ends.reserve(files_.size());
  arena.clear();
  ACatalogFileObject record(IDate(0ul));
  for (const PreviousFile &file : files_) {
    fill(record, file);
    arena.append(ACatalog::keyFor(&record, key).str());
    ends.push_back(arena.size());
  }
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    keys.emplace_back(arena.data() + start, end - start);
    start = end;
  }
  return keys;
}

} // namespace kvt::catalog
