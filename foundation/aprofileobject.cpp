/*
 * Loads the program's settings from a per-user store, adjusts them to the current run and writes
 * back what changed. The constructor reads the command line, fixes the program's directories and
 * opens the store; readProfile then lays stored values over the defaults, and writeProfile
 * compares the result with what was read. A medium or temporary directory used for this run alone
 * is kept apart from the user's stored choice, so that settingsToStore can put the stored choice
 * back. Without a usable store the object works on defaults and writes nothing. The global
 * vaskProfile also carries the trace functions and the choice of temporary directory, which cope
 * with its being null.
 */
#include "foundation/aprofileobject.h"
#include "foundation/sitelogon.h"
#include "foundation/sourceaddresses.h"
#include "foundation/storedaddresses.h"

#include <atomic>
#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "foundation/atracequeue.h"
#include "foundation/atracestream.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/base/idate.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/ithread.h"
#include "platform/os/paths.h"
#include "platform/base/iexception.h"
#include "platform/os/iprofile.h"
#include "platform/os/oserror.h"
#include "platform/os/profilestore.h"
#include "platform/inet/interneturl.h"
#include "platform/os/temporaries.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/iwindow.h"
#include "platform/ui/screens.h"

AProfileObject *vaskProfile = nullptr;

namespace {

// The layer's side notes of writes that succeeded (a mode the file system
// would not widen) go to the trace of a program that has a profile.
void traceSideNote(const std::string &sentence)
{
  // The sentence arrives without a line end; the trace line gets one here, and stderr gets its own
  // from the format.
  if (vaskProfile) traceToProfile(IString(sentence + "\r\n"));
  else std::fprintf(stderr, "kvt: %s\n", sentence.c_str());
}

// Registers the sink while the program's static objects are initialised, before main. The comma
// expression yields true only to give the call a variable to initialise; nothing reads it.
[[maybe_unused]] const bool sideNotesTraced = (kvt::os::setSideNoteSink(&traceSideNote), true);

}  // namespace

void traceToProfile(const IString &text)
{
  // Text traced while there is no profile is dropped without a word, so callers need no test of
  // their own.
  if (vaskProfile) vaskProfile->putTraceLine(text);
}

void traceToProfile(IString &&text)
{
  if (vaskProfile) vaskProfile->putTraceLine(std::move(text));
}

void traceToProfile(const std::vector<IString> &texts)
{
  if (vaskProfile) vaskProfile->putTraceLines(texts);
}

void AProfileObject::setTemporaryPlace(const AVaskDirectory &place)
{
  // Settles where temporary files go, with three outcomes. An empty place leaves tempDirectory
  // empty, a directory that is not shared is used as given, and a shared one is replaced by the
  // process's own. sharedTemp_ is cleared first, so it is set only in the last case and never
  // keeps a place from an earlier call.
  sharedTemp_ = AVaskDirectory();
  tempDirectory = place;
  if (place.text().isEmpty()) return;
  if (kvt::os::isUnsharedDirectory(place.text().str())) {
    // What a killed run left there (its rewrite directory) goes now.
    kvt::os::prim::sweepTemporariesOnce(place.text().str());
    return;
  }
  // Others may write there: the suite's fixed names (a shelf's rewrite, a
  // fetched file) would meet theirs.
  sharedTemp_ = place;
  // The user's directory stays in sharedTemp_, from which settingsToStore takes it; the process's
  // own directory must not reach the store.
  tempDirectory = processTemp_ = AVaskDirectory::processTemporaryDirectory();
}

AVaskDirectory temporaryDirectory()
{
  // Works before a profile exists and while its tempDirectory is still unset; both cases fall back
  // to the process's own directory.
  if (vaskProfile && !vaskProfile->tempDirectory.text().isEmpty()) return vaskProfile->tempDirectory;
  return AVaskDirectory::processTemporaryDirectory();
}

