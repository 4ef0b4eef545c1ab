#pragma once

// AProfileObject: the suite's settings object. One per program holds every
// directory, transfer option, view and window setting of the run and the
// command-line switches that concern the stored settings. The program
// entries create it, set vaskProfile and call readProfile at once, and call
// writeProfile when the run ends.
//
// The settings are stored in the profile "QVX", application "Vaskline"
// (IProfile: one owner-only file per profile name).

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/avaskdirectory.h"
#include "platform/base/irectangle.h"
#include "platform/base/isize.h"
#include "platform/base/istring.h"
#include "platform/ui/ifont.h"

class ARepository;
class ATraceQueue;
class IProfile;
class IThread;

class AProfileObject {
public:
  enum SelectionType : unsigned char { extendedSelection = 1, multipleSelection = 2 };

  // The switches of a command line: each argument after the first that
  // begins with "/" or "-" and abbreviates LOCATIONS (1 letter at least),
  // PIGNORE (2) or PDELETE (3), case ignored; "?" asks for the help text and
  // ends the parsing.
  // Any other argument that does not begin with "-" names the medium of
  // this run (the first such).
  struct Switches {
    int locations = 0;
    int profileIgnore = 0;
    int profileDelete = 0;
    bool help = false;
    IString medium;
  };
  static Switches parseSwitches(const std::vector<IString> &arguments);

  // With the application's command line.
  AProfileObject();
  // With the given command line (arguments[0] is the program, as argv[0]).
  // /?, /PDElete, and a cancelled /Locations end the application from here.
  explicit AProfileObject(const std::vector<IString> &arguments);
  virtual ~AProfileObject();
  AProfileObject(const AProfileObject &) = delete;
  AProfileObject &operator=(const AProfileObject &) = delete;

  // Directories, read and assigned directly by their users.
  AVaskDirectory auxDirectory[10];  // destination of the file type auxType[i]
  AVaskDirectory booksDirectory;
  AVaskDirectory bootDirectory;  // the suite's per-user data directory
  AVaskDirectory cdromDirectory;
  AVaskDirectory lastInternetAddress;
  AVaskDirectory internetAddrDirectory;  // blank-separated, most recent first
  AVaskDirectory internetSoftcopyDirectory;
  AVaskDirectory descriptorDirectory;
  AVaskDirectory installDirectory;
  AVaskDirectory runningDirectory;  // of the running program file
  AVaskDirectory saveAsDirectory;
  AVaskDirectory shelvesDirectory;
  AVaskDirectory tempDirectory;
  AVaskDirectory databaseBuilderJCLName;
  AVaskDirectory folvaneCatalogJCLName;
  AVaskDirectory otherProgramsJCLName;
  AVaskDirectory workDirectory;
  // The directory of the last transfer's log (key "logDirectory"); empty
  // until a transfer outside library management remembers one.
  AVaskDirectory logDirectory;
  IString auxType[10];
  // Rebuilt by readProfile: entry 2i is auxType[i], entry 2i+1 the text of
  // auxDirectory[i].
  IString auxTable[20];

  // The switches of this run; they never change after construction.
  int locationsSwitch = 0;
  IString mediumArgument;  // the medium named on the command line, as given
  int profileDeleteSwitch = 0;
  int profileIgnoreSwitch = 0;

  // The stored settings may be used: valid and no /PIgnore.
  int isValid() const { return valid_ && !profileIgnoreSwitch; }
  void setValid(int valid) { valid_ = valid; }

  IString applicationName() const { return applicationName_; }
  void setApplicationName(const IString &name) { applicationName_ = name; }
  // Data directory, "/", application name, ".INI"; for the trace only.
  IString profileName() const;

