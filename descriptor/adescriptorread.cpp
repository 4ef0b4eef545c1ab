// The reader: loads "kvtvask.des" whole and builds the softcopy objects from
// its PACKAGE, ELEMENT and PRODUCT blocks.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "descriptor/adescriptor.h"
#include "descriptor/descriptorformat.h"
#include "foundation/atracestream.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/pkgobject.h"
#include "foundation/prodobject.h"
#include "foundation/texts.h"
#include "platform/base/idate.h"
#include "platform/os/files.h"
#include "platform/os/mounttable.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/textfile.h"

namespace {

using kvt::descriptor::boundedNumber;
using kvt::descriptor::isDecimalDigits;

// A drive without its medium: ENOMEDIUM; a removable drive also reports
// EIO while it spins up or has no disc.
bool isNotReady(int err, const std::filesystem::path &file)
{
  if (err == ENOMEDIUM) return true;
  if (err != EIO) return false;
  // EIO from a fixed disk, or where no mount is found, counts as a real fault: read() then gives 2
  // and processDF offers no retry.
  const auto mount = kvt::os::MountTable::mountOf(file.parent_path());
  if (!mount) return false;
  const auto type = kvt::os::driveType(*mount);
  return type == kvt::os::DriveType::Removable || type == kvt::os::DriveType::CdRom;
}

// Far above any real descriptor: a line is one keyword and its value, and
// a medium of many thousand files stays below 16 MB.
constexpr kvt::os::TextLimits descriptorLimits{1u << 20, 256u << 20};

// Walks a comma-separated list of file numbers ("3,7,12"), handing each item
// and its index in a table of `tableSize` entries (nothing beyond the
// table) to `visit`. False at the first item that is not a decimal number;
// the items before it have been visited.
template <typename Visit> bool forEachListedNumber(const IString &list, int tableSize, Visit visit)
{
  IString rest = list;
  for (;;) {
    // indexOf counts from 1 and gives 0 for no match. For "3,7" the comma is at 2, so "3" is
    // visited and "7" remains; the next round finds no comma, visits "7" and returns true.
    const std::size_t comma = rest.indexOf(',');
    const IString item = comma ? rest.subString(1, comma - 1) : rest;
    if (!isDecimalDigits(item)) return false;
    // The index is empty for a number beyond the table, so `visit` must test it before using it.
    visit(item, boundedNumber(item, tableSize - 1));
    if (!comma) return true;
    rest = rest.subString(comma + 1);
  }
}

}  // namespace

// Ownership moves into readingObjects_, and the raw pointer returned stays valid until
// endReading() clears that list. The tables and the current-object pointers hold such borrowed
// pointers.
template <typename T> T *ADescriptor::track(std::unique_ptr<T> object)
{
  T *made = object.get();
  readingObjects_.push_back(std::move(object));
  return made;
}

void ADescriptor::clearTables()
{
  ElmCnt = GrpCnt = PrdCnt = 0;
  productIndex_ = 0;
  currentFileNum_ = 0;
  // Entry 0 too: no entry may still point at a reading that is over.
  for (auto &p : prdTable) p = nullptr;
  for (auto &p : grpTable) p = nullptr;
  for (auto &p : elmTable) p = nullptr;
}

// Must run before the first read() of a processDF call, with readPackage_ already set: it drops
// the objects of the previous reading, resets the counts and fixes the root for path checks.
void ADescriptor::initializeRead()
{
  debug_file << "ADescriptor::initializeRead() entry" << std::endl;
  const auto settings = kvt::descriptor::profileSettings();
  setDescriptorPath(settings.descriptorDirectory.text());
  // The root under which the descriptor's paths on the medium are checked.
  const IString cdrom = settings.cdromDirectory.text();
  // If the medium's directory has no local form, its configured text serves as the root, so the
  // path checks still have something to compare with.
  readRoot_ = localDirectory(cdrom).value_or(std::filesystem::path(cdrom.str()));
  setElementType("");
  endReading();
  // The counts come only from the package block; a file without one reads
  // as empty.
  pkgFileCount_ = 0;
  pkgProductCount_ = 0;
  mediumIndex_.clear();
  // The statuses have to exist before parsing, because elementKey and parseProduct look them up
  // through findChgStatIViewforDF.
  if (readPackage_) readPackage_->createChgStatSet();
}