namespace {

// The settings object and the direct ProfileStore accesses below must use the same profile and
// application names, or the address list would be cleaned in one place and read from another.
constexpr const char *kProfileName = "QVX";
constexpr const char *kApplication = "Vaskline";
constexpr const char *kAddressListKey = "internetAddrDirectory";
// The librarian's host program, whose age the update reminder counts.
constexpr const char *kLibrarianProgram = "kvtmgmtw";

std::vector<IString> processArguments()
{
  // The application's own argument list comes first. When it is empty the arguments are taken from
  // /proc, where each one ends with a NUL: "prog\0/L\0" gives "prog" and "/L", and the loop ends
  // because start then equals the size.
  if (auto args = IApplication::current().arguments(); !args.empty()) return args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<IString> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    // A last argument without its NUL still counts, up to the end of the text.
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::filesystem::path programPath(const std::vector<IString> &arguments)
{
  std::error_code ec;
  // The link names the executable itself, also when the program was found through PATH or a
  // symbolic link. Only when it cannot be read does argument 0 serve, taken relative to the
  // current directory.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) return exe;
  const std::string arg0 = arguments.empty() ? std::string() : arguments[0].str();
  return std::filesystem::absolute(arg0, ec);
}

IString homeDirectory()
{
  // An unset or empty HOME falls through to the user's password entry, and a missing entry to the
  // root, so the result is never empty unless that entry's directory is.
  if (const char *home = std::getenv("HOME"); home && *home) return home;
  if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// BOOKS and SHELVES at the root of the medium; media mounted here often
// show such names in lower case.
AVaskDirectory mediumDirectory(const IString &rootWithSlash, const char *name)
{
  // Without a match the name is returned as spelled here, so the caller gets a path even when no
  // such directory exists.
  const IString exact = rootWithSlash + name;
  if (auto found = kvt::os::resolveCaseInsensitive(exact.str())) return AVaskDirectory(found->string());
  return AVaskDirectory(exact);
}

// A directory is a medium when it holds a descriptor file or the BOOKS or
// SHELVES directory, in any case.
bool holdsMedium(const std::filesystem::path &directory)
{
  // An empty path joined with a name is a relative path; without this test the current directory
  // would be searched instead.
  if (directory.empty()) return false;
  // A name that matches is not enough: the descriptor must be a regular file, and BOOKS and
  // SHELVES below must be directories.
  if (auto des = kvt::os::resolveCaseInsensitive(directory / "kvtvask.des"); des && kvt::os::regularFileExists(*des))
    return true;
  for (const char *name : {"BOOKS", "SHELVES"})
    if (auto found = kvt::os::resolveCaseInsensitive(directory / name); found && kvt::os::directoryExists(*found))
      return true;
  return false;
}

void putLE32(std::string &out, long value)
{
  // Keeps the low 32 bits and puts out the least significant byte first: 258 becomes 02 01 00 00,
  // and -1 becomes FF FF FF FF. getLE32 reverses it.
  const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

long getLE32(const std::string &in, std::size_t at)
{
  std::uint32_t v = 0;
  // The step through unsigned char stops bytes of 0x80 and above from being sign-extended into the
  // higher ones. The caller must make sure that four bytes exist from the given position on.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  // The signed 32-bit step brings negative coordinates back, also where long has 64 bits.
  return static_cast<std::int32_t>(v);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction, switches and destruction.

AProfileObject::Switches AProfileObject::parseSwitches(const std::vector<IString> &arguments)
{
  // Sorts the arguments into switches and one medium. It only fills a Switches value and acts on
  // nothing, so construct decides what each switch leads to.
  Switches s;
  // Element 0 is the program's name.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const IString &arg = arguments[i];
    if (arg.isEmpty()) continue;
    // A slash opens both a switch and an absolute path. An argument with a slash that matches no
    // switch is therefore taken as the medium, so "/media/cd" works, while an unknown argument
    // with a dash is ignored.
    if (arg[0] == '/' || arg[0] == '-') {
      // The second character onward, in upper case: "/loc" is compared as "LOC".
      const IString rest = IString::upperCase(arg.subString(2));
      if (rest.isAbbreviationFor("LOCATIONS", 1)) s.locations = 1;
      else if (rest.isAbbreviationFor("PIGNORE", 2)) s.profileIgnore = 1;
      else if (rest.isAbbreviationFor("PDELETE", 3)) s.profileDelete = 1;
      else if (rest == "?") {
        // Help ends the scan; arguments after it are not looked at.
        s.help = true;
        break;
      } else if (arg[0] == '/' && s.medium.isEmpty()) s.medium = arg;
      continue;
    }
    // The first medium wins, and later ones are ignored.
    if (s.medium.isEmpty()) s.medium = arg;
  }
  return s;
}

namespace {
// Hooks that other parts of the program fill in. They start null, and each user loads the pointer
// once and tests that copy, so a change in between cannot put a null behind the test.
std::atomic<AProfileObject::AuxPairs> auxPairsFn{nullptr};
std::atomic<AProfileObject::SourceSetup> sourceSetupFn{nullptr};
}  // namespace

void AProfileObject::setAuxPairs(AuxPairs pairs) { auxPairsFn = pairs; }

void AProfileObject::setSourceSetup(SourceSetup setup) { sourceSetupFn = setup; }

AProfileObject::AProfileObject() { construct(processArguments()); }

AProfileObject::AProfileObject(const std::vector<IString> &arguments) { construct(arguments); }

void AProfileObject::construct(const std::vector<IString> &arguments)
{
  selectionType_ = static_cast<SelectionType>(0);
  if (const IWindow *desktop = IWindow::desktopWindow()) entryFieldFont_ = IFont(desktop);
  debug_file << "AProfileObject::AProfileObject() - begin" << std::endl;

  // The order of the steps matters: help leaves before anything is opened, the directories are
  // known before the location setup runs, and the store is opened before the delete switch is
  // obeyed. Settings are not read here; that is left to readProfile.
  const Switches s = parseSwitches(arguments);
  if (s.help) {
    showInformationMessage(nullptr, "Parameters:  \n%s\n%s\n%s", "/Locations - Set source directories",
                     "/PDElete - Delete the profile", "/PIgnore - Ignore the profile; use defaults");
    kvt::foundation::exitApplication(0);
  }
  locationsSwitch = s.locations;
  if (!s.medium.isEmpty()) {
    std::error_code ec;
    // Made absolute at once, so that a later change of the working directory does not move the
    // medium. Started in /home/u, "../cd" becomes /home/cd. The normalising works on the text
    // alone and does not resolve symbolic links. If the current directory cannot be determined,
    // the argument stays as typed.
    const auto absolute = std::filesystem::absolute(s.medium.str(), ec);
    mediumArgument = ec ? s.medium : IString(absolute.lexically_normal().string());
  }
  profileIgnoreSwitch = s.profileIgnore;
  profileDeleteSwitch = s.profileDelete;

  bootDirectory = AVaskDirectory(kvt::os::userDataDirectory().string());
  debug_file << "AProfileObject::AProfileObject() boot directory = " << bootDirectory.text() << std::endl;

  const std::filesystem::path program = programPath(arguments);
  runningDirectory = AVaskDirectory(program.parent_path().string());
  debug_file << "AProfileObject::AProfileObject() running directory = " << runningDirectory.text() << std::endl;
  const std::string fileName = program.filename().string();
  // A file name with a dot anywhere in it gives the fixed name, others give their own: "tool.bin"
  // leads to KVTVASK2 and "tool" to tool. The name goes into profileName(), whereas the store
  // below is opened under kProfileName.
  applicationName_ = fileName.find('.') != std::string::npos ? IString("KVTVASK2") : IString(fileName);
  debug_file << "AProfileObject::AProfileObject() application name = " << applicationName_ << std::endl;
  debug_file << "AProfileObject::AProfileObject() profile name = " << profileName() << std::endl;

  if (locationsSwitch) {
    // The setup gets this object before its store is open and before defaults are set, so it can
    // count on little more than the switches and the directories fixed above. With no setup
    // registered, or one that returns false, the program ends here.
    const SourceSetup setup = sourceSetupFn.load();
    if (!setup || !setup(*this, "VASK - Set location of files to install")) kvt::foundation::exitApplication(0);
  }

  valid_ = 1;
  // A store that cannot be opened does not stop the program. The pointer is reset and valid_
  // cleared together, and readProfile and writeProfile test isValid() before they use the pointer.
  try {
    settingsProfile = std::make_unique<IProfile>(kProfileName);
    settingsProfile->setDefaultApplicationName(kApplication);
  } catch (const IException &e) {
    debug_file << "AProfileObject::AProfileObject() profile not available: " << e.text() << std::endl;
    settingsProfile.reset();
    valid_ = 0;
  }

  if (profileDeleteSwitch) {
    // Removes the settings of the default application set above, then leaves, so nothing is read
    // or written back afterwards.
    if (settingsProfile) settingsProfile->deleteElementWithApplication();
    kvt::foundation::exitApplication(0);
  }

  usingLibraryManagement_ = 0;
  runningInstalled_ = 0;
  desFileCreate_ = 0;
  if (isValid())
    debug_file << "AProfileObject::AProfileObject() - exit.  " << profileName() << std::endl;
  else
    debug_file << "AProfileObject::AProfileObject() - exit.  Valid is false." << std::endl;
}

AProfileObject::~AProfileObject()
{
  debug_file << "AProfileObject::~AProfileObject() entry" << std::endl;
  // Called in the body of the destructor, while all members still exist.
  endTraceThread();
  debug_file << "AProfileObject::~AProfileObject() exit" << std::endl;
}

IString AProfileObject::profileName() const { return bootDirectory.filePath(applicationName_ + ".INI"); }

// ---------------------------------------------------------------------------
// Defaults and rectangles.

IRectangle AProfileObject::defaultViewRectangle(const ISize &desktop)
{
  // A desktop narrower than 650 gives up 50 pixels of width, a wider one 100; the height is three
  // quarters, and the window is centred across. For 1024 by 768 the size is 924 by 576 at (50,
  // 10); for a width of 640 it is 590, starting at 25.
  const long w = desktop.width() < 650 ? desktop.width() - 50 : desktop.width() - 100;
  const long h = (desktop.height() / 4) * 3;
  return IRectangle(IPoint((desktop.width() - w) / 2, 10), ISize(w, h));
}

IRectangle AProfileObject::defaultTargetRectangle(const ISize &desktop)
{
  const long w = desktop.width() - 100;
  // The quarter is taken first, so the result is a multiple of three. For 1024 by 768 the window
  // is 924 by 576 at (1, 192).
  const long h = (desktop.height() / 4) * 3;
  return IRectangle(IPoint(1, desktop.height() - h), ISize(w, h));
}

std::string AProfileObject::rectangleBytes(const IRectangle &r)
{
  // Sixteen bytes, four for each edge, in the order in which rectangleFromBytes reads them.
  std::string out;
  putLE32(out, r.left());
  putLE32(out, r.top());
  putLE32(out, r.right());
  putLE32(out, r.bottom());
  return out;
}

std::string AProfileObject::rectangleText(const IRectangle &r)
{
  return std::to_string(r.left()) + " " + std::to_string(r.top()) + " " + std::to_string(r.right()) + " " +
         std::to_string(r.bottom());
}

bool AProfileObject::rectangleFromText(const std::string &text, IRectangle &r)
{
  // 1,000,000 pixels: beyond any screen, and far from overflowing a long.
  constexpr long limit = 1000000;
  // Accepts exactly four whole numbers set apart by blanks or tabs, with blanks allowed at both
  // ends: "10 -20 500 400" is read, while "10 20 500" and "10,20,500,400" are refused. The
  // rectangle passed in is assigned only at the end, so a refused text leaves it as it was.
  long values[4];
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  for (long &value : values) {
    skipBlanks();
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    const std::size_t digits = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at++] - '0');
      // Tested after every digit, so a value is at most 1,000,000 before the next multiplication
      // and can reach no more than 10,000,009. A long run of digits is refused instead of
      // overflowing.
      if (value > limit) return false;
    }
    // No digit was consumed: the text ended early, or holds a lone minus sign or some other
    // character.
    if (at == digits) return false;
    if (negative) value = -value;
    // Numbers stand apart.
    if (at < text.size() && text[at] != ' ' && text[at] != '\t') return false;
  }
  skipBlanks();
  // Anything left over, such as a fifth number, makes the whole text invalid.
  if (at != text.size()) return false;
  r = IRectangle(values[0], values[1], values[2], values[3]);
  return true;
}

bool AProfileObject::rectangleFromBytes(const std::string &bytes, IRectangle &r)
{
  // The exact length is the only test possible, since any sixteen bytes form four numbers. Whether
  // the result makes sense on a screen is for the caller to check.
  if (bytes.size() != 16) return false;
  r = IRectangle(getLE32(bytes, 0), getLE32(bytes, 4), getLE32(bytes, 8), getLE32(bytes, 12));
  return true;
}

void AProfileObject::setDefaults()
{
  // Called by readProfile once desktopSize_ is known and before stored values are laid over the
  // result. It leaves the installation, temporary, medium, descriptor and internet settings alone;
  // those keep the value they had when the store lacks them.
  const IString softcopy = AVaskDirectory(bootDirectory.filePath("SOFTCOPY")).text();
  for (auto &aux : auxDirectory) aux = AVaskDirectory(softcopy);
  for (auto &type : auxType) type = "";
  workDirectory = bootDirectory;
  logDirectory = AVaskDirectory();
  saveAsDirectory = AVaskDirectory(homeDirectory());
  viewWinRectangle_ = defaultViewRectangle(desktopSize_);
  targWinRectangle_ = defaultTargetRectangle(desktopSize_);
  activeView_ = 2;
  activeViewSortedBy_ = 0;
  activeRepository_ = 0;
  ftpAccount_ = "";
  ftpCommands_ = "";
  ftpDoUpdateDsns_ = 1;
  ftpDontUpdateDsns_ = 0;
  ftpHost_ = "";
  ftpPort_ = "";
  ftpUserid_ = "";
  selectionType_ = extendedSelection;
  sendToTarn_ = 0;
  sendToDPX_ = 1;
  sendDoUpdateDsns_ = 1;
  sendDontUpdateDsns_ = 0;
  sendSession_ = "";
  sendHlq_ = "";
  sendFm_ = "";
  nfsDoUpdateDsns_ = 1;
  nfsDontUpdateDsns_ = 0;
  nfsMountPt_ = "";
  nfsHlq_ = "";
  copyChanged_ = 1;
  copyAll_ = 0;
  saveAsFileName_ = "VASK.LST";
}

unsigned long AProfileObject::computeInstallPromptDays() const
{
  FILETIME ft;
  getFileDate(installDirectory.filePath(kLibrarianProgram), &ft);
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  const kvt::os::FileTime fileTime = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const kvt::os::SystemTime fileDate = kvt::os::systemTimeFromFileTime(fileTime);
  const kvt::os::SystemTime now = kvt::os::currentSystemTime();
  // Only the calendar day of both times goes into the count; the time of day is left out. A file
  // from 30 January gives 3 on 2 February, even when fewer than 72 hours have passed.
  const IDate fileDay(static_cast<IDate::Month>(fileDate.month), fileDate.day, fileDate.year);
  const IDate systemDay(static_cast<IDate::Month>(now.month), now.day, now.year);
  if (fileDay.julianDate() == 0) {
    twdSetLastError(0);
    debug_file << "Error convert FileTimeToSystemTime() - " << twdGetLastError() << std::endl;
  }
  const unsigned long fileDays = fileDay.julianDate();
  const unsigned long systemDays = systemDay.julianDate();
  debug_file << "fileDays - " << fileDays << std::endl;
  debug_file << "systemDays - " << systemDays << std::endl;
  debug_file << "(systemDays - fileDays) - " << (systemDays - fileDays) << std::endl;
  return systemDays - fileDays;
}

// ---------------------------------------------------------------------------
// Reading and writing the stored settings.

namespace {

// Reads of one key of the default application; absent keys give nothing.
struct Reader {
  // Held by reference, so a Reader must not outlive the profile it reads.
  const IProfile &profile;
  // Values that stand in for the store's.
  const std::map<std::string, std::string> *over = nullptr;

