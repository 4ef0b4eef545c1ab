// CreateDescFile: a new descriptor file from the shelves found under the
// given directories (mode 0: the CD or local source; mode 1: the directories
// of the descriptor window).

#include "descriptor/adescriptor.h"
#include "descriptor/descriptorformat.h"
#include "descriptor/sitefiles.h"
#include "foundation/aleafmarkshelf.h"
#include "foundation/atracestream.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "platform/inet/interneturl.h"
#include "platform/os/atomicfile.h"
#include "platform/os/files.h"
#include "platform/os/profilestore.h"

namespace {

using kvt::descriptor::MessageAnswer;
using kvt::descriptor::MessageButtons;
using kvt::descriptor::MessageIcon;

const char *const notFoundText = "Softcopy files not found in any of the filepaths";

// The not-found message naming the paths searched (one a line in paths).
IString notFoundIn(const IString &paths)
{
  // Credentials are stripped from each path before it is named, as a path may be a site address
  // with a logon. Paths "C:\a", a blank line and "D:\b" give "...filepaths: C:\a, D:\b"; with no
  // usable line the bare text is returned.
  std::string named;
  std::size_t start = 0;
  const std::string text = paths.str();
  // Splitting at either CR or LF makes a CR LF pair yield an empty piece, which the blank test
  // drops. The test is <= so that text without a final line end still gives its last line; start
  // then becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const IString line = IString::stripBlanks(IString(text.substr(start, end - start)));
    if (!line.isEmpty()) named += (named.empty() ? "" : ", ") + kvt::InternetUrl::stripCredentials(line.str());
    start = end + 1;
  }
  return named.empty() ? IString(notFoundText) : IString(notFoundText) + ": " + IString(named);
}

// Both leading characters must be the same separator: "\\srv" and "//srv" count, "/\srv" does not.
// Indexing with [] starts at 0 here, while subString and indexOf count from 1.
bool isNetworkName(const IString &path)
{
  return path.length() >= 2 && (path[0] == '\\' || path[0] == '/') && path[1] == path[0];
}

// Trailing separators (and drive colons) removed; the root stays "/".
IString withoutTrailingSeparators(const IString &path, const char *chars = "/\\")
{
  IString text = path;
  text.stripTrailing(IString(chars));
  // A path of separators alone strips to nothing; "/" or "//" then comes back as "/", so the root
  // is not mistaken for an empty path.
  if (text.isEmpty() && !path.isEmpty() && (path[0] == '/')) return "/";
  return text;
}

// A master descriptor the site does not have (the server's 550 or 404), as
// the road's message gives it after the address.
bool isNotFoundMessage(const IString &message)
{
  const std::string &text = message.str();
  const std::size_t reason = text.find(": ");
  if (reason == std::string::npos) return false;
  // Only the master itself: a descriptor it names must be there.
  const std::string master = "/kvtvask.des";
  // The size test comes first because reason is unsigned and the subtraction would wrap for a
  // short message.
  if (reason < master.size() || text.compare(reason - master.size(), master.size(), master) != 0) return false;
  const std::string tail = text.substr(reason + 2);
  return tail.rfind("550", 0) == 0 || tail.rfind("404", 0) == 0;
}

}  // namespace

// Can be called with no window open, so the failure exits below call it without testing first.
void ADescriptor::closeCreateProgress()
{
  if (createProgress_) createProgress_->closeProgressWindow();
  createProgress_.reset();
}