// Loads the file into readBuffer_ without parsing it. Returns 0 when loaded, 1 when the device is
// not ready, 2 when the file cannot be opened or is too large, 3 when reading fails, 4 when it is
// empty and 6 when no path is set. processDF chooses its fallback by these codes.
int ADescriptor::read()
{
  debug_file << "ADescriptor::read() entry, path " << descriptorPath_ << std::endl;
  const auto settings = kvt::descriptor::profileSettings();
  readingInternet_ = settings.usingInternet;
  lineCount_ = 0;
  if (descriptorPath_.isEmpty()) return 6;

  // A network name reaches the file through its connected network disk.
  const auto directory = localDirectory(descriptorPath_);
  if (!directory) return 2;
  std::filesystem::path file = *directory / kvt::descriptor::descriptorFileName;
  // With no match in any case the name stays as built, and the open below reports the fault.
  if (const auto existing = kvt::os::resolveCaseInsensitive(file)) file = *existing;

  int fd = -1;
  int err = kvt::descriptor::openFault(file);
  if (err == 0) {
    // A named pipe or a device is refused before it could block the read.
    fd = kvt::os::openRegularFileForReading(file);
    // A wrong file type becomes EINVAL, which isNotReady does not accept, so it ends as 2 and not
    // as a device to retry.
    if (fd < 0) err = kvt::os::lastError() == KVT_ERROR_BAD_FILE_TYPE ? EINVAL : kvt::os::lastErrno();
  }
  if (fd < 0) {
    debug_file << "ADescriptor::read() cannot open " << file.string() << ": " << std::strerror(err) << std::endl;
    return !readingInternet_ && isNotReady(err, file) ? 1 : 2;
  }
  std::string bytes;
  std::string why;
  const bool read = kvt::os::readTextFrom(fd, descriptorLimits, bytes, &why);
  ::close(fd);
  if (!read) {
    debug_file << "ADescriptor::read() cannot read " << file.string() << ": " << why << std::endl;
    // Refused (beyond the bounds of any real descriptor) as one that cannot be opened.
    return kvt::os::lastError() == KVT_ERROR_FILE_TOO_LARGE ? 2 : 3;
  }
  if (bytes.empty()) return 4;
  readBuffer_ = kvt::descriptor::descriptorText(bytes);
  readPosition_ = 0;
  debug_file << "ADescriptor::read() exit, " << bytes.size() << " bytes" << std::endl;
  return 0;
}

// Hands out one token per call and counts tokens, so the "line" in error messages is the token's
// number. The end of the text gives "EOF" and leaves the count alone.
IString ADescriptor::getLine()
{
  std::string token;
  if (!kvt::descriptor::nextToken(readBuffer_, readPosition_, token)) return "EOF";
  ++lineCount_;
  return IString(std::move(token));
}

void ADescriptor::showParseError()
{
  if (!refusal_.isEmpty()) {
    // The refusal quotes text from the descriptor, so it goes in as an argument; used as the
    // format itself, a "%" in a name would be taken for a conversion.
    showErrorMessage("%s", refusal_.str().c_str());
    return;
  }
  showErrorMessage("Error reading line %d : Unknown keyWord: \"%s\", Value: \"%s\"", lineCount_,
                   keyWord_.str().c_str(), keyValue_.str().c_str());
}

