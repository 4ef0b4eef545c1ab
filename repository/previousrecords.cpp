/*
 * Copies a catalogue's file records and shelves into flat arrays that stand without the records,
 * and makes keys from the copies. Each file's values lie end to end in one string, so a value is
 * found by adding up the lengths before it. hold writes a length or day and wide reads it back,
 * with a sorted side list for those too large for their field. PreviousKeys copies the key already
 * held where it can, else builds it from name and type, else fills a scratch record and asks
 * CatalogKeys.
 */
#include "repository/previousrecords.h"

#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace kvt::catalog {

namespace {

// A record holding a previous file's names and index, from which the
// catalogue's own rules give its keys and its file name.
void fill(ACatalogFileObject &record, const PreviousRecords &records, const PreviousFile &file)
{
  const auto text = [](std::string_view v) { return IString(v.data(), v.size()); };
  record.setFileName(text(records.fileName(file)));
  record.setPcFileType(text(records.pcFileType(file)));
  record.setNameInRepository(IString(records.nameInRepository(file)));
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
    // These five stand in the order of PreviousFile::Value: the second pass reads texts by a
    // running number and takes the v-th of each file as value v.
    for (IString text : {file->fileName(), file->pcFileType(), file->nameInRepository(), file->title(), file->keyField()}) {
      size += text.length();
      texts.push_back(std::move(text));
    }
  }
  // Offsets of 32 bits: a catalogue in memory came from a file, or goes
  // to one, of less than 2 GiB.
  if (size > UINT32_MAX) throw std::length_error("The catalogue's records are too large to carry over.");
  // An upper bound: size counts the directories too, which are taken off before the text is
  // appended.
  text_.reserve(size);
  files_.reserve(set.numberOfElements());
  std::size_t next = 0;
  std::unordered_map<const ACatalogFileObject *, std::uint32_t> position;
  position.reserve(set.numberOfElements());
  for (const ACatalogFileObject *file : set) {
    position.emplace(file, static_cast<std::uint32_t>(files_.size()));
    PreviousFile &f = files_.emplace_back();
    // Hides the map of the same name inside this loop; it is the number just given to the file
    // there.
    const std::size_t position = files_.size() - 1;
    f.at = static_cast<std::uint32_t>(text_.size());
    for (unsigned v = 0; v < PreviousFile::valueCount; ++v) {
      std::string_view text = texts[next++].str();
      // take shortens text to the part after the last "/", so it must come before the length is
      // held and the text appended: "src/lib/a.c" leaves "a.c" and length 3.
      if (v == PreviousFile::nameInRepository) f.directory = directories_.take(text);
      // Called with rising position and field, here and for the two days below, so that aside_
      // comes out sorted for the binary search in wide.
      hold(f, position, v, text.size(), aside_);
      text_.append(text);
    }
    hold(f, position, PreviousFile::dayField, file->date().julianDate(), aside_);
    hold(f, position, PreviousFile::installDayField, file->installDate().julianDate(), aside_);
    f.index = file->index();
    f.shelf = file->groupObjectPtr() != nullptr;
  }
  directories_.done();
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
    // A shelf that is dropped takes its links with it, so that links_ holds nothing outside the
    // ranges of the shelves kept.
    if (whole) shelves_.push_back(shelf);
    else links_.resize(shelf.present);
  }
}

std::string_view PreviousRecords::value(const PreviousFile &file, PreviousFile::Value value) const
{
  std::size_t at = file.at;
  // Lengths are read through wide, as length[] may hold only the mark for a long value. With name
  // "main", type "c" and leaf "a.c", the title starts at file.at + 4 + 1 + 3.
  for (unsigned v = 0; v < value; ++v) at += wide(file, v);
  return std::string_view(text_).substr(at, wide(file, value));
}

std::uint32_t PreviousDirectories::take(std::string_view &name)
{
  const std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return 0;
  const std::string_view directory = name.substr(0, slash + 1);
  name.remove_prefix(slash + 1);
  // Files come in runs of one directory.
  if (last_ != 0 && texts_[last_ - 1] == directory) return last_;
  if (const auto found = ids_.find(directory); found != ids_.end()) return last_ = found->second;
  // Fewer than 2^32: no more than the files, whose text is under 4 GiB.
  const std::string &text = texts_.emplace_back(directory);
  // The count after adding, so numbers start at 1 and 0 stays free for a name without a directory.
  last_ = static_cast<std::uint32_t>(texts_.size());
  // The key refers to the text kept, not to the name.
  ids_.emplace(text, last_);
  return last_;
}

