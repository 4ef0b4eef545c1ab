#include "repository/previousrecords.h"

#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "platform/os/parallel.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace kvt::catalog {

namespace {

// Keys are made this many records at a time, on up to this many threads.
constexpr std::size_t kKeyPiece = 8192;
constexpr unsigned kKeyThreads = 8;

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
  std::unordered_map<const ACatalogFileObject *, std::uint32_t> position;
  position.reserve(set.numberOfElements());
  for (const ACatalogFileObject *file : set) {
    position.emplace(file, static_cast<std::uint32_t>(files_.size()));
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
  // A shelf that links a record the bag does not hold is left out: it has
  // nothing to carry over.
  const auto at = [&](const ACatalogFileObject *file) {
    const auto found = position.find(file);
    return found == position.end() ? std::optional<std::uint32_t>() : found->second;
  };
  for (const ACatalogGroupObject *group : *catalog.groupObjectsSet()) {
    const auto own = at(group->fileObjectPtr());
    if (!own) continue;
    PreviousShelf shelf{*own, static_cast<std::uint32_t>(links_.size()), 0, 0};
    bool whole = true;
    const auto list = [&](const ACatalogFileObjectsSet &files) {
      for (const ACatalogFileObject *file : files) {
        const auto p = at(file);
        if (!p) whole = false;
        else links_.push_back(*p);
      }
    };
    list(*group->fileObjectsSet());
    shelf.missing = static_cast<std::uint32_t>(links_.size());
    list(*group->missingFileObjectsSet());
    shelf.end = static_cast<std::uint32_t>(links_.size());
    if (whole) shelves_.push_back(shelf);
    else links_.resize(shelf.present);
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
  // In pieces on a few threads, each with a scratch record and a text of
  // its own; the texts are joined, and the views made, once all are done.
  const std::size_t pieces = (files_.size() + kKeyPiece - 1) / kKeyPiece;
  std::vector<std::string> texts(pieces);
  std::vector<std::vector<std::size_t>> ends(pieces);
  kvt::os::forEachIndex(pieces, kKeyThreads, [&](std::size_t p) {
    ACatalogFileObject record(IDate(0ul));
    const std::size_t first = p * kKeyPiece;
    const std::size_t last = std::min(files_.size(), first + kKeyPiece);
    ends[p].reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
      fill(record, files_[i]);
      texts[p].append(ACatalog::keyFor(&record, key).str());
      ends[p].push_back(texts[p].size());
    }
  });
  std::size_t size = 0;
  for (const std::string &text : texts) size += text.size();
  arena.clear();
  arena.reserve(size);
  for (std::size_t p = 0; p < pieces; ++p) {
    const std::size_t base = arena.size();
    arena.append(texts[p]);
    std::size_t start = base;
    for (const std::size_t end : ends[p]) {
      keys.emplace_back(arena.data() + start, base + end - start);
      start = base + end;
    }
  }
  return keys;
}

} // namespace kvt::catalog
