// The shelf element writer: the ELEMENT blocks of a shelf, its index and its
// books, and the names of a previous CD that decide their change status.

#include "descriptor/adescriptor.h"
#include "descriptor/descriptorformat.h"
#include "descriptor/usermessagewin.h"
#include "foundation/aleafmarkbook.h"
#include "foundation/aleafmarkshelf.h"
#include "foundation/atracestream.h"
#include "foundation/avaskdirectory.h"
#include "foundation/texts.h"
#include "platform/os/files.h"

namespace {

IString stripped(const IString &text) { return IString::stripBlanks(text); }

}  // namespace

IString ADescriptor::sizeText(double bytes) { return kvt::descriptor::sizeText(bytes); }

// The lookup upper-cases the expected name, so foundByName_ must be keyed by upper-cased names. A
// null result means that no such file was found, and callers must test for it.
APathObject *ADescriptor::findFound(const IString &expectedName) const
{
  const auto it = foundByName_.find(IString::upperCase(expectedName).str());
  return it == foundByName_.end() ? nullptr : it->second;
}

// Path and name are joined without a separator, so the directory must already end with one.
// Outside a site the name is spelled as the shelf gives it, not as the search found it.
IString ADescriptor::foundFullPath(const APathObject *found, const IString &expectedName) const
{
  // A file of a site: its path below the site's address, in the site's case.
  if (mode_ == 0 && kvt::descriptor::profileSettings().usingInternet)
    return found->absoluteFilePath() + found->softcopyFileName();
  return found->absoluteFilePath() + expectedName;
}

std::string ADescriptor::missingKey(IString directName)
{
  // As the reading takes the element's path: past a drive's colon, any case.
  const std::size_t colon = directName.indexOf(':');
  // Positions count from 1 and 0 means not found: for "D:\BOOKS\A.BOO" the colon is at 2, and the
  // text from 3 on is "\BOOKS\A.BOO".
  if (colon) directName = directName.subString(colon + 1);
  return IString::upperCase(directName).str();
}

IString ADescriptor::elementMediumPath(const IString &fullPath) const
{
  if (mode_ == 0 && kvt::descriptor::profileSettings().usingInternet) {
    // The site's path, in the site's case: the file is fetched by it.
    std::string text = fullPath.str();
    for (char &c : text)
      if (c == '/') c = '\\';
    return IString(text);
  }
  const std::filesystem::path file(fullPath.str());
  // The medium is the searched directory that holds the file (the deepest
  // when they nest).
  const std::filesystem::path *root = nullptr;
  // With roots /cd and /cd/books, the file /cd/books/a.boo lies under both; the longer root wins
  // and the path becomes "\A.BOO".
  for (const auto &candidate : mediumRoots_) {
    const auto relative = file.lexically_normal().lexically_relative(candidate.lexically_normal());
    // An empty result means that the two paths cannot be related, and a leading ".." that the file
    // lies outside this candidate.
    if (relative.empty() || *relative.begin() == "..") continue;
    if (!root || candidate.native().size() > root->native().size()) root = &candidate;
  }
  // The mount table is read on first need and kept. A failed read is kept as an empty table, so it
  // is not tried again.
  if (root) return kvt::descriptor::mediumPath(file, *root);
  // Elsewhere the medium is the mounted file system that holds the file.
  if (!mounts_) mounts_ = kvt::os::MountTable::read().value_or(std::vector<kvt::os::MountEntry>());
  return kvt::descriptor::mediumPath(file, AVaskDirectory(fullPath).drive(*mounts_).str());
}

// "C" needs mode 1, a previous CD named in the fields, and a name that is absent from it; all
// other cases give "U". The name must come upper-cased, because isOnPreviousCD compares it
// exactly.
IString ADescriptor::changeStatus(const IString &upperName) const
{
  if (mode_ == 1 && !stripped(fields_.previousCD).isEmpty() &&
      const_cast<ADescriptor *>(this)->isOnPreviousCD(upperName) == 0)
    return "C";
  return "U";
}

// Returns 1 to go on without the file and 0 to stop. Once the check box has been selected, later
// messages are only traced and the answer is 1.
int ADescriptor::bookFileNotFound(const IString &text)
{
  debug_file << "ADescriptor: " << text << std::endl;
  if (doNotShowAgain_) return 1;
  UserMessageWin window(1, text, messageOwner(), 15000, IWindow::desktopWindow(),
                        UserMessageWin::defaultFramingSpec(),
                        UserMessageWin::defaultStyle(), UserMessageWin::defaultTitle());
  window.initializePart();
  const int result = window.showModally();
  doNotShowAgain_ = window.isCheckBoxSelected();
  return result == 0 ? 1 : 0;
}

