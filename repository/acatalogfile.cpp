// The catalogue file: reading it whole into memory and writing it through a
// temporary file.
#include <fstream>
#include <memory>
#include <sstream>

#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/mprogressobject.h"
#include "foundation/texts.h"
#include "platform/base/iexception.h"
#include "platform/os/atomicfile.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogprogress.h"

namespace {

void trace(const IString &text)
{
  if (vaskProfile) vaskProfile->putTraceLine(text);
}

// The value after key at the start of line, when it is one or more digits.
bool headerValue(const IString &line, const char *key, IString &value)
{
  const std::string &text = line.str();
  const std::size_t length = std::char_traits<char>::length(key);
  if (text.compare(0, length, key) != 0) return false;
  value = text.substr(length);
  return !value.isEmpty() && value.isDigits();
}

// Stops a buffer from growing without bound: written out from this size on.
constexpr std::size_t kFlushSize = 1 << 16;

} // namespace

IString ACatalog::getLine()
{
  ++lineCounter_;
  const std::size_t end = readText_.find('\n', readPosition_);
  if (end == std::string::npos) return "";
  std::size_t stop = end;
  if (stop > readPosition_ && readText_[stop - 1] == '\r') --stop;
  IString line(readText_.data() + readPosition_, stop - readPosition_);
  readPosition_ = end + 1;
  return line;
}

int ACatalog::read()
{
  int rc = readBody();
  readText_.clear();
  readText_.shrink_to_fit();
  readPosition_ = 0;
  return rc;
}

int ACatalog::readBody()
{
  const IString name = repository_->catalogFilename();
  if (!doesFileExist(name)) return 1;
  trace("Reading the catalog...\r\n");
  {
    std::ifstream in(name.str(), std::ios::binary);
    if (!in.is_open()) return 2;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) return size == 0 ? 4 : 3;
    in.seekg(0, std::ios::beg);
    readText_.assign(static_cast<std::size_t>(size), '\0');
    in.read(readText_.data(), size);
    const std::streamsize got = in.gcount();
    if (got == 0) return 5;
    if (got < size) return 3;
  }
  readPosition_ = 0;
  lineCounter_ = 0;

  IString value;
  if (!headerValue(getLine(), "[catalogVersion]", value) || value.str() > std::string("1")) return 4;
  if (!headerValue(getLine(), "[numberFiles]", value) || value.length() > 9) return 4;
  const long files = value.asInt();
  if (!headerValue(getLine(), "[numberGroups]", value) || value.length() > 9) return 4;
  const long shelves = value.asInt();

  trace("   " + IString(files) + " files to process\r\n");
  CatalogProgress progress(files + shelves >= 100, double(files + shelves), 1, owner_);
  setCurrentKey(indexKey);

  unsigned long count = 0;
  for (long i = 0; i < files; ++i) {
    ++count;
    auto file = std::make_unique<ACatalogFileObject>();
    if (int rc = file->read(this)) return rc;
    file->setKeyField(IString(file->index()));
    fileObjectsSet_->add(file.release());
    if (progress.cancelled()) return -1;
    progress.update("Reading files in catalog...", count, 50);
  }
  trace("   " + IString(files) + " files processed\r\n   " + IString(shelves) + " shelves to process\r\n");

  for (long i = 0; i < shelves; ++i) {
    ++count;
    auto group = std::make_unique<ACatalogGroupObject>();
    if (int rc = group->read(this, fileObjectsSet_)) return rc;
    group->setKeyField(IString(group->index()));
    groupObjectsSet_->add(group.release());
    if (progress.cancelled()) return -1;
    progress.update("Reading shelves in catalog...", count, 25);
  }
  progress.close();
  trace("   " + IString(shelves) + " shelves processed\r\n");

  ACatalogFileObjectsSet::Cursor cursor(*fileObjectsSet_);
  ACatalogGroupObjectsSet::Cursor shelf(*groupObjectsSet_);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ACatalogFileObject *file = cursor.element();
    if (file->pendingGroupIndex() != 0)
      file->setGroupObjectPtr(groupObjectsSet_->locateElementWithKey(IString(file->pendingGroupIndex()), shelf)
                                  ? shelf.element()
                                  : nullptr);
    if (file->pendingMissingIndex() != 0) {
      ACatalogGroupObject *missingFrom =
          groupObjectsSet_->locateElementWithKey(IString(file->pendingMissingIndex()), shelf) ? shelf.element()
                                                                                               : nullptr;
      file->setMissingFromGroup(missingFrom);
      file->setShelfFileName(missingFrom);
      file->setShelfTitle(missingFrom);
    }
  }
  changed_ = 0;
  trace("Reading catalog complete\r\n");
  return 0;
}

int ACatalog::write(int force)
{
  if (!force && !changed_) return 0;
  trace("Writing the catalog...\r\n");
  const unsigned long files = fileObjectsSet_->numberOfElements();
  const unsigned long shelves = groupObjectsSet_->numberOfElements();
  CatalogProgress progress(files + shelves >= 300, double(files + shelves), 0, owner_);

  // A unique temporary beside the catalogue replaces it only when complete.
  kvt::os::AtomicFile file(repository_->catalogFilename().str());
  if (!file.open()) return 1;
  std::ostringstream out;
  out << "[catalogVersion]1\r\n[numberFiles]" << files << "\r\n[numberGroups]" << shelves << "\r\n";
  auto flush = [&](bool always) {
    if (!always && out.tellp() < std::streamoff(kFlushSize)) return true;
    const std::string chunk = out.str();
    out.str("");
    return static_cast<bool>(out) && file.write(chunk);
  };
  bool ok = flush(true);
  unsigned long count = 0;
  {
    ACatalogFileObjectsSet::Cursor cursor(*fileObjectsSet_);
    for (cursor.setToFirst(); ok && cursor.isValid(); cursor.setToNext()) {
      cursor.element()->write(out);
      ok = flush(false);
      ++count;
      progress.update("Writing files to catalog...", count, 100);
    }
  }
  {
    ACatalogGroupObjectsSet::Cursor cursor(*groupObjectsSet_);
    for (cursor.setToFirst(); ok && cursor.isValid(); cursor.setToNext()) {
      cursor.element()->write(out);
      ok = flush(false);
      ++count;
      progress.update("Writing shelves to catalog...", count, 50);
    }
  }
  ok = ok && flush(true) && file.commit();
  if (!ok) {
    file.discard();
    return 1;
  }

  if (repository_->hostType() == ARepository::DPX) {
    progress.show("Uploading BKLSHELF", count - 1);
    try {
      bookCase();
    } catch (const IException &exception) {
      showExceptionMessage("ACatalog::write() call to bookCase()", exception);
    }
  }
  progress.close();
  trace("Writing complete\r\n");
  changed_ = 0;
  return 0;
}