// Splits a token into keyWord_ and keyValue_, which the parse methods then read. At the end of the
// text both are empty and the result is 0, so an empty keyword is the end mark the loops in
// parseBuffer test for.
int ADescriptor::parseLine(IString token)
{
  if (token == "EOF") {
    keyWord_ = "";
    keyValue_ = "";
    return 0;
  }
  const std::size_t eq = token.indexOf('=');
  if (eq == 0) {
    keyWord_ = token;
    keyValue_ = "";
  } else {
    // Positions count from 1: in "PKG_NUM=5" the "=" is at 8, so the keyword is characters 1 to 7
    // and the value starts at 9. A token without "=", such as "ELEMENT", is a keyword with an
    // empty value.
    keyWord_ = token.subString(1, eq - 1);
    keyValue_ = token.subString(eq + 1);
  }
  if (keyWord_.isEmpty() && keyValue_.isEmpty()) {
    showParseError();
    return 2;
  }
  const bool quoted = keyValue_.length() >= 2 && keyValue_[0] == '"' && keyValue_[keyValue_.length() - 1] == '"';
  // Two spaces in a row inside an unquoted value only bring up a message; the result stays 0 and
  // parsing goes on. Note that operator[] counts from 0, unlike subString and indexOf.
  if (!keyWord_.isEmpty() && keyValue_.includes("  ") && !quoted) showParseError();
  return 0;
}

std::string ADescriptor::maxFilesText(const std::string &count)
{
  return "this medium lists " + count + " files; the suite reads at most " + std::to_string(maxFiles) +
         " files of a medium";
}

// Stores the explanation and returns 1, so a caller can return the result directly. showParseError
// later shows this text in place of its general message; parseBuffer empties it at the start of a
// parse.
int ADescriptor::refuse(const IString &value, const char *why)
{
  refusal_ = "Error reading line " + IString(lineCount_) + " : " + keyWord_ + " \"" + value + "\" is refused: " + why + ".";
  return 1;
}

// Parses the buffered text with one token of look-ahead: a block ends when the next block's
// opening keyword, or the end of the text, is already in keyWord_. The loops therefore test
// keyWord_ before reading on. Results are 0 for success, 1 for a syntax error or refusal, 2 for a
// request for a new descriptor and 3 when the user cancels.
int ADescriptor::parseBuffer()
{
  debug_file << "ADescriptor::parseBuffer() entry" << std::endl;
  refusal_ = "";
  int rc = 0;
  // An earlier answer of No must not carry over, so the user is asked again about missing files in
  // each parse.
  skipMissingFiles_ = 0;
  parseLine(getLine());
  if (keyWord_ == "PACKAGE") rc = parsePackage();

  progressShown_ = 0;
  const int total = pkgFileCount_ + pkgProductCount_;
  IString progressText;
  int counter = 0;
  // Files and products count together: 6 files and 4 products make 10 and open the window, 9 in
  // all do not.
  if (rc == 0 && total >= 10) {
    if (stepText_.isEmpty()) stepText_ = "1 of 2";
    progressText = "Step " + stepText_ + "  Reading Descriptor File ...";
    readProgress_ = kvt::descriptor::openProgress(total, 0);
    readProgress_->updateIndicatorText(progressText, 0);
    progressShown_ = 1;
  }

  for (int i = 0; rc == 0 && i < pkgFileCount_; ++i) {
    currentFile_ =
        track(std::make_unique<fileObject>(" ", " ", " ", " ", " ", 0, 0, " ", IDate(), " ", " ", " ", " ", 0, " "));
    ++ElmCnt;
    // The package block announced another element, but the text holds something else or has ended,
    // so the count and the content disagree.
    if (keyWord_ != "ELEMENT") {
      rc = 1;
      break;
    }
    // The body has to run first, since keyWord_ still holds the "ELEMENT" that opened this block
    // and would end the loop at once.
    do {
      rc = parseElement();
    } while (rc == 0 && keyWord_ != "ELEMENT" && keyWord_ != "PRODUCT" && !keyWord_.isEmpty());
    if (rc == 0 && progressShown_ && ++counter % 30 == 0) readProgress_->updateIndicatorText(progressText, counter);
  }

  for (int i = 0; rc == 0 && i < pkgProductCount_; ++i) {
    currentProduct_ = track(std::make_unique<prodObject>(" ", " ", " ", " ", 0, 0, ISequenceAsList<associatedBks>{}));
    ++PrdCnt;
    // Raised before use, so the first product gets entry 1 of prdTable and entry 0 stays null.
    ++productIndex_;
    if (keyWord_ != "PRODUCT") {
      rc = 1;
      break;
    }
    // Kept apart from rc because parseProduct also returns 1 at the end of the text, which is no
    // error for the last product.
    int productRc;
    do {
      productRc = parseProduct();
      // The end of the text also ends the last product.
      if (productRc == 1 && !keyWord_.isEmpty()) rc = 1;
    } while (rc == 0 && keyWord_ != "PRODUCT" && !keyWord_.isEmpty());
    if (rc == 0 && progressShown_ && ++counter % 5 == 0) readProgress_->updateIndicatorText(progressText, counter);
  }

  if (progressShown_) {
    closeReadProgress();
    if (stepText_.length() > 0) {
      const char last = stepText_[stepText_.length() - 1];
      // The last character is the total number of steps: "1 of 2" becomes "2 of 2" and "3 of 4"
      // becomes "4 of 4", ready for the next parse by this object.
      if (last == '2') stepText_ = "2 of 2";
      else if (last == '4') stepText_ = "4 of 4";
    }
  }
  debug_file << "ADescriptor::parseBuffer() ElmCnt=" << ElmCnt << " GrpCnt=" << GrpCnt << " PrdCnt=" << PrdCnt
             << " result " << rc << std::endl;
  return rc;
}