  // Settings from the store over their defaults; nothing stored is read
  // when the object is not valid. unstored (key to text, as settingTexts
  // gives them) stand in for the store's values: the settings of a pass
  // whose writeProfile the store refused.
  void readProfile(const std::map<std::string, std::string> &unstored = {});
  // Makes place the temporary directory where it is the user's own and no
  // one else may write it; else (a team's work directory's TEMP, /tmp
  // itself) the process's own directory stands in for it, so that no
  // temporary meets another user's, and the store keeps place.
  void setTemporaryPlace(const AVaskDirectory &place);
  // The temporary directory is the process's own, which goes at its exit.
  bool temporaryIsProcesssOwn() const
  {
    return !processTemp_.text().isEmpty() && tempDirectory == processTemp_;
  }
  // Stores the settings unless the object is not valid. A key is written
  // when this object changed it or the store lacks it; so two objects that
  // change different keys never undo each other's change. False when the
  // store refused them (said once in a window).
  bool writeProfile();
  // Every setting writeProfile stores, key to text.
  std::map<std::string, std::string> settingTexts() const;

  // The (file type, destination) pairs that writeProfile stores as the aux
  // table, at most ten: the package's, which registers them, so that the
  // profile needs nothing of the package.
  using AuxPairs = std::vector<std::pair<IString, IString>> (*)();
  static void setAuxPairs(AuxPairs pairs);
  // The source location window, which the /Locations switch opens while
  // the profile is constructed: setupSourceFiles (profilesetup.h), which
  // registers it.
  using SourceSetup = int (*)(AProfileObject &profile, const IString &title);
  static void setSourceSetup(SourceSetup setup);

  // The trace window (the librarian's run only). createTraceWindow starts
  // the trace thread, which shows the window and copies every text to
  // kvttrace.txt in the data directory (bootDirectory) as it takes it (the
  // previous run's trace kept as kvttrace.old.txt). Until then
  // putTraceLine and showTraceWindow do nothing and traceQueue() is null.
  // Any thread may call putTraceLine and showTraceWindow; texts arrive in
  // the order they were queued, with PASS and ACCT arguments masked.
  void createTraceWindow();
  void putTraceLine(const IString &text);
  // The same, the text moved where it is held (TraceHold).
  void putTraceLine(IString &&text);
  // The texts as putTraceLine puts them one after another, the trace
  // thread told once: a job's lines put a batch at a time wake it once a
  // batch instead of once a line.
  void putTraceLines(const std::vector<IString> &texts);
  void showTraceWindow();
  ATraceQueue *traceQueue() const { return traceQueue_.get(); }

