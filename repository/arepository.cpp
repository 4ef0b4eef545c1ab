/*
 * Builds and copies repository definitions and derives from their stored values the cache path,
 * the data-set directories and the FTP SITE commands. The settings per file type are owned objects
 * found through getARepositorySettingsObjectByType(), on which the site commands, block size,
 * shelf name and directories depend. ftpSiteCommands() builds its list afresh on each call, while
 * the two fixed lists are filled at construction and assignment. The class-wide counter supplies
 * the index that becomes part of the cache path.
 */
#include "repository/arepository.h"

#include "foundation/aprofileobject.h"
#include "repository/acatalog.h"

int repositoryFileVersion = 3;
int ARepository::indexCounter_ = 0;

namespace {

IString stripped(const IString &text) { return IString::stripBlanks(text); }

// The first blank-separated word.
IString firstWord(const IString &text) { return text.word(1); }

} // namespace

ARepository::ARepository()
{
  index_ = ++indexCounter_;
  settings_.push_back(std::make_unique<ARepositorySettings>(ARepositorySettings::Default));
  settings_.push_back(std::make_unique<ARepositorySettings>(ARepositorySettings::Book));
  settings_.push_back(std::make_unique<ARepositorySettings>(ARepositorySettings::BKShelf));
  settings_.push_back(std::make_unique<ARepositorySettings>(ARepositorySettings::BKLShelf));
  resetCommandLists();
  initializePart();
}

ARepository::ARepository(ARepository *other)
{
  // The counter stays advanced although the assignment then replaces this index. Virtual setters
  // called from here reach the base versions, as a derived part is not constructed yet.
  index_ = ++indexCounter_;
  *this = other;
  initializePart();
}

// The definition owns the catalogue it holds at its end, though setCatalog() frees nothing.
ARepository::~ARepository() { delete catalog_; }

ARepository &ARepository::operator=(ARepository *source)
{
  if (source == this) return *this;
  setIndex(source->index());
  setAccessMethod(source->ARepository::accessMethod());
  setCatalogValid(source->catalogValid());
  setHostType(source->ARepository::hostType());
  setFtpHost(source->ftpHost());
  setFtpUserid(source->ftpUserid());
  setFtpPassword(source->ftpPassword());
  setFtpAccount(source->ftpAccount());
  setFtpPort(source->ftpPort());
  setFtpSavePassword(source->ftpSavePassword());
  setFtpPasswordVerified(source->ftpPasswordVerified());
  setSoftcopyDirectories(source->softcopyDirectories());
  setShelvesDirectories(source->shelvesDirectories());
  setTitle(source->title());
  setSetupComplete(source->isSetupComplete());
  setUsingCache(source->usingCache());
  setNewRepository(source->isNewRepository());
  // Each definition owns its settings, so every one is copied into a new object. The old list
  // stays in place until the copy is complete.
  SettingsSet copies;
  for (auto &settings : source->repositorySettingsSet()) {
    auto copy = std::make_unique<ARepositorySettings>(settings->fileType());
    *copy = settings.get();
    copies.push_back(std::move(copy));
  }
  settings_ = std::move(copies);
  resetCommandLists();
  return *this;
}

void ARepository::initializePart()
{
  enableNotification();
  handleNotificationsFor(*this);
}

void ARepository::resetCommandLists()
{
  oneTimeCommands_ = {
      "STRU F",
      "MODE S",
      "#",
      "# NOTE: The SITE CD command below will fail on QVX servers.  This is not a problem.",
      "SITE CD",
      "SITE DATASETMODE",
      "SITE NOAUTORECALL",
  };
  everyTimeCommands_ = {
      "# NOTE: The SITE QUOTESOVERRIDE command below may fail on non-QVX servers.  This is not a problem.",
      "SITE NOAUTORECALL",
      "SITE RETPD",
      "SITE QUOTESOVERRIDE",
  };
}

void ARepository::setFtpHost(const IString &value) { ftpHost_ = stripped(value); }
void ARepository::setFtpUserid(const IString &value) { ftpUserid_ = stripped(value); }
void ARepository::setFtpPassword(const IString &value) { ftpPassword_ = stripped(value); }
void ARepository::setFtpAccount(const IString &value) { ftpAccount_ = stripped(value); }
void ARepository::setFtpPort(const IString &value) { ftpPort_ = stripped(value); }
void ARepository::setSoftcopyDirectories(const IString &value) { softcopyDirectories_ = stripped(value); }
void ARepository::setShelvesDirectories(const IString &value) { shelvesDirectories_ = stripped(value); }
void ARepository::setTitle(const IString &value) { title_ = stripped(value); }