// Returns 1 when a descriptor is ready and 0 otherwise. Each source fills pathSet_ through its own
// search; processShelves then turns the shelves found into descriptor lines and
// writeDescriptorFile writes them. A site with a ready descriptor leaves early, with nothing
// searched or written here.
int ADescriptor::CreateDescFile(IString descriptorDir, IString softcopyPaths)
{
  debug_file << "ADescriptor::CreateDescFile() entry" << std::endl;
  const auto settings = kvt::descriptor::profileSettings();
  // The counters and collections are members shared with the search and shelf methods, so they are
  // reset here before a run; results of an earlier run would otherwise be added to this one.
  lastFileNum_ = 0;
  totalSize_ = 0;
  shelvesWritten_ = 0;
  filesWritten_ = 0;
  doNotShowAgain_ = 0;
  progressCount_ = 0;
  shelfCount_ = 0;
  searchFlag_ = 1;
  closeCreateProgress();
  descriptorLines_.clear();
  writtenBooks_.clear();
  mounts_.reset();
  previousCDNames_.clear();
  visitedDirectories_.clear();
  previousVisited_.clear();
  // Holds plain pointers to objects owned by pathSet_, so it is emptied before pathSet_ is
  // replaced below.
  foundByName_.clear();
  mediumRoots_.clear();
  pathSet_ = std::make_unique<std::vector<std::unique_ptr<APathObject>>>();
  descriptorDir_ = descriptorDir;
  softcopyPaths_ = softcopyPaths;
  // Read once per run: the title, number and date, the previous CD, the subdirectory choice and
  // the values stored at the end come from this copy.
  if (mode_ == 1) fields_ = readWindowFields();

  const IString title = mode_ == 1 ? IString::stripBlanks(fields_.title) : packageName_;
  const IString number = mode_ == 1 ? IString::stripBlanks(fields_.orderNumber) : packageNumber_;
  const IString date = mode_ == 1 ? IString::stripBlanks(fields_.date) : packageDate_;
  // The header is queued before the shelves are known. Its file and group counts are missing on
  // purpose: writeDescriptorFile puts them in front of PKG_NUM_PRODUCTS and PKG_NUM_OF_VOLS. Each
  // queued line must end in one "\n", which is cut off again on writing.
  for (const char *line : {"PACKAGE"}) descriptorLines_.push_back(IString(line) + "\n");
  descriptorLines_.push_back("PKG_NAME=" + kvt::descriptor::quotedValue(title) + "\n");
  descriptorLines_.push_back("PKG_NUM=" + kvt::descriptor::quotedValue(number) + "\n");
  descriptorLines_.push_back("PKG_TIMESTAMP=" + kvt::descriptor::quotedValue(date) + "\n");
  for (const char *line : {"PKG_NUM_PRODUCTS=1", "PKG_NUM_OF_VOLS=1", "PKG_VOLID01=XXX", "PKG_VOL01_NUM_OF_ELMS=1",
                           "PKG_TRV_DESC_VERSION=1"})
    descriptorLines_.push_back(IString(line) + "\n");

  if (softcopyPaths.isEmpty()) {
    showErrorMessage("Please enter the filepath/drive of softcopy files");
    return 0;
  }
  if (descriptorDir_.isEmpty()) {
    showErrorMessage("Please enter the descriptor filepath");
    return 0;
  }
  // Accepts the descriptor's full file name in place of its directory. The name has 11 characters,
  // so "C:\out\kvtvask.des" (18) keeps its first 7, "C:\out\"; the separator left at the end is
  // removed when the file path is built.
  const std::size_t sep = descriptorDir_.lastIndexOfAnyOf("/\\");
  if (sep > 1 && IString::upperCase(descriptorDir_.subString(sep + 1)) == "KVTVASK.DES") {
    descriptorDir_ = descriptorDir_.subString(1, descriptorDir_.length() - 11);
    showErrorMessage("%s", descriptorDir_.str().c_str());
  }
  if (!kvt::os::directoryExists(descriptorDir_.str())) {
    const IString question = "Directory " + descriptorDir_ + " does not exist.\nDo you want to continue? (Y/N)";
    // Any answer but Yes ends the run without a further message.
    if (kvt::descriptor::askUser(owner_, question, MessageButtons::YesNo, MessageIcon::Warning) != MessageAnswer::Yes)
      return 0;
    if (!kvt::os::createDirectory(descriptorDir_.str(), kvt::os::Parents::Create)) {
      showErrorMessage("Directory %s could not be created (%s).", descriptorDir_.str().c_str(),
                       layerFailureText().str().c_str());
      return 0;
    }
  }

  if (mode_ == 1) {
    if (!searchPathLines(softcopyPaths)) return 0;
  } else if (settings.usingInternet) {
    // Emptied so that text found in errorMessage_ after the attempt belongs to it; still empty
    // means the user chose nothing.
    setErrorMessage("");
    descriptorFoundOnSite_ = 0;
    openInternetSession();
    const IString shownAddress(kvt::InternetUrl::stripCredentials(softcopyPaths.str()));
    const IString fault = kvt::descriptor::siteAddressFault(softcopyPaths);
    if (!fault.isEmpty()) {
      showErrorMessage("The internet address %s %s", shownAddress.str().c_str(), fault.str().c_str());
      return 0;
    }
    // Only "http" takes the HTTP road; anything else is tried as FTP. On success the descriptor is
    // already in the temporary directory.
    if (kvt::InternetUrl(softcopyPaths.str()).scheme() == "http" ? getDescriptorUsingHttp(softcopyPaths) : getDescriptorUsingFtp(softcopyPaths)) {
      descriptorFoundOnSite_ = 1;
      return 1;
    }
    // A site without a master descriptor is listed; any other failure ends
    // the road with the address and the reason, a cancelled choice without.
    const IString masterFailure = errorMessage_;
    if (!isNotFoundMessage(masterFailure)) {
      if (!masterFailure.isEmpty()) showErrorMessage("%s", masterFailure.str().c_str());
      return 0;
    }
    // The master's failure must not be taken for the listing's: the reason shown below comes from
    // errorMessage_ if the listing set one.
    setErrorMessage("");
    // The return value is not used. What counts is whether pathSet_ received anything, so one
    // directory that failed does not end the run.
    DirectoriesOnInternetSite(softcopyPaths);
    if (pathSet_->empty()) {
      const IString reason = errorMessage_.isEmpty() ? IString(notFoundText) + ": " + shownAddress : errorMessage_;
      showErrorMessage("%s", reason.str().c_str());
      return 0;
    }
  } else {
    searchSubDirectories_ = 1;
    const IString source = withoutTrailingSeparators(softcopyPaths);
    if (isNetworkName(softcopyPaths)) NetworkDrives(source);
    kvt::descriptor::putTraceLine("Searching for softcopy files in " + settings.cdromDirectory.text() + "\r\n");
    // Unlike in searchPathLines, a source that does not resolve is no error at this point; the
    // search still runs and an empty pathSet_ is reported below.
    if (const auto root = localDirectory(source)) mediumRoots_.push_back(*root);
    DirectoriesOnDrive(source);
  }

  if (pathSet_->empty()) {
    showErrorMessage("%s", notFoundIn(softcopyPaths_).str().c_str());
    return 0;
  }
  if (!processShelves()) return 0;
  return writeDescriptorFile();
}