  int activeView() const { return activeView_; }
  void setActiveView(int v) { activeView_ = v; }
  int activeViewSortedBy() const { return activeViewSortedBy_; }
  void setActiveViewSortedBy(int v) { activeViewSortedBy_ = v; }
  // The index of the repository the librarian had chosen (key
  // "activeRepository"); 0 when none was.
  int activeRepository() const { return activeRepository_; }
  void setActiveRepository(int index) { activeRepository_ = index; }
  int copyChanged() const { return copyChanged_; }
  void setCopyChanged(int v) { copyChanged_ = v; }
  int copyAll() const { return copyAll_; }
  void setCopyAll(int v) { copyAll_ = v; }
  ISize desktopSize() const { return desktopSize_; }
  void setDesktopSize(const ISize &v) { desktopSize_ = v; }
  // The font of the suite's entry fields: the desktop's font; never stored.
  IFont entryFieldFont() const { return entryFieldFont_; }
  void setEntryFieldFont(const IFont &v) { entryFieldFont_ = v; }
  IString ftpAccount() const { return ftpAccount_; }
  void setFtpAccount(const IString &v) { ftpAccount_ = v; }
  IString ftpCommands() const { return ftpCommands_; }
  void setFtpCommands(const IString &v) { ftpCommands_ = v; }
  int ftpDoUpdateDsns() const { return ftpDoUpdateDsns_; }
  void setFtpDoUpdateDsns(int v) { ftpDoUpdateDsns_ = v; }
  int ftpDontUpdateDsns() const { return ftpDontUpdateDsns_; }
  void setFtpDontUpdateDsns(int v) { ftpDontUpdateDsns_ = v; }
  IString ftpHost() const { return ftpHost_; }
  void setFtpHost(const IString &v) { ftpHost_ = v; }
  // Held for the run only: never stored, never read from the store.
  IString ftpPassword() const { return ftpPassword_; }
  void setFtpPassword(const IString &v) { ftpPassword_ = v; }
  IString ftpPort() const { return ftpPort_; }
  void setFtpPort(const IString &v) { ftpPort_ = v; }
  IString ftpUserid() const { return ftpUserid_; }
  void setFtpUserid(const IString &v) { ftpUserid_ = v; }
  int nfsDoUpdateDsns() const { return nfsDoUpdateDsns_; }
  void setNFSDoUpdateDsns(int v) { nfsDoUpdateDsns_ = v; }
  int nfsDontUpdateDsns() const { return nfsDontUpdateDsns_; }
  void setNFSDontUpdateDsns(int v) { nfsDontUpdateDsns_ = v; }
  IString nfsMountPt() const { return nfsMountPt_; }
  void setNFSMountPt(const IString &v) { nfsMountPt_ = v; }
  IString nfsHlq() const { return nfsHlq_; }
  void setNFSHlq(const IString &v) { nfsHlq_ = v; }
  ARepository *repository() const { return repository_; }
  void setRepository(ARepository *v) { repository_ = v; }
  int runningInstalled() const { return runningInstalled_; }
  void setRunningInstalled(int v) { runningInstalled_ = v; }
  SelectionType selectionType() const { return selectionType_; }
  void setSelectionType(SelectionType v) { selectionType_ = v; }
  int sendToTarn() const { return sendToTarn_; }
  void setSendToTarn(int v) { sendToTarn_ = v; }
  int sendToDPX() const { return sendToDPX_; }
  void setSendToDPX(int v) { sendToDPX_ = v; }
  int sendDoUpdateDsns() const { return sendDoUpdateDsns_; }
  void setSendDoUpdateDsns(int v) { sendDoUpdateDsns_ = v; }
  int sendDontUpdateDsns() const { return sendDontUpdateDsns_; }
  void setSendDontUpdateDsns(int v) { sendDontUpdateDsns_ = v; }
  IString sendSession() const { return sendSession_; }
  void setSendSession(const IString &v) { sendSession_ = v; }
  IString sendFm() const { return sendFm_; }
  void setSendFm(const IString &v) { sendFm_ = v; }
  IString sendHlq() const { return sendHlq_; }
  void setSendHlq(const IString &v) { sendHlq_ = v; }
  IString saveAsFileName() const { return saveAsFileName_; }
  void setSaveAsFileName(const IString &v) { saveAsFileName_ = v; }
  IRectangle targWinRectangle() const { return targWinRectangle_; }
  void setTargWinRectangle(const IRectangle &v) { targWinRectangle_ = v; }
  IRectangle viewWinRectangle() const { return viewWinRectangle_; }
  void setViewWinRectangle(const IRectangle &v) { viewWinRectangle_ = v; }
  int usingLibraryManagement() const { return usingLibraryManagement_; }
  void setUsingLibraryManagement(int v) { usingLibraryManagement_ = v; }
  int desFileCreate() const { return desFileCreate_; }
  void setDesFileCreate(int v) { desFileCreate_ = v; }
  int usingInternet() const { return usingInternet_; }
  void setUsingInternet(int v)
  {
    usingInternet_ = v;
    internetOffForRun_ = false;
  }
  unsigned long installPromptDays() const { return installPromptDays_; }
  void setInstallPromptDays(unsigned long v) { installPromptDays_ = v; }

  // The default window rectangles for a desktop of that size.
  static IRectangle defaultViewRectangle(const ISize &desktop);
  static IRectangle defaultTargetRectangle(const ISize &desktop);
  // A rectangle as the store holds it: text, four decimal integers apart
  // (left, top, right, bottom), so that a user may edit the file; any
  // order of each pair is read. False for anything else.
  static std::string rectangleText(const IRectangle &r);
  static bool rectangleFromText(const std::string &text, IRectangle &r);
  // The form of earlier stores, still read: exactly 16 bytes, the four
  // integers 32-bit little-endian.
  static std::string rectangleBytes(const IRectangle &r);
  static bool rectangleFromBytes(const std::string &bytes, IRectangle &r);