void ARepository::resetIndexCounter(int n)
{
  // With the counter at 5, a 3 changes nothing and a 9 makes the next definition number 10.
  // Lowering it to anything but 0 would hand out indexes already in use.
  if (n == 0 || n > indexCounter_) indexCounter_ = n;
}

int ARepository::indexCounter() { return indexCounter_; }

IString ARepository::fileNameFormOf(const IString &title)
{
  std::string name = title.str();
  // The cast keeps bytes from 0x80 up out of the control range where char is signed. "A/B" becomes
  // "A_B".
  for (char &c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  return name;
}

AVaskDirectory ARepository::cacheDirectory() const
{
  // No work directory: no cache directory either.
  const AVaskDirectory work = vaskProfile ? vaskProfile->workDirectory : AVaskDirectory();
  // The index keeps apart titles with the same file-name form: "A/B" with index 3 gives "A_B 3". A
  // changed title or index therefore means another path.
  return AVaskDirectory(work.filePath(fileNameFormOf(title_) + " " + IString(index_)));
}

IString ARepository::catalogFilename() const { return cacheDirectory().text() + ".CAT"; }

ARepositorySettings *ARepository::getARepositorySettingsObjectByType(fileTypeEnum type)
{
  ARepositorySettings *last = nullptr;
  for (auto &settings : settings_) {
    last = settings.get();
    // The settings class has its own enumeration, so the types are compared by number and both
    // must keep the same values.
    if (static_cast<unsigned char>(last->fileType()) == static_cast<unsigned char>(type)) return last;
  }
  // An unmatched type gets the last entry; null comes back only when the list is empty.
  return last;
}

// The result refers to a member that the next call overwrites, whatever its type.
ARepository::CommandList &ARepository::ftpSiteCommands(fileTypeEnum type)
{
  CommandList list;
  ARepositorySettings *own = getARepositorySettingsObjectByType(type);
  ARepositorySettings *fallback = getARepositorySettingsObjectByType(Default);
  if (!own || !fallback) {
    siteCommands_ = {"SITE "};
    return siteCommands_;
  }
  IString line = "SITE ";
  // A value of the type's own wins over the Default one, and a keyword empty in both is left out.
  auto append = [&](const char *name, IString (ARepositorySettings::*value)() const) {
    IString text = (own->*value)();
    if (text.isEmpty()) text = (fallback->*value)();
    if (!text.isEmpty()) line += IString(name) + "=" + text + " ";
  };
  append("DATACLASS", &ARepositorySettings::dataClass);
  append("MGMTCLASS", &ARepositorySettings::mgmtClass);
  append("STORCLASS", &ARepositorySettings::storClass);
  // Block size has no Default fallback: the type's own setting decides whether it is sent, and
  // blkSize() what is sent, so BKLShelf sends 8000 whatever was entered.
  if (!own->blkSize().isEmpty()) line += "BLOCKSIZE=" + blkSize(type) + " ";
  append("VOLUME", &ARepositorySettings::volume);
  append("UNIT", &ARepositorySettings::unit);
  list.push_back(line);

  // The fallback is for the whole text: one command of its own hides all the Default ones.
  IString commands = own->siteCommands();
  if (commands.isEmpty()) commands = fallback->siteCommands();
  std::string rest = commands.str();
  // "A\r\nB\r\n" gives "A" and "B" with no empty entry at the end, but an empty line in between is
  // kept as an entry.
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    if (end == std::string::npos) {
      list.push_back(rest);
      break;
    }
    list.push_back(rest.substr(0, end));
    rest.erase(0, end + 2);
  }
  siteCommands_ = std::move(list);
  return siteCommands_;
}

IString ARepository::bklShelfName()
{
  if (hostType_ != DPX) return "";
  ARepositorySettings *settings = getARepositorySettingsObjectByType(BKLShelf);
  return settings ? settings->bklShelfName() : IString();
}

IString ARepository::blkSize(fileTypeEnum type)
{
  switch (type) {
  case Book:
  case BKShelf: {
    ARepositorySettings *settings = getARepositorySettingsObjectByType(type);
    return settings ? firstWord(settings->blkSize()) : IString();
  }
  case BKLShelf: return "8000";
  default: return "";
  }
}

IString ARepository::directories(fileTypeEnum type)
{
  ARepositorySettings *settings = getARepositorySettingsObjectByType(type);
  switch (type) {
  case Book:
    if (hostType_ == DPX) return settings ? settings->HLQS() : IString();
    return softcopyDirectories_;
  case BKShelf:
    if (hostType_ == DPX) return settings ? settings->HLQS() : IString();
    return shelvesDirectories_;
  // The host type is not asked here, unlike in the cases above and in bklShelfName().
  case BKLShelf: return settings ? settings->HLQ() : IString();
  default: return "";
  }
}