// Searches the window's paths, one a line, into pathSet_. The first path that is not an existing
// directory ends the run with 0, even if earlier lines found files.
int ADescriptor::searchPathLines(const IString &paths)
{
  // "E:\" is reduced to "E" before its file names are gathered.
  IString previous = IString::stripBlanks(fields_.previousCD);
  previous.stripTrailing(IString(":\\/"));
  if (!previous.isEmpty()) {
    previousCDNames_.clear();
    setPreviousCDFileNames(previous);
    searchFlag_ = 1;
  }
  // Positions count from 1 and indexOf gives 0 for "not found". For "ab\ncd" the first line is
  // taken at 1 with end 3, the second at 4 with end 6, and start 7 ends the loop.
  std::size_t start = 1;
  while (start <= paths.length()) {
    std::size_t end = paths.indexOf('\n', start);
    if (!end) end = paths.length() + 1;
    IString line = paths.subString(start, end - start);
    start = end + 1;
    line.strip();
    if (line.isEmpty()) continue;
    // Colons go too, so "D:\" is looked up as "D".
    line = withoutTrailingSeparators(line, ":/\\");
    if (isNetworkName(line)) NetworkDrives(line);
    searchSubDirectories_ = fields_.searchSubDirectories;
    const auto local = localDirectory(line);
    if (!local || !kvt::os::directoryExists(*local)) {
      showErrorMessage("Softcopy filepath: %s not found", line.str().c_str());
      return 0;
    }
    searchPath_ = line;
    mediumRoots_.push_back(*local);
    startSearchMessage();
    DirectoriesOnDrive(line);
    stopSearchMessage();
  }
  return 1;
}