void PreviousDirectories::done()
{
  // The swap also gives up the bucket array, which clear may keep.
  std::unordered_map<std::string_view, std::uint32_t>().swap(ids_);
  last_ = 0;
}

std::string PreviousRecords::nameInRepository(const PreviousFile &file) const
{
  std::string name(directories_.text(file.directory));
  name += value(file, PreviousFile::nameInRepository);
  return name;
}

void PreviousRecords::hold(PreviousFile &file, std::size_t position, unsigned field, unsigned long value,
                           std::vector<Aside> &aside)
{
  const bool isDay = field >= PreviousFile::dayField;
  const unsigned long limit = isDay ? PreviousFile::wideDay : PreviousFile::wideLength;
  const unsigned long held = std::min(value, limit);
  // The limit itself marks a value held aside, so a value equal to it must go there too: length
  // 65534 stays in the field, while 65535 and 70000 are both held as 65535. For the title (field
  // 3) of the file at position 2, place is 2 * 7 + 3 = 17.
  if (held == limit) aside.push_back({static_cast<std::uint64_t>(position) * PreviousFile::fieldCount + field, value});
  if (field == PreviousFile::dayField) file.day = static_cast<std::uint32_t>(held);
  else if (field == PreviousFile::installDayField) file.installDay = static_cast<std::uint32_t>(held);
  else file.length[field] = static_cast<std::uint16_t>(held);
}

unsigned long PreviousRecords::wide(const PreviousFile &file, unsigned field) const
{
  const unsigned long held = field == PreviousFile::dayField          ? file.day
                             : field == PreviousFile::installDayField ? file.installDay
                                                                       : file.length[field];
  if (held != (field >= PreviousFile::dayField ? PreviousFile::wideDay : PreviousFile::wideLength)) return held;
  // The position comes from the address, so file must be the element of files_ itself: a copy
  // would give a meaningless place.
  const std::uint64_t place =
      static_cast<std::uint64_t>(&file - files_.data()) * PreviousFile::fieldCount + field;
  const auto found = std::lower_bound(aside_.begin(), aside_.end(), place,
                                      [](const Aside &aside, std::uint64_t p) { return aside.place < p; });
  return found != aside_.end() && found->place == place ? found->value : 0;
}

std::string PreviousRecords::fileNameType(const PreviousFile &file) const
{
  ACatalogFileObject record(IDate(0ul));
  fill(record, *this, file);
  return record.fileNameType().str();
}

// Keeps a reference to records, which must outlive this object.
PreviousKeys::PreviousKeys(const PreviousRecords &records, CatalogKeys::keyType key) : records_(records), key_(key) {}

PreviousKeys::~PreviousKeys() = default;

void PreviousKeys::append(const PreviousFile &file, std::string &text)
{
  if (key_ == records_.keyedBy_) {
    text.append(records_.value(file, PreviousFile::key));
    return;
  }
  if (key_ == CatalogKeys::nameTypeKey) {
    // IString::upperCase of fileNameType, without making the record.
    const auto upper = [&text](std::string_view part) {
      for (const char c : part) text.push_back(IString::upperCaseOf(c));
    };
    upper(records_.fileName(file));
    // The point is added even when the type is empty: "main" and "c" give "MAIN.C", "main" alone
    // gives "MAIN.".
    text.push_back('.');
    upper(records_.pcFileType(file));
    return;
  }
  // Without the names each would read as empty and give a wrong key unnoticed, so the call fails
  // instead.
  if (key_ == CatalogKeys::repositoryNameKey && !records_.names_)
    throw std::logic_error("The previous records were read without the names their keys are made from.");
  // One record serves all calls; fill sets the same four fields each time, so none of them keeps
  // the last file's value.
  if (!scratch_) scratch_ = std::make_unique<ACatalogFileObject>(IDate(0ul));
  fill(*scratch_, records_, file);
  text.append(CatalogKeys::keyFor(scratch_.get(), key_).str());
}

} // namespace kvt::catalog