  // The address used when the stored list of internet addresses is empty.
  static constexpr const char *defaultInternetAddress = "http://localhost/softcopy";

private:
  void construct(const std::vector<IString> &arguments);
  void setDefaults();
  unsigned long computeInstallPromptDays() const;

  int activeView_ = 0;
  int activeViewSortedBy_ = 0;
  int activeRepository_ = 0;
  IString applicationName_;
  int copyChanged_ = 0;
  int copyAll_ = 0;
  ISize desktopSize_;
  IFont entryFieldFont_;
  IString ftpAccount_;
  IString ftpCommands_;
  int ftpDoUpdateDsns_ = 0;
  int ftpDontUpdateDsns_ = 0;
  IString ftpHost_;
  IString ftpPassword_;
  IString ftpPort_;
  IString ftpUserid_;
  int nfsDoUpdateDsns_ = 0;
  int nfsDontUpdateDsns_ = 0;
  IString nfsMountPt_;
  IString nfsHlq_;
  // The store of the settings; none when it could not be opened.
  std::unique_ptr<IProfile> settingsProfile;
  ARepository *repository_ = nullptr;
  int runningInstalled_ = 0;
  SelectionType selectionType_ = extendedSelection;
  int sendToTarn_ = 0;
  int sendToDPX_ = 0;
  int sendDoUpdateDsns_ = 0;
  int sendDontUpdateDsns_ = 0;
  IString sendSession_;
  IString sendFm_;
  IString sendHlq_;
  IString saveAsFileName_;
  IRectangle targWinRectangle_;
  int usingLibraryManagement_ = 0;
  int valid_ = 0;
  IRectangle viewWinRectangle_;
  int desFileCreate_ = 0;
  int usingInternet_ = 0;
  unsigned long installPromptDays_ = 0;

  // A value to store: a text, or an integer (held as its decimal text,
  // which is how the store reads it back as text).
  struct Setting {
    std::string key;
    bool isInteger;
    std::string text;
  };
  // Every key with its value as the rules of writeProfile give it.
  std::vector<Setting> settingsToStore() const;

  // The stored texts as this object last read or wrote them, and for the
  // keys the store lacked when read, the texts the run started from.
  std::map<std::string, std::string> stored_;
  std::map<std::string, std::string> unstoredBase_;
  // The process's own temporary directory when readProfile took it for a
  // profile without one; never stored.
  AVaskDirectory processTemp_;
  // The temporary place the user set that the process's own stands in for
  // (setTemporaryPlace); what the store keeps.
  AVaskDirectory sharedTemp_;
  // The medium this run found for itself (command line or beside the
  // program) and the stored source it stands in for: while it is in use the
  // stored source is what gets written.
  IString runMedium_;
  IString storedMedium_;
  // A medium named on the command line turns the stored internet source off
  // for the run; the stored flag is what gets written unless the run sets
  // the source itself.
  bool internetOffForRun_ = false;
  int storedUsingInternet_ = 0;

  // Posts the quit message to the trace thread and waits for its end.
  void endTraceThread();
  std::unique_ptr<IThread> traceThread_;
  unsigned long traceThreadId_ = 0;
  std::unique_ptr<ATraceQueue> traceQueue_;
};

extern AProfileObject *vaskProfile;

// The text as a line of the profile's trace; nothing without a profile.
void traceToProfile(const IString &text);
void traceToProfile(IString &&text);
// The texts as lines of the profile's trace, in order (putTraceLines).
void traceToProfile(const std::vector<IString> &texts);

// Holds back the trace lines that the calling thread puts while it lives,
// so that another thread's lines come first; lines of other threads pass.
// release() ends the hold and hands the held lines back in order, for the
// caller to put; a hold destroyed before puts them itself.
class TraceHold {
public:
  TraceHold();
  ~TraceHold();
  TraceHold(const TraceHold &) = delete;
  TraceHold &operator=(const TraceHold &) = delete;
  std::vector<IString> release();

private:
  std::vector<IString> lines_;
  std::vector<IString> *outer_;
  bool holding_ = true;
};

// The profile's temporary directory; the process's own without a profile
// or when the profile's is empty (empty only when that cannot be made).
AVaskDirectory temporaryDirectory();