// May be called again when no window is open: processDF calls it after parseBuffer has already
// done so, and the reset pointer makes that second call harmless.
void ADescriptor::closeReadProgress()
{
  if (readProgress_) readProgress_->closeProgressWindow();
  readProgress_.reset();
  progressShown_ = 0;
}

// Reads up to the first ELEMENT or PRODUCT and leaves that keyword in keyWord_ for parseBuffer.
// Text that ends before either gives 1, since an empty keyword matches no branch.
int ADescriptor::parsePackage()
{
  int rc = parseLine(getLine());
  if (rc != 0) return rc;
  while (keyWord_ != "ELEMENT" && keyWord_ != "PRODUCT") {
    // References to the members, so the parseLine call at the end of the loop changes what they
    // show.
    const IString &key = keyWord_;
    const IString &value = keyValue_;
    if (key == "PKG_NAME") {
      readPackage_->setPackageName(IString(value).strip('"'));
    } else if (key == "PKG_NUM") {
      readPackage_->setPackageNumber(value);
    } else if (key == "PKG_TIMESTAMP") {
      readPackage_->setPackageDate(value);
    } else if (key == "PKG_NUM_FILES") {
      const auto count = boundedNumber(value, maxFiles);
      // Digits beyond maxFiles get the explanatory refusal; text that is no number gets the
      // general parse error.
      if (!count) return isDecimalDigits(value) ? refuse(value, maxFilesText(value.str()).c_str()) : 1;
      readPackage_->setFileCount(value);
      pkgFileCount_ = *count;
    } else if (key == "PKG_NUM_PRODUCTS") {
      // No more products than prdTable holds at 1 upwards.
      const auto count = boundedNumber(value, productTableSize - 1);
      if (!count) return 1;
      readPackage_->setProductCount(value);
      pkgProductCount_ = *count;
    } else if (key == "PKG_NUM_GROUPS") {
      if (!isDecimalDigits(value)) return 1;
      readPackage_->setGroupCount(value);
    } else if (key == "PKG_NUM_OF_VOLS") {
      readPackage_->setNumOfVols(value);
    } else if (key.isLike("PKG_VOLID*")) {
      // "PKG_VOLID" has nine characters, so the volume number is characters 10 and 11 of the
      // keyword itself: "PKG_VOLID07" gives "07", stored as "7". The value after "=" is not used.
      const IString digits = key.subString(10, 2);
      if (!isDecimalDigits(digits)) return 1;
      readPackage_->setVolNum(IString(digits).stripLeading('0'));
    } else if (key.isLike("PKG_VOL*_NUM_OF_ELMS") || key == "PKG_TRV_DESC_VERSION") {
      // Accepted and not used.
    } else {
      return 1;
    }
    // The result can be dropped: a lone "=" leaves the keyword empty, and the next round returns 1
    // for it.
    parseLine(getLine());
  }
  debug_file << "ADescriptor::parsePackage() LineNumber=" << lineCount_ << std::endl;
  return 0;
}