// Reads each shelf in pathSet_ and hands it to ProcessInput. An unreadable shelf is reported and
// passed over; too many shelves, too many files or a 0 from ProcessInput end the run.
int ADescriptor::processShelves()
{
  // The name index built next uses upper-case keys, so lookups must use upper case as well;
  // emplace leaves an existing entry alone.
  missingOnSource_.clear();
  // The first file found under each name answers for that name.
  for (const auto &found : *pathSet_)
    foundByName_.emplace(IString::upperCase(found->softcopyFileName()).str(), found.get());

  const auto settings = kvt::descriptor::profileSettings();
  IString progressText = "Processing Shelves ...";
  // Below ten shelves no window is opened and createProgress_ stays null, which is why later uses
  // test it.
  if (shelfCount_ >= 10) {
    createProgress_ = kvt::descriptor::openProgress(shelfCount_, 0);
    if (mode_ == 0) {
      stepText_ = "1 of 4";
      progressText = "Step " + stepText_ + "  Processing Shelves ...";
    }
    createProgress_->updateIndicatorText(progressText, 0);
  }

  for (const auto &found : *pathSet_) {
    const IString type = found->softcopyFileType();
    if (type != "BKS" && type != "BKSHELF") continue;
    if (shelvesWritten_ >= maxShelves) {
      // shelfFileNums has room for maxShelves shelves.
      closeCreateProgress();
      showErrorMessage("Error - too many shelves.\nAt most %d shelves can be processed at a time.", maxShelves);
      return 0;
    }
    // Site shelves were downloaded to the temporary directory during the listing, and their
    // recorded directory is only relative to the site, so the local copy is read.
    const IString name = mode_ == 0 && settings.usingInternet
                             ? settings.tempDirectory.filePath(found->softcopyFileName())
                             : found->fullFileName();
    auto shelf = std::make_unique<ALeafmarkShelf>(name);
    // A plain pointer to a shelf that lives for this pass only; it must be set back to null on
    // each way out of the pass.
    currentShelfFile_ = shelf.get();
    if (shelf->read() != 0) {
      showErrorMessage("Error in reading shelf: %s (%s)", name.str().c_str(), shelf->readFailure().c_str());
      currentShelfFile_ = nullptr;
      continue;
    }
    const int processed = ProcessInput(shelf.get(), found.get());
    currentShelfFile_ = nullptr;
    if (!processed) {
      closeCreateProgress();
      return 0;
    }
    ++shelvesWritten_;
    // Counts only processed shelves and only while the window is open: with 12 shelves it moves at
    // 5 and 10.
    if (createProgress_ && ++progressCount_ % 5 == 0)
      createProgress_->updateIndicatorText(progressText, progressCount_);
  }

  // Tested after the loop so the message can give the full number; exactly maxFiles is accepted.
  if (filesWritten_ > maxFiles) {
    closeCreateProgress();
    showErrorMessage("Error - too many files: %s.", maxFilesText(std::to_string(filesWritten_)).c_str());
    return 0;
  }
  // Reached when only books were found or no shelf could be read.
  if (shelvesWritten_ == 0) {
    closeCreateProgress();
    showErrorMessage("%s", notFoundIn(softcopyPaths_).str().c_str());
    return 0;
  }
  return 1;
}