// Writes the index first, then the books, then the shelf, because the shelf's element lists the
// file numbers and the summed sizes of the others. Returns 0 only when the user stops at a missing
// file in mode 1; elements written before that stay in descriptorLines_.
int ADescriptor::ProcessInput(ALeafmarkShelf *shelf, APathObject *shelfObject)
{
  std::vector<int> listed;
  const IString indexName = shelf->indexFileName() + ".BKI";
  if (APathObject *index = findFound(indexName)) {
    ProcessIndex(shelf, index, foundFullPath(index, indexName), 1);
    // addFileElement has just advanced lastFileNum_, so it holds the index's number here.
    listed.push_back(lastFileNum_);
  } else {
    if (mode_ == 1 && !shelf->indexFileName().isEmpty() &&
        !bookFileNotFound("Index File: " + shelf->indexFileName() + ".BKI" + " not found"))
      return 0;
    // Cleared so that the size of an earlier shelf's index does not enter this shelf's total.
    indexSize_ = 0;
  }

  bookSizeSum_ = 0;
  for (const auto &book : shelf->leafmarkBookSet) {
    if (!book->included()) continue;
    const IString expected = book->fileName() + ".BOO";
    APathObject *found = findFound(expected);
    if (!found) {
      if (mode_ == 1) {
        if (!bookFileNotFound("Book File: " + expected + " not found")) return 0;
        continue;
      }
      // A transfer carries the book as missing: its element names where the
      // shelf's directory would hold it, and the reading marks it.
      const std::string key = IString::upperCase(expected).str();
      // A missing book that an earlier shelf already listed keeps its one element; this shelf only
      // refers to its number.
      if (const auto written = writtenBooks_.find(key); written != writtenBooks_.end()) {
        listed.push_back(written->second.number());
        continue;
      }
      const IString path = shelfObject->absoluteFilePath() + expected;
      // The key is made from the same medium path that addFileElement writes as ELM_DIRECT_NAME,
      // so the two must be formed alike.
      missingOnSource_.insert(missingKey(elementMediumPath(path)));
      IString number = stripped(book->orderNumber());
      IString from, to;
      translateStrings(from, to);
      number.translate(from, to);
      addFileElement("BOOK", number, stripped(book->title()), book->date().asString("%Y%m%d"),
                     IString::upperCase(stripped(expected)), path, 0);
      listed.push_back(lastFileNum_);
      writtenBooks_.emplace(key, AFileEntry(expected, lastFileNum_, 0));
      continue;
    }
    const std::string key = IString::upperCase(expected).str();
    // A book shared by several shelves gets one element, but its size still counts for each shelf
    // that lists it. ProcessBook is skipped here, so the size is added by hand.
    if (const auto written = writtenBooks_.find(key); written != writtenBooks_.end()) {
      listed.push_back(written->second.number());
      bookSizeSum_ += static_cast<double>(written->second.size());
      continue;
    }
    ProcessBook(book.get(), found, foundFullPath(found, expected), 1);
    listed.push_back(lastFileNum_);
    writtenBooks_.emplace(key, AFileEntry(expected, lastFileNum_, static_cast<long long>(found->softcopyFileSize())));
  }

  const IString shelfFull = shelfObject->fullFileName();
  // The position counts from 1, and 0 means no separator: in "/cd/LIST.BKS" the last one is at 4,
  // so the name starts at 5.
  const std::size_t sep = shelfFull.lastIndexOfAnyOf("/\\");
  IString shelfName = stripped(sep ? shelfFull.subString(sep + 1) : shelfFull);
  shelfName.upperCase();
  auto add = [this](const IString &line) { descriptorLines_.push_back(line + "\n"); };
  add("ELEMENT");
  add("ELM_TYPE=BKSHELF");
  add("ELM_NUM=N/A");
  add("ELM_NAME=" + kvt::descriptor::quotedValue(stripped(shelf->shelfTitle())));
  add("ELM_LANG=ENU");
  add("ELM_TIMESTAMP=" + stripped(shelf->shelfDate().asString("%Y%m%d")));
  add("ELM_LOCKED=N");
  add("ELM_ZELOSDOS_NAME=" + kvt::descriptor::quotedValue(shelfName));
  add("ELM_DIRECT_NAME=" + kvt::descriptor::quotedValue(elementMediumPath(shelfFull)));
  add("ELM_SIZE=" + sizeText(shelfObject->softcopyFileSize()));
  // Advanced before it is written, so the shelf's number is higher than those of its index and
  // books.
  ++lastFileNum_;
  add("ELM_FILENUM=" + IString(lastFileNum_));
  // The slot is this shelf's place in the run; shelvesWritten_ is not advanced in this method.
  shelfFileNums_[shelvesWritten_] = lastFileNum_;
  // The shelf file's own name decides both status lines; a new book on a known shelf does not
  // change ELM_BKS_CHG_STAT.
  const IString status = changeStatus(shelfName);
  add("ELM_CHG_STAT=" + status);
  add("ELM_DISPLACED_FILE=NA");
  IString numbers;
  // Numbers 1, 2 and 5 give "1,2,5"; a shelf with neither index nor books gets "0".
  for (std::size_t i = 0; i < listed.size(); ++i) numbers += (i ? "," : "") + IString(listed[i]);
  add("ELM_BKS_NUM_ASSOC=" + (listed.empty() ? IString("0") : numbers));
  add("ELM_BKS_LOCKED=N");
  add("ELM_BKS_CHG_STAT=" + status);
  // An index of 195000 bytes, books of 1500000 and a shelf file of 5000 make 1700000, written as
  // "1.70".
  const double shelfSize = indexSize_ + bookSizeSum_ + shelfObject->softcopyFileSize();
  totalSize_ += shelfSize;
  add("ELM_BKS_SIZE=" + sizeText(shelfSize));
  // The shelf file counts too: an index and two books give 4.
  add("ELM_BKS_FILES=" + IString(static_cast<int>(listed.size()) + 1));
  filesWritten_ = lastFileNum_;
  add("ELM_UPL_FM=V");
  add("ELM_UPL_LRECL=255");
  add("ELM_UPL_TYPE=A");
  return 1;
}