int ADescriptor::parseElement()
{
  const int rc = parseLine(getLine());
  if (rc != 0) {
    debug_file << "ADescriptor::parseElement() Error parsing element, LineCounter=" << lineCount_ << std::endl;
    return rc;
  }
  return elementKey();
}

// Applies one key to the current element and, for a shelf, to its group object as well. The order
// of keys matters: ELM_TYPE creates the shelf the later keys fill, and ELM_FILENUM sets the index
// that ELM_UPL_TYPE stores under.
int ADescriptor::elementKey()
{
  const IString &key = keyWord_;
  const IString &value = keyValue_;
  const bool isShelf = elementType_ == "BKSHELF";
  // Not an error: parseBuffer's loop sees the same keyword and closes the element.
  if (key == "ELEMENT" || key == "PRODUCT" || key.isEmpty()) return 0;

  if (key == "ELM_TYPE") {
    setElementType(value);
    currentFile_->setFileType(value);
    if (value == "BKSHELF") {
      currentShelf_ =
          track(std::make_unique<groupObject>(" ", " ", " ", 0, 0, 0, " ", IDate(), ISequenceAsList<associatedFile>{}));
      ++GrpCnt;
      // File and shelf point at each other, and both stay alive through readingObjects_.
      currentShelf_->setFileObjectPtr(currentFile_);
      currentFile_->setGroupObjectPtr(currentShelf_);
    } else {
      currentFile_->setGroupObjectPtr(nullptr);
    }
  } else if (key == "ELM_NUM") {
    IString number = value;
    if (number != "N/A") {
      IString from, to;
      translateStrings(from, to);
      number.translate(from, to);
    }
    currentFile_->setOrderNumber(number);
  } else if (key == "ELM_NAME") {
    const IString title = IString(value).strip('"');
    currentFile_->setTitle(title);
    // currentShelf_ still points at the last shelf while ordinary elements are read, so isShelf
    // keeps a book's title from overwriting the shelf's.
    if (isShelf && currentShelf_) currentShelf_->setTitle(title);
  } else if (key == "ELM_LANG") {
    currentFile_->setLanguage(value);
    readPackage_->addLang(value);
  } else if (key == "ELM_TIMESTAMP") {
    currentFile_->setFileDate(value);
    if (isShelf && currentShelf_) currentShelf_->setGroupDate(value);
  } else if (key == "ELM_LOCKED" || key == "ELM_BKS_LOCKED") {
    // Not used.
  } else if (key == "ELM_ZELOSDOS_NAME") {
    const IString name = kvt::descriptor::unquotedName(value);
    // The name becomes a file name on the local disk.
    if (!kvt::descriptor::isSafeFileName(name))
      return refuse(name, "a file name must be one name, without a directory or a control character");
    currentFile_->setFileName(name);
    if (isShelf && currentShelf_) {
      const std::size_t dot = name.lastIndexOf('.');
      // The group name is the file name without its last extension: in "ABC.BKS" the dot is at 4,
      // leaving "ABC". A name without a dot is taken whole.
      currentShelf_->setGroupName(dot ? name.subString(1, dot - 1) : name);
    }
  } else if (key == "ELM_DIRECT_NAME") {
    IString path = kvt::descriptor::unquotedName(value);
    const std::size_t colon = path.indexOf(':');
    // Drops a drive prefix: "E:/BOOKS/A.BOO" has its colon at 2 and becomes "/BOOKS/A.BOO". The
    // result is what gets checked and stored.
    if (colon) path = path.subString(colon + 1);
    // A file already recorded as missing is marked without asking the user, but its path must
    // still lie within the medium.
    if (missingOnSource_.count(missingKey(path))) {
      if (!mediumFileOf(path)) return refuse(path, "the path leads out of the medium");
      currentFile_->setMissingOnSource(true);
    } else {
      const int checked = checkDirectName(path);
      // Passes on 1 for a refused path, 2 for Yes and 3 for Cancel, all of which stop parseBuffer.
      if (checked != 0) return checked;
    }
    currentFile_->setFilePath(path);
  } else if (key == "ELM_SIZE") {
    currentFile_->setSize(value.asDouble());
  } else if (key == "ELM_FILENUM") {
    if (!isDecimalDigits(value)) return 1;
    const auto number = boundedNumber(value, maxFiles);
    if (!number) return refuse(value, ("a file number beyond the limit: " + maxFilesText(value.str())).c_str());
    currentFileNum_ = *number;
    currentFile_->setFileNum(currentFileNum_);
    if (isShelf && currentShelf_) {
      currentShelf_->setFileNum(currentFileNum_);
      // A shelf's own file is an item of the shelf too, ahead of the books that ELM_BKS_NUM_ASSOC
      // adds when it follows.
      currentShelf_->addItem(currentFile_);
    }
  } else if (key == "ELM_CHG_STAT") {
    currentFile_->setChgStat(readPackage_->findChgStatIViewforDF(IString::upperCase(value)));
  } else if (key == "ELM_DISPLACED_FILE") {
    currentFile_->setFileDisplaced(value);
  } else if (key == "ELM_BKS_NUM_ASSOC") {
    if (value != "0") {
      const bool listed = forEachListedNumber(value, fileTableSize, [&](const IString &item, auto number) {
        // Only elements whose ELM_UPL_TYPE has been read are in elmTable, so a shelf can list only
        // those before it; other numbers are traced and skipped without failing the parse.
        if (!number || !elmTable[*number]) {
          debug_file << "ADescriptor::parseElement() line " << lineCount_ << ": no element " << item
                     << " to list, skipped" << std::endl;
        } else if (currentShelf_) {
          currentShelf_->addItem(elmTable[*number]);
        }
      });
      if (!listed) return 1;
    }
  } else if (key == "ELM_BKS_CHG_STAT") {
    if (currentShelf_) currentShelf_->setChgStat(readPackage_->findChgStatIViewforDF(IString::upperCase(value)));
  } else if (key == "ELM_BKS_SIZE") {
    if (currentShelf_) currentShelf_->setSize(value.asDouble());
  } else if (key == "ELM_BKS_FILES") {
    // A shelf lists at most every element and itself.
    const auto files = boundedNumber(value, fileTableSize);
    if (!files) return 1;
    if (currentShelf_) currentShelf_->setFiles(*files);
  } else if (key == "ELM_UPL_FM") {
    currentFile_->setFileBlock(value);
  } else if (key == "ELM_UPL_LRECL") {
    currentFile_->setLrecl(value.asUnsigned());
    // Combines three fields of the file, so ELM_TYPE and ELM_UPL_FM have to come before this key.
    readPackage_->addType(currentFile_->fileType(), currentFile_->fileBlock(), IString(currentFile_->lrecl()));
  } else if (key == "ELM_UPL_TYPE") {
    currentFile_->setFileMode(IString::upperCase(value));
    // Makes the element available to later lists. If two elements carry the same number, the later
    // one takes the entry.
    elmTable[currentFileNum_] = currentFile_;
    if (isShelf && currentShelf_) grpTable[currentFileNum_] = currentShelf_;
  } else {
    return 1;
  }
  return 0;
}