// Completes the queued lines with the product section, builds the whole text in memory and writes
// it in one go. Needs the totals and shelfFileNums_ left by processShelves.
int ADescriptor::writeDescriptorFile()
{
  auto add = [this](const IString &line) { descriptorLines_.push_back(line + "\n"); };
  add("PRODUCT");
  add("PRD_NUM=NONPROD");
  add("PRD_NAME=" + kvt::descriptor::quotedValue("Not associated with any products"));
  add("PRD_VERRELMOD=NA");
  add("PRD_CHG_STAT=U");
  add("PRD_LOCKED=N");
  add("PRD_SIZE=" + sizeText(totalSize_));
  add("PRD_SHELVES=" + IString(shelvesWritten_));
  // Shelves whose file numbers are 1, 40 and 77 give "1,40,77".
  IString shelves;
  for (int i = 0; i < shelvesWritten_; ++i) shelves += (i ? "," : "") + IString(shelfFileNums_[i]);
  add("PRD_NUM_ASSOC=" + (shelvesWritten_ ? shelves : IString("0")));
  const IString filesLine = "PKG_NUM_FILES=" + IString(filesWritten_) + "\n";
  const IString groupsLine = "PKG_NUM_GROUPS=" + IString(shelvesWritten_) + "\n";

  const std::filesystem::path name =
      std::filesystem::path(withoutTrailingSeparators(descriptorDir_).str()) / kvt::descriptor::descriptorFileName;
  const IString nameText(name.string());
  // The file is written beside the old one and replaces it only when whole.
  kvt::os::AtomicFile file(name);
  if (!file.open()) {
    closeCreateProgress();
    showErrorMessage("Error creating Descriptor File: %s\nCheck if it is a non-writable drive\n or if the file is read-only",
                     nameText.str().c_str());
    return 0;
  }
  IString progressText = "Creating Descriptor File ...";
  if (createProgress_) {
    if (mode_ == 0) {
      stepText_ = "2 of 4";
      progressText = "Step " + stepText_ + "  Creating Descriptor File ...";
    }
    // The window was scaled to shelves; it now counts descriptor lines, so both its range and
    // progressCount_ start anew.
    createProgress_->restartIndicator(static_cast<int>(descriptorLines_.size()) + 1);
    createProgress_->updateIndicatorText(progressText, 0);
    progressCount_ = 0;
  }

  std::string text;
  auto put = [&text](const IString &line) {
    // Lines end with CR LF on disk.
    text.append(line.str(), 0, line.length() - 1);
    text += "\r\n";
  };
  for (const IString &line : descriptorLines_) {
    // The compared lengths, 16 and 15, are those of the two keywords and must change with them.
    // The counts go in front of the matching line.
    if (line.subString(1, 16) == "PKG_NUM_PRODUCTS") put(filesLine);
    if (line.subString(1, 15) == "PKG_NUM_OF_VOLS") put(groupsLine);
    put(line);
    if (createProgress_ && ++progressCount_ % 20 == 0)
      createProgress_->updateIndicatorText(progressText, progressCount_);
  }
  // Commit is reached only after a full write. The result is kept so that the progress window is
  // closed before an error is shown.
  const bool written = file.write(text) && file.commit();
  if (createProgress_) {
    closeCreateProgress();
    stepText_ = "3 of 4";
  }
  if (!written) {
    showErrorMessage("Error creating Descriptor File: %s\nCheck if there is enough space on the drive",
                     nameText.str().c_str());
    return 0;
  }
  // Stored only after success, so a failed run leaves the remembered values as they were.
  if (mode_ == 1) {
    kvt::os::ProfileStore store("QVX");
    store.setText("Vaskline", "PKG_NAME", IString::stripBlanks(fields_.title).str());
    store.setText("Vaskline", "PKG_NUM", IString::stripBlanks(fields_.orderNumber).str());
    store.setText("Vaskline", "PKG_TIMESTAMP", IString::stripBlanks(fields_.date).str());
  }
  descriptorLines_.clear();
  writtenBooks_.clear();
  // In mode 0 pathSet_ is kept after the run and success is not announced.
  if (mode_ == 1) {
    pathSet_.reset();
    showInformationMessage(messageOwner(), "Descriptor File: \n%s\nsuccessfully created", nameText.str().c_str());
  }
  debug_file << "ADescriptor::CreateDescFile() wrote " << nameText << std::endl;
  return 1;
}
