#include "repository/previousrecords.h"

#include "repository/acatalogfileobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/catalogfieldlines.h"

namespace kvt::catalog {

namespace {

void appendUpper(std::string &out, std::string_view text)
{
  const std::size_t start = out.size();
  out.append(text);
  IString upper(text.data(), text.size());
  upper.upperCase();
  out.replace(start, text.size(), upper.str());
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
  std::string text;
  text.reserve(file.fileName.size() + file.pcFileType.size() + 1);
  appendUpper(text, file.fileName);
  text.push_back('.');
  appendUpper(text, file.pcFileType);
  return text;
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
  for (const PreviousFile &file : files_) {
    switch (key) {
    case ACatalog::nameTypeKey:
      arena.append(fileNameType(file));
      break;
    case ACatalog::repositoryNameKey:
      appendUpper(arena, file.nameInRepository);
      break;
    case ACatalog::indexKey: {
      char number[24];
      arena.append(decimal(number, file.index));
      break;
    }
    default: {
      // The other keys as the catalogue makes them for such a record.
      ACatalogFileObject record(IDate(0ul));
      record.setFileName(IString(file.fileName.data(), file.fileName.size()));
      record.setPcFileType(IString(file.pcFileType.data(), file.pcFileType.size()));
      record.setNameInRepository(IString(file.nameInRepository.data(), file.nameInRepository.size()));
      record.setIndex(file.index);
      arena.append(ACatalog::keyFor(&record, key).str());
      break;
    }
    }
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