std::optional<std::filesystem::path> ADescriptor::mediumFileOf(const IString &directName)
{
  return kvt::descriptor::mediumFile(readRoot_, directName);
}

// Tries the exact spelling first, which costs one stat call, and falls back to a comparison
// without case.
bool ADescriptor::existsOnMedium(const std::filesystem::path &file)
{
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) return true;
  // Names whose case differs are looked up in an index of their directory,
  // made once per reading: a descriptor names thousands of files in a few
  // directories.
  const std::string directory = file.parent_path().string();
  auto it = mediumIndex_.find(directory);
  if (it == mediumIndex_.end()) {
    std::unordered_set<std::string> names;
    // A directory that cannot be resolved or listed is stored as an empty set, so its files count
    // as missing and it is not listed again while the index lasts.
    if (const auto real = kvt::os::resolveCaseInsensitive(file.parent_path()))
      if (const auto entries = kvt::os::listDirectory(*real))
        for (const auto &entry : *entries) names.insert(IString::upperCase(entry.name).str());
    it = mediumIndex_.emplace(directory, std::move(names)).first;
  }
  return it->second.count(IString::upperCase(file.filename().string()).str()) > 0;
}

// Returns 0 to go on, 1 for a refused path, 2 to have a new descriptor created and 3 to stop.
int ADescriptor::checkDirectName(const IString &path)
{
  // The path becomes a local path below the medium's root.
  const auto file = mediumFileOf(path);
  if (!file) return refuse(path, "the path leads out of the medium");
  // This comes after the check against the root, so a path leading outside is refused even when
  // file existence is not checked.
  if (readingInternet_ || skipMissingFiles_) return 0;
  if (existsOnMedium(*file)) return 0;

  const IString text = IString(file->string()) + " does not exist." + "\r\n" + "The descriptor file contains errors" +
                       "\r\n" + "\r\n" + "Click on Yes to create a new descriptor file." + "\r\n" +
                       "Click on No to continue reading the descriptor file." + "\r\n" +
                       "Click on Cancel to stop the reading process.";
  switch (kvt::descriptor::askUser(owner_, text, kvt::descriptor::MessageButtons::YesNoCancel,
                                   kvt::descriptor::MessageIcon::Error)) {
    case kvt::descriptor::MessageAnswer::Yes: return 2;
    // One No covers the rest of this parse, so later missing files raise no further question.
    case kvt::descriptor::MessageAnswer::No: skipMissingFiles_ = 1; return 0;
    default: return 3;
  }
}