// Shared by the index and book elements. It takes the next file number, which callers read from
// lastFileNum_ straight afterwards. The name must be upper-cased for changeStatus, and a size of 0
// is written as "0.01" by sizeText.
void ADescriptor::addFileElement(const IString &type, const IString &number, const IString &title,
                                 const IString &timestamp, const IString &upperName,
                                 const IString &fullPath, double size)
{
  auto add = [this](const IString &line) { descriptorLines_.push_back(line + "\n"); };
  add("ELEMENT");
  add("ELM_TYPE=" + type);
  add("ELM_NUM=" + number);
  add("ELM_NAME=" + kvt::descriptor::quotedValue(title));
  add("ELM_LANG=ENU");
  add("ELM_TIMESTAMP=" + timestamp);
  add("ELM_LOCKED=N");
  add("ELM_ZELOSDOS_NAME=" + kvt::descriptor::quotedValue(upperName));
  add("ELM_DIRECT_NAME=" + kvt::descriptor::quotedValue(elementMediumPath(fullPath)));
  add("ELM_SIZE=" + sizeText(size));
  ++lastFileNum_;
  add("ELM_FILENUM=" + IString(lastFileNum_));
  add("ELM_CHG_STAT=" + changeStatus(upperName));
  add("ELM_DISPLACED_FILE=NA");
  add("ELM_UPL_FM=F");
  add("ELM_UPL_LRECL=4096");
  add("ELM_UPL_TYPE=B");
}

void ADescriptor::ProcessIndex(ALeafmarkShelf *shelf, APathObject *indexObject, IString path, int found)
{
  if (!found) return;
  const IString name = IString::upperCase(stripped(shelf->indexFileName())) + ".BKI";
  // Kept for the shelf's own element, which adds it to ELM_BKS_SIZE.
  indexSize_ = indexObject->softcopyFileSize();
  addFileElement("BKINDEX", "N/A", stripped(shelf->shelfTitle() + " Bookindex"),
                 stripped(shelf->indexDate().asString("%Y%m%d")), name, path, indexSize_);
}

void ADescriptor::ProcessBook(ALeafmarkBook *book, APathObject *bookObject, IString path, int found)
{
  if (!found) return;
  IString number = stripped(book->orderNumber());
  IString from, to;
  translateStrings(from, to);
  number.translate(from, to);
  const IString name = IString::upperCase(stripped(book->fileName() + ".BOO"));
  // ProcessInput resets this sum for each shelf and reads it once all books are done.
  bookSizeSum_ += bookObject->softcopyFileSize();
  addFileElement("BOOK", number, stripped(book->title()), book->date().asString("%Y%m%d"), name, path,
                 bookObject->softcopyFileSize());
}

// Collects the softcopy names below a directory into previousCDNames_, calling itself for
// subdirectories. Returns 0 when the directory has no local form or cannot be listed. It must have
// run before changeStatus can tell new files from old ones.
int ADescriptor::setPreviousCDFileNames(IString directory)
{
  const auto local = localDirectory(directory);
  const auto entries = local ? kvt::os::listDirectory(*local) : std::nullopt;
  if (!entries) {
    searchFlag_ = 0;
    return 0;
  }
  // A directory that was already visited counts as success, so reaching it again neither repeats
  // the work nor reports a failure.
  if (!firstVisit(previousVisited_, *local)) return 1;
  for (const auto &entry : *entries) {
    if (entry.isDirectory) {
      // The result of the nested call is not used, and the flag is set back to 1 below, so one
      // unreadable subdirectory does not end the search of those after it.
      if (searchFlag_ && kvt::os::isSearchableSubdirectory(*local, entry))
        setPreviousCDFileNames(IString(local->string()) + "/" + entry.name);
      searchFlag_ = 1;
      continue;
    }
    const IString name(entry.name);
    // Only the bare name is kept, so a file counts as present whichever directory of the previous
    // CD holds it.
    if (!kvt::descriptor::softcopyType(name).isEmpty()) previousCDNames_.insert(IString::upperCase(name).str());
  }
  searchFlag_ = 1;
  return 1;
}

// Compares exactly with the upper-cased names in the set, so a name in lower case is not found.
int ADescriptor::isOnPreviousCD(IString name) { return previousCDNames_.count(name.str()) ? 1 : 0; }