  std::optional<IString> text(const char *key) const
  {
    if (over)
      if (const auto at = over->find(key); at != over->end()) return IString(at->second);
    // Asked first, so that an absent key can be told from one stored with an empty text.
    if (!profile.containsKeyName(key)) return std::nullopt;
    return profile.elementWithKey(key);
  }
  std::optional<long> integer(const char *key) const
  {
    if (over)
      if (const auto at = over->find(key); at != over->end()) return IString(at->second).asInt();
    if (!profile.containsKeyName(key)) return std::nullopt;
    return profile.integerWithKey(key);
  }
  void into(const char *key, AVaskDirectory &d) const
  {
    // An absent key leaves the target untouched. This is what lets readProfile set the defaults
    // first and then read over them.
    if (auto t = text(key)) d = AVaskDirectory(*t);
  }
  void into(const char *key, IString &s) const
  {
    if (auto t = text(key)) s = *t;
  }
  void into(const char *key, int &n) const
  {
    if (auto v = integer(key)) n = static_cast<int>(*v);
  }
};

// Numbers count from 1: auxKey(3, "Type") is "aux3Type".
std::string auxKey(int n, const char *what) { return "aux" + std::to_string(n) + what; }

// Every key that writeProfile may store, besides the aux pairs.
const char *const kStoredKeys[] = {
    "installDirectory", "tempDirectory", "workDirectory", "logDirectory", "cdromDirectory", "descriptorDirectory",
    "InternetFlag", "internetAddrDirectory", "internetSoftcopyDirectory", "installPromptDays",
    "DatabaseBuilderJCLName", "FolvaneCatalogJCLName", "OtherProgramsJCLName", "activeView",
    "activeViewSortedBy", "activeRepository", "ftpAccount", "ftpCommands", "ftpDoUpdateDsns", "ftpDontUpdateDsns",
    "ftpHost",
    "ftpPort", "ftpUserid", "sendToTarn", "sendToDPX", "sendDoUpdateDsns", "sendDontUpdateDsns",
    "nfsDoUpdateDsns", "nfsDontUpdateDsns", "nfsMountPt", "nfsHlq", "sendSession", "sendHlq", "sendFm",
    "selectionType", "copyChanged", "copyAll", "saveAsFileName", "viewWinRect", "targWinRect", "desktopWidth",
    "desktopHeight"};

}  // namespace

bool kvt::foundation::clearStoredSitePasswords()
{
  // Takes passwords out of the stored address list. True means that the stored list holds none or
  // that there is no list; false means that the cleaned list could not be written and the old one
  // is still stored.
  kvt::os::ProfileStore store(kProfileName);
  const auto list = store.text(kApplication, kAddressListKey);
  if (!list) return true;
  const IString cleaned = listWithoutPasswords(IString(*list));
  // Nothing to remove, so the store is not written.
  if (cleaned.str() == *list) return true;
  // Must come before the write: afterwards the store no longer holds the passwords, and they could
  // not be handed on for use in this run.
  for (const IString &entry : addressEntries(IString(*list))) rememberSitePassword(entry);
  if (store.setText(kApplication, kAddressListKey, cleaned.str())) return true;
  debug_file << "clearStoredSitePasswords() the address list cannot be written back: error " << twdGetLastError()
             << std::endl;
  return false;
}

bool kvt::foundation::leaveOutUnusableStartAddress(AProfileObject &profile)
{
  // Removes the current internet address from the list when siteAddressFault finds something wrong
  // with it. It returns true only after such a removal; with the internet off, or an address
  // without fault, nothing changes.
  if (!profile.usingInternet()) return false;
  const IString address = profile.lastInternetAddress.text();
  if (siteAddressFault(address).isEmpty()) return false;
  std::vector<IString> rest = addressEntries(profile.internetAddrDirectory.text());
  // Drops every entry with the same text, duplicates included, so that the faulty address cannot
  // become the first one again.
  std::erase_if(rest, [&address](const IString &entry) { return entry.str() == address.str(); });
  if (rest.empty()) {
    profile.internetAddrDirectory = AVaskDirectory();
    profile.setUsingInternet(0);
    // An empty list is no key of the store.
    kvt::os::ProfileStore(kProfileName).removeKey(kApplication, kAddressListKey);
  } else {
    profile.internetAddrDirectory = AVaskDirectory(addressListText(rest.front(), rest));
  }
  // Derived from the new list in both branches, as readProfile does; for an emptied list it
  // becomes empty too.
  profile.lastInternetAddress = AVaskDirectory(profile.internetAddrDirectory.text().word(1));
  profile.writeProfile();
  debug_file << "leaveOutUnusableStartAddress() left out " << IString(kvt::InternetUrl::stripCredentials(address.str()))
             << std::endl;
  return true;
}

void AProfileObject::readProfile(const std::map<std::string, std::string> &unstored)
{
  debug_file << "AProfileObject::readProfile() - begin" << std::endl;
  // Builds the run's settings in layers: a snapshot of the store, then the defaults, then stored
  // values over them, then whatever this run needs differently. Entries of unstored win over the
  // store, but the snapshot ignores them, so a value that differs from the stored one still counts
  // as a change for the next writeProfile. The desktop size comes first because the default
  // rectangles and the test of the stored ones depend on it.
  desktopSize_ = kvt::foundation::desktopSize();

  stored_.clear();
  bool useRectangles = false;
  if (isValid()) {
    // Comes before the snapshot, because it may rewrite the address list that the snapshot
    // records.
    kvt::foundation::clearStoredSitePasswords();
    const Reader r{*settingsProfile};
    // What the store holds of every key this object may write, as read.
    std::vector<std::string> keys(std::begin(kStoredKeys), std::end(kStoredKeys));
    for (int n = 1; n <= 10; ++n) {
      keys.push_back(auxKey(n, "Type"));
      keys.push_back(auxKey(n, "Directory"));
    }
    for (const auto &key : keys)
      if (auto t = r.text(key.c_str())) stored_[key] = t->str();
    // Unlike the reader above, this one lets unstored take precedence.
    const Reader values{*settingsProfile, &unstored};
    const auto w = values.integer("desktopWidth");
    const auto h = values.integer("desktopHeight");
    // Saved window rectangles count only on a desktop of the size they were saved for. Saved at
    // 1920 by 1080 and started at 1280 by 1024, the program uses the default placement. A missing
    // width or height has the same effect.
    useRectangles = w && h && *w == desktopSize_.width() && *h == desktopSize_.height();
  }

  // Everything read below overwrites these values, so this call cannot move further down.
  setDefaults();
  if (!isValid()) {
    if (tempDirectory.text().isEmpty()) tempDirectory = processTemp_ = AVaskDirectory::processTemporaryDirectory();
    debug_file << "AProfileObject::readProfile() - exit." << std::endl;
    return;
  }
  const Reader r{*settingsProfile, &unstored};

  r.into("workDirectory", workDirectory);
  r.into("tempDirectory", tempDirectory);
  r.into("logDirectory", logDirectory);
  r.into("descriptorDirectory", descriptorDirectory);
  r.into("installDirectory", installDirectory);
  r.into("cdromDirectory", cdromDirectory);
  r.into("InternetFlag", usingInternet_);
  if (auto list = r.text(kAddressListKey)) {
    // Passwords that could not be cleared from the store (see above) are
    // not kept here either: the next write stores the list without them.
    const IString cleaned = kvt::foundation::listWithoutPasswords(*list);
    // A list that is present but empty gives the default address. When the key is absent
    // altogether, the address members are not touched.
    internetAddrDirectory = AVaskDirectory(cleaned.isEmpty() ? IString(defaultInternetAddress) : cleaned);
    lastInternetAddress = AVaskDirectory(internetAddrDirectory.text().word(1));
  }
  r.into("internetSoftcopyDirectory", internetSoftcopyDirectory);
  // The age of the program file is worked out only when the store has no count. That calculation
  // uses installDirectory, which therefore has to be read before this line.
  if (auto days = r.integer("installPromptDays")) installPromptDays_ = static_cast<unsigned long>(*days);
  else installPromptDays_ = computeInstallPromptDays();
  const struct {
    const char *key;
    AVaskDirectory *member;
  } jclNames[] = {{"DatabaseBuilderJCLName", &databaseBuilderJCLName},
                  {"FolvaneCatalogJCLName", &folvaneCatalogJCLName},
                  {"OtherProgramsJCLName", &otherProgramsJCLName}};
  for (const auto &j : jclNames)
    if (auto t = r.text(j.key)) *j.member = AVaskDirectory(IString::upperCase(*t));

  debug_file << "AProfileObject::readProfile() temp directory = " << tempDirectory.text() << std::endl;
  debug_file << "AProfileObject::readProfile() work directory = " << workDirectory.text() << std::endl;
  debug_file << "AProfileObject::readProfile() descriptor directory = " << descriptorDirectory.text() << std::endl;
  debug_file << "AProfileObject::readProfile() install directory = " << installDirectory.textWithSlash()
             << std::endl;
  debug_file << "AProfileObject::readProfile() cdrom directory = " << cdromDirectory.text() << std::endl;
  debug_file << "AProfileObject::readProfile() Internet Flag = " << usingInternet_ << std::endl;
  debug_file << "AProfileObject::readProfile() List Internet Addresses = "
             << kvt::foundation::shownAddressList(internetAddrDirectory.text()) << std::endl;
  debug_file << "AProfileObject::readProfile() Last Internet Address selected = "
             << kvt::foundation::shownAddressList(lastInternetAddress.text()) << std::endl;
  debug_file << "AProfileObject::readProfile() Internet Softcopy directory = " << internetSoftcopyDirectory.text()
             << std::endl;

  // A program started from its installation directory keeps its temporary files in TEMP below the
  // work directory, in place of the stored temporary directory, provided that directory is
  // available.
  if (runningDirectory == installDirectory) {
    runningInstalled_ = 1;
    doesDirectoryExist(workDirectory.text(), 1);
    const IString temp = workDirectory.filePath("TEMP");
    if (doesDirectoryExist(temp, 1)) tempDirectory = AVaskDirectory(temp);
  } else {
    runningInstalled_ = 0;
  }
  // No temporary directory given: the process's own, which is not stored.
  if (tempDirectory.text().isEmpty()) tempDirectory = processTemp_ = AVaskDirectory::processTemporaryDirectory();
  else setTemporaryPlace(tempDirectory);

  // The medium: the one named on the command line, else the stored source,
  // else the program's own directory when it is a medium. With none of them
  // nothing is searched.
  storedMedium_ = cdromDirectory.text();
  runMedium_ = "";
  if (!mediumArgument.isEmpty()) runMedium_ = mediumArgument;
  else if (cdromDirectory.text().isEmpty() && holdsMedium(runningDirectory.text().str()))
    runMedium_ = runningDirectory.text();
  if (!runMedium_.isEmpty()) cdromDirectory = AVaskDirectory(runMedium_);
  // A directory named on the command line is the medium of this run also
  // when the stored source is an internet site.
  storedUsingInternet_ = usingInternet_;
  internetOffForRun_ = !mediumArgument.isEmpty() && usingInternet_ != 0;
  if (internetOffForRun_) usingInternet_ = 0;

  if (!cdromDirectory.text().isEmpty()) {
    // A medium found for this run has BOOKS and SHELVES at its own root; a
    // stored source at the root of its drive.
    const IString root = runMedium_.isEmpty() ? cdromDirectory.driveWithSlash() : cdromDirectory.textWithSlash();
    booksDirectory = mediumDirectory(root, "BOOKS");
    shelvesDirectory = mediumDirectory(root, "SHELVES");
    // A medium has been found, so the descriptor directory read above no longer applies.
    // settingsToStore writes this key even when it is empty, so the clearing reaches the store as
    // well.
    descriptorDirectory = AVaskDirectory();
  }

  // Keys count from 1 and the arrays from 0. Entries the store lacks keep the SOFTCOPY directory
  // and the empty type from setDefaults.
  for (int i = 0; i < 10; ++i) r.into(auxKey(i + 1, "Directory").c_str(), auxDirectory[i]);
  for (int i = 0; i < 10; ++i) r.into(auxKey(i + 1, "Type").c_str(), auxType[i]);
  for (int i = 0; i < 10; ++i) {
    // One flat table with type and directory in turn: the third pair, i = 2, occupies places 4 and
    // 5.
    auxTable[2 * i] = auxType[i];
    auxTable[2 * i + 1] = auxDirectory[i].text();
  }

  r.into("activeView", activeView_);
  r.into("activeViewSortedBy", activeViewSortedBy_);
  r.into("activeRepository", activeRepository_);
  r.into("ftpAccount", ftpAccount_);
  r.into("ftpCommands", ftpCommands_);
  r.into("ftpDoUpdateDsns", ftpDoUpdateDsns_);
  r.into("ftpDontUpdateDsns", ftpDontUpdateDsns_);
  r.into("ftpHost", ftpHost_);
  r.into("ftpPort", ftpPort_);
  r.into("ftpUserid", ftpUserid_);
  // One byte is kept, matching the unsigned char that settingsToStore writes.
  if (auto t = r.integer("selectionType")) selectionType_ = static_cast<SelectionType>(*t & 0xFF);
  r.into("sendToTarn", sendToTarn_);
  r.into("sendToDPX", sendToDPX_);
  r.into("sendDoUpdateDsns", sendDoUpdateDsns_);
  r.into("sendDontUpdateDsns", sendDontUpdateDsns_);
  r.into("sendSession", sendSession_);
  r.into("sendHlq", sendHlq_);
  r.into("sendFm", sendFm_);
  r.into("nfsDoUpdateDsns", nfsDoUpdateDsns_);
  r.into("nfsDontUpdateDsns", nfsDontUpdateDsns_);
  r.into("nfsMountPt", nfsMountPt_);
  r.into("nfsHlq", nfsHlq_);
  r.into("copyChanged", copyChanged_);
  r.into("copyAll", copyAll_);
  r.into("saveAsFileName", saveAsFileName_);
  r.into("saveAsDirectory", saveAsDirectory);

  if (useRectangles) {
    // Text, or the binary form of earlier stores (written as text from now
    // on). A rectangle that does not lie whole on a screen attached now
    // keeps the default placement.
    const auto stored = [&r](const char *key, IRectangle &rect) {
      // Text is tried first because its length can also be 16, as in "10 20 1000 20000"; tried the
      // other way round, such a text would be taken for the binary form.
      const auto value = r.text(key);
      return value && (rectangleFromText(value->str(), rect) || rectangleFromBytes(value->str(), rect));
    };
    IRectangle rect;
    if (stored("viewWinRect", rect)) {
      // A view window narrower than 200 is widened from its left edge.
      if (rect.width() < 200) rect = IRectangle(rect.bottomLeft(), ISize(200, rect.height()));
      // Tested after the widening, since a window that fitted at its stored width may reach past
      // the screen at 200.
      if (kvt::ui::liesOnAScreen(rect)) viewWinRectangle_ = rect;
      else debug_file << "AProfileObject::readProfile() view window off the screens: default placement" << std::endl;
    }
    if (stored("targWinRect", rect)) {
      if (kvt::ui::liesOnAScreen(rect)) targWinRectangle_ = rect;
      else debug_file << "AProfileObject::readProfile() target window off the screens: default placement" << std::endl;
    }
  }

  // What this run starts from for the keys the store lacked.
  unstoredBase_.clear();
  // Has to come last, when every member has its starting value. If ftpHost is absent from the
  // store, its starting text "" is noted here, and writeProfile can later tell whether this run
  // changed it.
  for (auto &s : settingsToStore())
    if (!stored_.count(s.key)) unstoredBase_[s.key] = std::move(s.text);
  debug_file << "AProfileObject::readProfile() - exit." << std::endl;
}

std::vector<AProfileObject::Setting> AProfileObject::settingsToStore() const
{
  // Turns the members into key and text pairs without touching the store. readProfile uses the
  // result as its starting point and writeProfile as the state to compare, so both must see a
  // setting in the same form.
  std::vector<Setting> out;
  const auto putText = [&](const std::string &key, const IString &value) { out.push_back({key, false, value.str()}); };
  const auto putInt = [&](const char *key, long value) { out.push_back({key, true, std::to_string(value)}); };
  // An empty directory is normally left out. Emptying a member therefore leaves an old stored
  // value in place; removing it takes a separate removal of the key, as in
  // leaveOutUnusableStartAddress.
  const auto putDir = [&](const char *key, const AVaskDirectory &d, bool always) {
    if (always || !d.text().isEmpty()) putText(key, d.text());
  };

  putDir("installDirectory", installDirectory, false);
  // The process's own temporary directory lives as long as the process: the
  // store keeps what the user set.
  putDir("tempDirectory", temporaryIsProcesssOwn() ? sharedTemp_ : tempDirectory, false);
  putDir("workDirectory", workDirectory, false);
  putDir("logDirectory", logDirectory, false);
  // While the medium is still the one chosen for this run, the stored source is handed back. Once
  // the user has picked another source the texts differ and the new one is stored. The run's
  // medium goes through AVaskDirectory again so that both sides are compared in the same form.
  if (!runMedium_.isEmpty() && cdromDirectory.text() == AVaskDirectory(runMedium_).text())
    putDir("cdromDirectory", AVaskDirectory(storedMedium_), false);
  else
    putDir("cdromDirectory", cdromDirectory, false);
  // Given out even when empty, so that a path stored earlier is replaced once readProfile has
  // cleared it.
  putDir("descriptorDirectory", descriptorDirectory, true);
  // While the internet is off only for this run, the flag as read is given out, not the 0 in
  // force.
  putInt("InternetFlag", internetOffForRun_ ? storedUsingInternet_ : usingInternet_);
  putDir("internetAddrDirectory", internetAddrDirectory, false);
  putDir("internetSoftcopyDirectory", internetSoftcopyDirectory, false);
  putInt("installPromptDays", static_cast<long>(installPromptDays_));
  putDir("DatabaseBuilderJCLName", databaseBuilderJCLName, false);
  putDir("FolvaneCatalogJCLName", folvaneCatalogJCLName, false);
  putDir("OtherProgramsJCLName", otherProgramsJCLName, false);

  // The destinations of the package's first ten file types.
  if (const AuxPairs pairs = auxPairsFn.load()) {
    int n = 0;
    for (const auto &[type, directory] : pairs()) {
      // Stops at the eleventh pair; readProfile reads ten and its arrays have room for no more.
      if (++n > 10) break;
      putText(auxKey(n, "Type"), type);
      putText(auxKey(n, "Directory"), directory);
    }
  }

  putInt("activeView", activeView_);
  putInt("activeViewSortedBy", activeViewSortedBy_);
  if (activeRepository_ != 0) putInt("activeRepository", activeRepository_);
  putText("ftpAccount", ftpAccount_);
  putText("ftpCommands", ftpCommands_);
  putInt("ftpDoUpdateDsns", ftpDoUpdateDsns_);
  putInt("ftpDontUpdateDsns", ftpDontUpdateDsns_);
  putText("ftpHost", ftpHost_);
  putText("ftpPort", ftpPort_);
  putText("ftpUserid", ftpUserid_);
  putInt("sendToTarn", sendToTarn_);
  putInt("sendToDPX", sendToDPX_);
  putInt("sendDoUpdateDsns", sendDoUpdateDsns_);
  putInt("sendDontUpdateDsns", sendDontUpdateDsns_);
  putInt("nfsDoUpdateDsns", nfsDoUpdateDsns_);
  putInt("nfsDontUpdateDsns", nfsDontUpdateDsns_);
  putText("nfsMountPt", nfsMountPt_);
  putText("nfsHlq", nfsHlq_);
  putText("sendSession", sendSession_);
  putText("sendHlq", sendHlq_);
  putText("sendFm", sendFm_);
  // Through unsigned char the number lies between 0 and 255, as the mask in readProfile expects.
  putInt("selectionType", static_cast<unsigned char>(selectionType_));
  putInt("copyChanged", copyChanged_);
  putInt("copyAll", copyAll_);
  putText("saveAsFileName", saveAsFileName_);
  putText("viewWinRect", rectangleText(viewWinRectangle_));
  putText("targWinRect", rectangleText(targWinRectangle_));
  // Stored along with the rectangles, which readProfile accepts only when this size matches the
  // desktop again.
  putInt("desktopWidth", desktopSize_.width());
  putInt("desktopHeight", desktopSize_.height());
  return out;
}

std::map<std::string, std::string> AProfileObject::settingTexts() const
{
  // The map has the form that readProfile takes as unstored, so another profile object can start
  // from the settings of this one, including those that were never stored.
  std::map<std::string, std::string> settings;
  for (Setting &s : settingsToStore()) settings[s.key] = std::move(s.text);
  return settings;
}

bool AProfileObject::writeProfile()
{
  debug_file << "AProfileObject::writeProfile() - begin." << std::endl;
  debug_file << "AProfileObject::writeProfile() - Boolean valid is " << isValid() << std::endl;
  // With no store there is nothing to write, and this does not count as a failure. False is
  // returned only when a write was tried and refused.
  if (!isValid()) return true;

  debug_file << "installDirectory = " << installDirectory.text() << std::endl;
  debug_file << "tempDirectory = " << tempDirectory.text() << std::endl;
  debug_file << "workDirectory = " << workDirectory.text() << std::endl;
  debug_file << "cdromDirectory = " << cdromDirectory.text() << std::endl;
  debug_file << "descriptorDirectory = " << descriptorDirectory.text() << std::endl;
  debug_file << "internetFlag = " << usingInternet_ << std::endl;
  debug_file << "internetAddrDirectoryList = " << kvt::foundation::shownAddressList(internetAddrDirectory.text())
             << std::endl;
  debug_file << "internetSoftcopyDirectory = " << internetSoftcopyDirectory.text() << std::endl;
  debug_file << "installPromptDays = " << installPromptDays_ << std::endl;
  debug_file << "DatabaseBuilderJCLName = " << databaseBuilderJCLName.text() << std::endl;
  debug_file << "FolvaneCatalogJCLName = " << folvaneCatalogJCLName.text() << std::endl;
  debug_file << "OtherProgramsJCLName = " << otherProgramsJCLName.text() << std::endl;

  // A key is written when this object changed it, or when the store lacks
  // it. A value this object left as it found it is not written again, so a
  // change that another program stored meanwhile stays.
  // A store that cannot be written (its file is a directory, its disk is
  // full) is said once in a window, with the file and the reason; the
  // program goes on with the settings it has, which are then not kept.
  static std::atomic<bool> unwritableTold{false};
  // The changed keys go to the store in one write: a store that refuses
  // it keeps none of them, and the next write compares with what it holds.
  try {
    std::vector<IProfile::Element> changed;
    // Three cases: a key that was read is written only if its text differs now; a key that was
    // absent and is still absent is written; a key that was absent but has since been stored by
    // another program is written only if this run changed the value. With activeView read as "2"
    // and still 2, nothing is written for it.
    for (const Setting &s : settingsToStore()) {
      if (const auto read = stored_.find(s.key); read != stored_.end()) {
        if (read->second == s.text) continue;
      } else if (const auto base = unstoredBase_.find(s.key);
                 base != unstoredBase_.end() && base->second == s.text &&
                 settingsProfile->containsKeyName(s.key.c_str())) {
        continue;
      }
      // Integer texts were made by std::to_string from a long in settingsToStore, so std::stol
      // reads them back without failing.
      changed.push_back({s.key, IString(s.text), s.isInteger, s.isInteger ? std::stol(s.text) : 0L});
    }
    settingsProfile->addOrReplaceElements(changed);
    // Reached only when the write succeeded. After an exception the snapshot stays as it was, so
    // the next call finds the same differences and tries them again.
    for (const IProfile::Element &e : changed) stored_[e.key] = e.text.str();
  } catch (const IException &e) {
    debug_file << "AProfileObject::writeProfile() - not stored: " << e.text() << std::endl;
    // The exchange lets only the first failure in the process open the window; later ones are
    // still traced and still return false.
    if (!unwritableTold.exchange(true))
      showErrorMessage("The settings cannot be stored.\n\n%s\n\nThe program goes on with the settings it has; "
                       "changes of them are not kept.",
                       IString(e.text()).str().c_str());
    return false;
  }
  debug_file << "AProfileObject::writeProfile() - exit." << std::endl;
  return true;
}