// Handles one key of the current product. At the end of the text the empty keyword reaches the
// last branch and gives 1, which parseBuffer tells from an error by that empty keyword.
int ADescriptor::parseProduct()
{
  const int rc = parseLine(getLine());
  if (rc != 0) return rc;
  const IString &key = keyWord_;
  const IString &value = keyValue_;
  if (key == "PRODUCT") return 0;
  if (key == "PRD_NUM") {
    currentProduct_->setProductNumber(value);
  } else if (key == "PRD_NAME") {
    currentProduct_->setTitle(IString(value).strip('"'));
  } else if (key == "PRD_VERRELMOD") {
    currentProduct_->setVerRelMod(value);
  } else if (key == "PRD_CHG_STAT") {
    currentProduct_->setChgStat(readPackage_->findChgStatIViewforDF(IString::upperCase(value)));
  } else if (key == "PRD_LOCKED") {
    // Not used.
  } else if (key == "PRD_SIZE") {
    currentProduct_->setSize(value.asDouble());
  } else if (key == "PRD_SHELVES") {
    const auto shelves = boundedNumber(value, fileTableSize);
    if (!shelves) return 1;
    currentProduct_->setShelves(*shelves);
  } else if (key == "PRD_NUM_ASSOC") {
    if (value != "0") {
      const bool listed = forEachListedNumber(value, fileTableSize, [&](const IString &item, auto number) {
        // The elements are parsed before any product, so the shelves that were read are already in
        // grpTable. A number without a shelf is traced and skipped.
        if (!number || !grpTable[*number]) {
          debug_file << "ADescriptor::parseProduct() line " << lineCount_ << ": no shelf " << item
                     << " to list, skipped" << std::endl;
        } else {
          currentProduct_->addItem(grpTable[*number]);
        }
      });
      if (!listed) return 1;
      // A product whose list is "0" gets no entry, though PrdCnt counts it, so code walking
      // prdTable has to expect null entries.
      prdTable[productIndex_] = currentProduct_;
    }
  } else {
    return 1;
  }
  return 0;
}

// Destroys the objects of this reading, so pointers to them held elsewhere are invalid afterwards.
// The buffer, the package's counts and missingOnSource_ are left as they are.
void ADescriptor::endReading()
{
  // The tables first: no entry may point at an object that is gone.
  clearTables();
  currentFile_ = nullptr;
  currentShelf_ = nullptr;
  currentProduct_ = nullptr;
  readingObjects_.clear();
}
