// processObject's host shelf rewrite.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "foundation/aprofileobject.h"
#include "foundation/atracestream.h"
#include "foundation/fileobject.h"
#include "foundation/texts.h"
#include "platform/os/atomicfile.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/stagingdirectory.h"
#include "platform/os/textfile.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "transfer/mediumfiles.h"
#include "transfer/processobject.h"
#include "transfer/progressscale.h"
#include "transfer/shelfrewrite.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned long targetFailureText = 12601;  // "Cannot open target file %s"
constexpr unsigned long sourceFailureText = 12602;  // "Cannot open source file %s"
constexpr unsigned long writeFailureText = 12603;   // "Cannot write to target file %s"
constexpr unsigned long sourceKeptText = 12604;     // "The command will point to the non-updated bookshelf ..."
// Far above any real shelf (as the shelf reader's bounds).
constexpr kvt::os::TextLimits shelfFileLimits{1u << 20, 64u << 20};

void showFailure(unsigned long text, const IString &path)
{
  const IString message =
      kvt::transfer::fillText(getResourceString(text), {path}) + ".  " + getResourceString(sourceKeptText);
  showErrorMessage("%s", message.str().c_str());
}

bool libraryManagement() { return vaskProfile && vaskProfile->usingLibraryManagement(); }

ARepository *currentRepository() { return vaskProfile ? vaskProfile->repository() : nullptr; }

// The data-set name under which the repository's catalogue holds key.
IString catalogueName(const IString &key)
{
  ARepository *repository = currentRepository();
  ACatalog *catalog = repository ? repository->catalog() : nullptr;
  ACatalogFileObjectsSet *files = catalog ? catalog->fileObjectsSet() : nullptr;
  if (!files || !files->containsElementWithKey(key)) return IString();
  return files->elementWithKey(key)->nameInRepository();
}

}  // namespace

kvt::transfer::MediumFiles &processObject::mediumFiles()
{
  const fs::path root = vaskProfile ? fs::path(vaskProfile->cdromDirectory.text().str()) : fs::path();
  if (!mediumFiles_) mediumFiles_ = std::make_unique<kvt::transfer::MediumFiles>(root);
  if (mediumFiles_->root() != root) mediumFiles_->setRoot(root);
  return *mediumFiles_;
}

IString processObject::updateBookshelf2(fileObject *shelf, int addDataSetNames, IString shelfDataSetName,
                                        IString prefix)
{
  debug_file << "processObject::updateBookshelf2() entry" << std::endl;
  debug_file << "processObject::updateBookshelf2() shelfDsn = " << shelfDataSetName << std::endl;
  kvt::transfer::ShelfRewriteRules rules =
      kvt::transfer::shelfRewriteRules(addDataSetNames != 0, shelfDataSetName, prefix);
  debug_file << "processObject::updateBookshelf2() shelfDsn = " << rules.shelfQualifier << std::endl;
  rules.titleUpdated = shelf->titleUpdated() != 0;
  rules.title = shelf->title();
  if (libraryManagement()) rules.catalogName = catalogueName;

  // Source and target; a name that is no safe leaf name gives no path.
  const std::string name = shelf->fileName().str();
  std::optional<fs::path> source;
  std::optional<fs::path> target;
  IString sourceText;
  IString targetText;
  const AVaskDirectory tempDirectory = temporaryDirectory();
  const fs::path temp = tempDirectory.text().str();
  // A file of a directory; none for an empty directory text.
  const auto fileIn = [&name](const fs::path &dir) -> std::optional<fs::path> {
    if (dir.empty()) return std::nullopt;
    return kvt::os::joinLeafName(dir, name);
  };
  // The rewrite goes to the process's own directory in the temporary place
  // (never over a fetched copy there); a killed run's goes with the next.
  const auto rewriteTarget = [&]() -> std::optional<fs::path> {
    const auto dir = kvt::os::processRewriteDirectory(temp);
    return dir ? fileIn(*dir) : std::nullopt;
  };
  // The rewrite is a temporary file of this object, unless it goes to the
  // cache.
  bool temporaryTarget = true;
  if (vaskProfile && vaskProfile->usingInternet()) {
    source = fileIn(temp);
    sourceText = tempDirectory.filePath(shelf->fileName());
    if (libraryManagement() && currentRepository()) {
      const AVaskDirectory cache = currentRepository()->cacheDirectory();
      target = fileIn(cache.text().str());
      targetText = cache.filePath(shelf->fileName());
      temporaryTarget = false;
    } else {
      target = rewriteTarget();
      targetText = tempDirectory.filePath(shelf->fileName());
    }
  } else {
    IString root = vaskProfile ? vaskProfile->cdromDirectory.text() : IString();
    root.stripTrailing('/');
    std::string mediumPath = shelf->filePath().str();
    for (char &c : mediumPath)
      if (c == '\\') c = '/';
    sourceText = root + IString(mediumPath);
    fs::path found;
    if (mediumFiles().find(shelf->filePath(), found) == kvt::transfer::MediumFiles::Result::found) source = found;
    target = rewriteTarget();
    targetText = tempDirectory.filePath(shelf->fileName());
  }
  if (source) sourceText = source->string();
  if (target) targetText = target->string();
  debug_file << "processObject::updateBookshelf2() source " << sourceText << std::endl;
  debug_file << "processObject::updateBookshelf2() target " << targetText << std::endl;

  unsigned long failure = 0;
  IString failedPath;
  // A named pipe, a device or a directory is refused as it is opened.
  std::string shelfText;
  std::string why = "not found";
  if (!source || !kvt::os::readTextFile(*source, shelfFileLimits, shelfText, &why)) {
    failure = sourceFailureText;
    failedPath = sourceText + " (" + IString(why) + ")";
  }
  std::istringstream shelfInput(std::move(shelfText));
  std::optional<kvt::os::AtomicFile> out;
  if (!failure) {
    if (target) out.emplace(*target);
    if (!out || !out->open(0600)) {
      failure = targetFailureText;
      failedPath = targetText;
    }
  }
  if (!failure) {
    bool inputFailed = false;
    const bool written = kvt::transfer::rewriteShelf(
        rules, shelfInput, [&](const std::string &chunk) { return out->write(chunk); }, inputFailed,
        debug_file.is_open() ? [](const char *what, const std::string &line) {
          debug_file << "processObject::updateBookshelf2() " << what << line << std::endl;
        } : std::function<void(const char *, const std::string &)>());
    if (!written || inputFailed || !out->commit(kvt::os::IfExists::Replace, kvt::os::AtomicFile::Sync::No)) {
      failure = writeFailureText;
      failedPath = targetText;
    }
  }
  if (out && out->isOpen()) out->discard();

  IString result;
  if (failure) {
    showFailure(failure, failedPath);
  } else {
    result = targetText;
    if (temporaryTarget) temporaryShelves_.push_back(*target);
  }
  debug_file << "processObject::updateBookshelf2() exit" << std::endl;
  return result;
}
