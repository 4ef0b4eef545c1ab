/*
 * Sends the listed files to an FTP host, either with STOR from a local copy or through the
 * internet fetcher. start opens the session and walks the connect, prepare and destination
 * windows, or logs on straight from the repository under library management. After that openLog
 * prepares the host, transferObject handles one file at a time and closeLog ends the session. Most
 * steps go through issueCommand, which leaves the host's reply in message_ and returns a digit the
 * callers branch on. The session must exist from start to closeLog, and what it left on the host
 * is gathered before it is deleted, for completionNote.
 */
#include "transfer/ftpobject.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <ostream>
#include <vector>

#include "descriptor/adescriptor.h"
#include "foundation/aprofileobject.h"
#include "foundation/atracestream.h"
#include "foundation/fileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/groupobject.h"
#include "foundation/pkgobject.h"
#include "foundation/prodobject.h"
#include "foundation/texts.h"
#include "ftp/aftplogonparameters.h"
#include "ftp/ainetftpobject.h"
#include "ftp/aftpsession.h"
#include "platform/base/idate.h"
#include "platform/base/itime.h"
#include "platform/os/ithread.h"
#include "platform/os/paths.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/iwindow.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "transfer/adescriptorpointer.h"
#include "transfer/aftpcommandlist.h"
#include "transfer/aprogresswindow.h"
#include "transfer/mediumfiles.h"
#include "transfer/progressscale.h"

namespace fs = std::filesystem;
using kvt::transfer::fillText;

namespace {

// Numbers of message texts looked up with getResourceString. The two site reasons are returned by
// probeSiteSyntax and shown under siteFormatText.
constexpr unsigned long messageTitleText = 12210;   // "VASK Message"
constexpr unsigned long siteReasonSyntax = 12401;
constexpr unsigned long siteReasonSpace = 12402;
constexpr unsigned long siteFormatText = 12404;
constexpr unsigned long socketErrorText = 12405;
constexpr unsigned long errorText = 12419;          // "VASK error %d."
constexpr unsigned long cannotContinueText = 12420;
constexpr const char *traceName = "KVTVASKW.FTP";
// Returned by openLog or transferObject to end the whole transfer. A return of 0 from
// transferObject goes on with the next file, even when this one was skipped.
constexpr int stopTransfer = 3;

bool libraryManagement() { return vaskProfile && vaskProfile->usingLibraryManagement(); }
bool internetMode() { return vaskProfile && vaskProfile->usingInternet(); }
ARepository *currentRepository() { return vaskProfile ? vaskProfile->repository() : nullptr; }

void showText(const IString &text) { showErrorMessage("%s", text.str().c_str()); }

// Compares without regard to case, so a type of bkshelf counts as a shelf too.
bool isShelf(const IString &fileType) { return IString::upperCase(fileType) == "BKSHELF"; }

// A UNIX repository is reached as a hierarchical file system.
unsigned char sessionTypeOf(ARepository::hostTypeEnum type)
{
  // The repository's type decides which command syntax and name form the session uses. A type
  // without a case here, such as PC, falls to otherHost, which gets neither an allocation command
  // nor a SITE CHMOD.
  switch (type) {
  case ARepository::DPX: return kvt::transfer::dataSetHost;
  case ARepository::HaldenQuellix:
  case ARepository::UNIX: return kvt::transfer::fileSystemHost;
  case ARepository::Tarn: return kvt::transfer::tarnHost;
  default: return kvt::transfer::otherHost;
  }
}

// On a data set host a name in apostrophes is absolute. They are taken off before a name is joined
// to a directory and put back around the whole, since quotes left in the middle would make it
// invalid.
IString stripQuotes(IString text)
{
  text.strip('\'');
  return text;
}

}  // namespace

// The names of one file on its way to the host, filled by formNames, findLocalName and
// rewriteShelf and read by sendFile, the messages, the log and the catalogue.
struct ftpObject::Names {
  IString hostName;
  IString localName;
  IString sourceShown;
  // What the STOR command names. It equals target, except that without library management a file
  // system host gets the bare host name, relative to the working directory.
  IString storeName;
  IString target;
  IString modeWord;
  // Set when localName is a rewritten shelf and no longer the source file. sendOneFile removes the
  // local file only when this is set, so the source itself stays.
  bool rewritten = false;
};

namespace {
// One set of windows shared by all ftpObjects. Only the address is kept, so the registered object
// must outlive every transfer.
std::atomic<const ftpObject::Windows *> registeredWindows{nullptr};
} // namespace

// Has to run before a transfer can reach its windows, because the three show methods below use the
// pointer without testing it.
void ftpObject::setWindows(const Windows &windows) { registeredWindows = &windows; }

int ftpObject::showConnectWindow() { return registeredWindows.load()->connect(*this, owner); }

int ftpObject::showPrepareWindow() { return registeredWindows.load()->prepare(*this, owner); }

int ftpObject::showDestinationWindow() { return registeredWindows.load()->destination(*this, owner); }

// The logon fields are taken from the profile only without library management. With it they stay
// unset here, because openConnection lets the repository log on and openLog reads the profile
// directly.
ftpObject::ftpObject(ICnrCtl *container, IWindow *owner) : transferProcessObject(container, owner, false)
{
  if (vaskProfile) {
    if (!vaskProfile->usingLibraryManagement()) {
      account_ = vaskProfile->ftpAccount();
      host_ = vaskProfile->ftpHost();
      password_ = vaskProfile->ftpPassword();
      port_ = vaskProfile->ftpPort();
      userid_ = vaskProfile->ftpUserid();
    }
    doUpdateDsns_ = vaskProfile->ftpDoUpdateDsns();
    dontUpdateDsns_ = vaskProfile->ftpDontUpdateDsns();
  }
}

ftpObject::~ftpObject()
{
  // A transfer still running ends before the session goes.
  waitForEnd();
  deleteSession();
  delete commandList_;
}

// Clears the leftovers gathered from earlier sessions as well, so that completionNote speaks only
// of the transfer that follows.
void ftpObject::reset()
{
  transferProcessObject::reset();
  leftOnHost_.clear();
  leftOnHostNotes_.clear();
  putBackOnHost_.clear();
  earlierNotes_.clear();
}

// Takes effect at the next start, which creates the session. A reply limit of 0 or less leaves the
// session's own limits alone, and an accept limit of 0 or less follows the reply limit.
void ftpObject::setSessionTimeLimits(long replyMs, long acceptMs)
{
  replyLimitMs_ = replyMs;
  acceptLimitMs_ = acceptMs;
}

void ftpObject::postToOwner(unsigned long event)
{
  if (owner) owner->postEvent(IWindow::commandEvent, event, 0);
}

// Copies what the session left on the host, put back or could not settle into this object's lists
// before deleting it. closeLog deletes the session, so without the copies completionNote would
// have nothing to report afterwards. A null session is accepted, which lets start and the
// destructor call this at any time.
void ftpObject::deleteSession()
{
  if (session_) {
    leftOnHost_.insert(leftOnHost_.end(), session_->ftpLeftOnHost().begin(), session_->ftpLeftOnHost().end());
    leftOnHostNotes_.insert(leftOnHostNotes_.end(), session_->ftpLeftOnHostNotes().begin(),
                            session_->ftpLeftOnHostNotes().end());
    putBackOnHost_.insert(putBackOnHost_.end(), session_->ftpPutBackOnHost().begin(),
                          session_->ftpPutBackOnHost().end());
    earlierNotes_.insert(earlierNotes_.end(), session_->ftpEarlierLeftoverNotes().begin(),
                         session_->ftpEarlierLeftoverNotes().end());
  }
  delete session_;
  session_ = nullptr;
}

// The way out for a start that never reaches the running state. The owner has already had the
// started event and still needs the complete event, which closeLog posts only after a transfer.
void ftpObject::endWithoutTransfer()
{
  deleteSession();
  postToOwner(ftpCompleteEvent);
}

IString ftpObject::ftpTraceFileName() const { return session_ ? session_->traceFile->name() : IString(); }
int ftpObject::ftpTraceActive() const { return session_ ? session_->traceFile->active() : 0; }
void ftpObject::setFtpTraceActive(int value)
{
  if (session_) session_->traceFile->setActive(value);
}
// Needs a session, unlike the two methods above. traceLine may call it freely, because
// ftpTraceActive gives 0 when there is none.
std::ostream &ftpObject::ftpTraceStream() { return session_->traceFile->stream(); }

void ftpObject::traceLine(const IString &text)
{
  if (ftpTraceActive()) ftpTraceStream() << text << "\n" << std::flush;
}

void ftpObject::traceBlock(const IString &text)
{
  traceLine("");
  traceLine("#");
  traceLine(text);
  traceLine("#");
}

// Sends one command and returns the first digit of the reply: 2 is success, 4 and 5 are refusals,
// and 9 means the session itself failed. The reply is left in message_, where the next command
// overwrites it. A 9 has been shown to the user by the time this returns, so callers just stop. A
// refusal is shown here only with askOnRefusal; otherwise the caller has to deal with it.
int ftpObject::issueCommand(const IString &command, int askOnRefusal, int plainMessage)
{
  int digit = session_->ftpIssueCommand(command);
  const unsigned long socketError = session_->ftpWinsockErrorCode();
  const unsigned long error = session_->ftpVASKErrorCode();
  message_ = session_->ftpMessageBuffer();
  if (digit == 9) {
    // A failed .QUIT stays silent, since the session is being given up anyway and an earlier box
    // may already have told the user why.
    if (command != ".QUIT") {
      IString text = fillText(getResourceString(errorText), {IString(error)}) + "\n";
      if (!fileLine_.isEmpty()) text += fileLine_ + "\n";
      text += message_ + "\n";
      text += socketError != 0 ? fillText(getResourceString(socketErrorText), {IString(socketError)}) + "\n"
                               : IString("\n");
      showText(text + getResourceString(cannotContinueText));
    }
    return digit;
  }
  if (digit == 5 && askOnRefusal) {
    // The host's reply alone; the caller decides what a refusal means.
    if (plainMessage) {
      showText(message_);
      return digit;
    }
    IString text = fillText(getResourceString(errorText), {IString(error)}) + "\n";
    if (!fileLine_.isEmpty()) text += fileLine_ + "\n";
    return askAbortRetryIgnore(text + message_);
  }
  return digit;
}

// Returns 7 for retry, 8 for ignore and 9 for abort or any other way of closing the box. The
// numbers lie outside the reply digits that callers test for, except 9, which deliberately reads
// like a failed session: both stop the transfer.
int ftpObject::askAbortRetryIgnore(const IString &text)
{
  IMessageBox box(IWindow::desktopWindow());
  box.setTitle(getResourceString(messageTitleText));
  switch (box.show(text, IMessageBox::abortRetryIgnoreButton | IMessageBox::warningIcon | IMessageBox::moveable)) {
  case IMessageBox::retry: return 7;
  case IMessageBox::ignore: return 8;
  default: return 9;
  }
}

// Sends the lines of text one after the other. A refused line is remembered in refusedList_ and
// the rest still go out; only a 9 ends the list early. The result is the digit of the last command
// sent, or 2 when there was none, so refusals must be read from refusedList_.
int ftpObject::issueCommandList(const IString &text)
{
  // The added line end lets the loop find the last line too. With "A", an empty line and "B", it
  // sends A and B and skips the empty one.
  std::string rest = text.str() + "\r\n";
  IString collected;
  int digit = 2;
  refusedList_.clear();
  std::size_t start = 0;
  for (std::size_t end; (end = rest.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = rest.substr(start, end - start);
    if (line.empty()) continue;
    digit = issueCommand(line, 0, 1);
    if (digit == 9) return digit;
    // The message shows the command as sent (a password masked) and the reply.
    if (digit == 4 || digit == 5) refusedList_.push_back(message_);
    collected += message_;
  }
  message_ = collected;
  return digit;
}

// Finds the prefix that formNames puts before host names and stores it in workingDirectory_. A
// refused PWD is not a failure: the directory is then derived from the CWD commands and 2 is
// returned. Any other digit than 2 leaves the directory empty and is handed back.
int ftpObject::queryWorkingDirectory()
{
  const int digit = issueCommand("PWD", 0, 1);
  pwdRefused_ = digit == 4 || digit == 5;
  if (pwdRefused_) {
    // A host that refuses PWD: names are under the directory its CWDs led
    // to, as the session records what it leaves there; relative to the
    // logon directory where that is all that is known.
    workingDirectory_ = cwdDirectory();
    return 2;
  }
  if (digit != 2) {
    workingDirectory_ = IString();
    return digit;
  }
  const kvt::transfer::WorkingDirectory found =
      kvt::transfer::parseWorkingDirectory(message_, session_->ftpHostType());
  // The reply can tell more about the kind of host than was known before, so the session takes
  // over the type the parser settled on.
  session_->setFtpHostType(found.hostType);
  workingDirectory_ = found.directory;
  return 2;
}

// Turns the directory recorded from the CWDs into a prefix that a file name can follow directly.
// On a data set host 'VASK.BOOKS' becomes VASK.BOOKS. with one closing period; elsewhere /u/books
// becomes /u/books/. An empty result means that names stay relative.
IString ftpObject::cwdDirectory() const
{
  const std::string directory = session_->ftpCwdDirectory().value_or(IString()).str();
  if (directory.empty()) return IString();
  if (session_->ftpIsHostType(kvt::transfer::dataSetHost)) {
    // Only a quoted prefix names data sets from anywhere; a relative one
    // leaves the names relative.
    if (directory.front() != '\'') return IString();
    std::string prefix = stripQuotes(IString(directory)).str();
    while (!prefix.empty() && prefix.back() == '.') prefix.pop_back();
    return prefix.empty() ? IString() : IString(prefix + ".");
  }
  return directory.back() == '/' ? IString(directory) : IString(directory + "/");
}

// Returns 2 when logged on and, under library management, also placed in the softcopy directory.
// Any other result means the connection has been closed again. In both cases message_ holds the
// logon's text for the caller.
int ftpObject::openConnection()
{
  int result;
  IString message;
  if (libraryManagement()) {
    ARepository *repository = currentRepository();
    const int rc = repository ? repository->openFtpConnection(session_) : 1;
    // Stands for every failure below, whether the repository is absent, the logon fails or the
    // directory name is unsuitable. Only a CWD answered with 2 replaces it with success.
    result = 5;
    if (rc == 0) {
      message = session_->ftpMessageBuffer();
      // The directory becomes part of a command line, so it is checked before it is sent.
      if (!kvt::transfer::isSafeHostDirectory(softcopyDirectory)) {
        showErrorMessage("The softcopy directory %s cannot be used in an FTP command.",
                         softcopyDirectory.str().c_str());
        message_ = message;
      } else {
        result = issueCommand("CWD " + softcopyDirectory, 0, 1);
        if (result != 2)
          showText(fillText("Error changing directories to %s.\n\n%s\n"
                            "You may have to create the directory or go back to\n"
                            "Setup on the Main Menu and specify a different directory.",
                            {softcopyDirectory, message_}));
        message += message_;
      }
    }
  } else {
    AFtpLogonParameters logon(host_, userid_, password_, account_, port_);
    result = session_->ftpOpenConnection(&logon);
    message_ = message = session_->ftpMessageBuffer();
    // The logon may have changed the values it was given. They are taken back because openLog
    // builds the command list from these fields.
    if (logon.changed()) {
      host_ = logon.host();
      userid_ = logon.userid();
      password_ = logon.password();
      account_ = logon.account();
      port_ = logon.port();
    }
  }
  if (result != 2) {
    // quit overwrites message_ with the reply to .QUIT, so the text of the failure is set aside
    // first and restored below.
    message = message_;
    quit();
  }
  message_ = message;
  return result;
}

void ftpObject::quit() { issueCommand(".QUIT", 0, 1); }

// Settles the session's host type from the repository, whatever the logon detected. If a DPX,
// Halden or UNIX repository is met by a host of neither known kind, the user is asked first, and a
// refusal closes the connection and gives cancelled. Otherwise the result is beginState, which
// skips the three windows.
int ftpObject::checkRepositoryHostType()
{
  ARepository *repository = currentRepository();
  const ARepository::hostTypeEnum type = repository->hostType();
  const bool hierarchicalOrDataSets =
      type == ARepository::DPX || type == ARepository::HaldenQuellix || type == ARepository::UNIX;
  if (hierarchicalOrDataSets && !session_->ftpIsHostType(kvt::transfer::dataSetHost) &&
      !session_->ftpIsHostType(kvt::transfer::fileSystemHost)) {
    // Sent for its reply, which goes into the question so that the user sees what the host calls
    // itself.
    issueCommand("SYST", 0, 0);
    IMessageBox box(owner);
    const IString text = "Warning!  The active repository is defined as an DPX or Halden system,\n"
                         "but this host seems to be running a different system.\n\n" +
                         message_ + "\nContinue?";
    if (box.show(text, IMessageBox::okCancelButton | IMessageBox::warningIcon | IMessageBox::moveable) !=
        IMessageBox::ok) {
      quit();
      return cancelled;
    }
  }
  session_->setFtpHostType(sessionTypeOf(type));
  // Data set names in shelves are updated for a DPX repository only. The two flags are kept
  // opposite to each other.
  doUpdateDsns_ = type == ARepository::DPX ? 1 : 0;
  dontUpdateDsns_ = type == ARepository::DPX ? 0 : 1;
  return beginState;
}

// Returns 0 when the transfer is running. Any other value means it did not begin, and the session
// is then already gone and the complete event posted.
int ftpObject::start()
{
  postToOwner(ftpStartedEvent);
  deleteSession();
  session_ = new AFtpSession(0, owner);
  if (replyLimitMs_ > 0) {
    AFtpTimeLimits limits;
    limits.reply = std::chrono::milliseconds(replyLimitMs_);
    limits.accept = std::chrono::milliseconds(acceptLimitMs_ > 0 ? acceptLimitMs_ : replyLimitMs_);
    session_->setFtpTimeLimits(limits);
  }
  // The constructor can fail without a command having been sent, so the error is read from the new
  // session before anything else uses it.
  if (const unsigned long error = session_->ftpVASKErrorCode(); error != 0) {
    showText(fillText(getResourceString(errorText), {IString(error)}) + "\n" + session_->ftpMessageBuffer() + "\n" +
             getResourceString(cannotContinueText));
    endWithoutTransfer();
    return static_cast<int>(error);
  }
  session_->traceFile->setName(logDirectory.filePath(traceName));

  int result = transferProcessObject::start();
  int state = result == 0 ? connectState : cancelled;
  if (state != cancelled && libraryManagement()) {
    ARepository *repository = currentRepository();
    const ARepository::hostTypeEnum type = repository ? repository->hostType() : ARepository::PC;
    if (!repository || type == ARepository::Tarn || type == ARepository::PC) {
      showErrorMessage("Repositories of this host type cannot be installed into by FTP.");
      result = 5;
      state = cancelled;
    } else {
      result = openConnection();
      state = result == 2 ? checkRepositoryHostType() : cancelled;
      // 2 was the logon's; a cancelled question ends with 1.
      if (result == 2) result = state == beginState ? 0 : 1;
    }
  }
  state = runStates(state, result);
  if (state == cancelled) endWithoutTransfer();
  return result;
}

// Drives the steps before the transfer until it is running or cancelled, and leaves the last
// window's or begin's value in result. Back leads from destination to prepare and from prepare to
// connect; any answer other than next or back cancels. A path that ends in cancelled after a logon
// sends .QUIT first, and start then deletes the session.
int ftpObject::runStates(int state, int &result)
{
  while (state != cancelled && state != running) {
    switch (state) {
    case connectState:
      result = showConnectWindow();
      if (result == windowNext && vaskProfile) {
        vaskProfile->setFtpHost(host_);
        vaskProfile->setFtpUserid(userid_);
        vaskProfile->setFtpAccount(account_);
      }
      state = result == windowNext ? prepareState : cancelled;
      break;
    case prepareState:
      session_->siteCommands->initialize();
      // Commands entered in the window are recorded while saving is on. sendOneFile replays the
      // list before each file on a data set host. Saving goes off right after the window, so that
      // the probes in openLog are not recorded with them.
      session_->siteCommands->setSaving(1);
      traceBlock("# BEGIN user commands entered in Prepare window.");
      result = showPrepareWindow();
      session_->siteCommands->setSaving(0);
      traceBlock("# END user commands entered in Prepare window.");
      traceLine("");
      if (result == windowNext) {
        state = destinationState;
      } else {
        // Back to the connect window means a new logon, so the present connection is closed first.
        quit();
        if (result == windowBack) setFtpTraceActive(0);
        state = result == windowBack ? connectState : cancelled;
      }
      break;
    case destinationState:
      result = showDestinationWindow();
      if (result == windowNext) {
        if (vaskProfile) {
          vaskProfile->setFtpDontUpdateDsns(dontUpdateDsns_);
          vaskProfile->setFtpDoUpdateDsns(doUpdateDsns_);
        }
        state = beginState;
      } else if (result == windowBack) {
        state = prepareState;
      } else {
        quit();
        state = cancelled;
      }
      break;
    case beginState:
      result = begin();
      // begin has not started the transfer, so closeLog will not close this connection.
      if (result != 0) quit();
      state = result == 0 ? running : cancelled;
      break;
    default: state = cancelled; break;
    }
  }
  return state;
}

// Learns by trial which SITE syntax the host accepts and keeps it in forms_. lrecl=4096 is tried
// before lrecl(4096), then primary=1 secondary=1 before space(1,1); the first form answered with 2
// is used. Returns an empty string on success, or the reason why no form fits.
IString ftpObject::probeSiteSyntax()
{
  traceBlock("# Determine the format of SITE commands supported by this server.");
  if (issueCommand("SITE lrecl=4096", 0, 1) == 2) {
    traceLine("# QVX format is supported.");
    forms_ = kvt::transfer::SiteForms::equalsForms();
  } else {
    traceLine("# QVX format is NOT supported.");
    if (issueCommand("SITE lrecl(4096)", 0, 1) == 2) {
      traceLine("# Interlink TCPAccess format is supported.");
      forms_ = kvt::transfer::SiteForms::parenthesisForms();
    } else {
      traceLine("# Interlink TCPAccess format is NOT supported.");
      return getResourceString(siteReasonSyntax);
    }
  }
  if (issueCommand("SITE primary=1 secondary=1", 0, 1) == 2)
    forms_.space = "primary=%d secondary=%d";
  else if (issueCommand("SITE space(1,1)", 0, 1) == 2)
    forms_.space = "space(%d,%d)";
  else
    return getResourceString(siteReasonSpace);
  // The reply is not tested, so a host without this option goes on. The command is also added to
  // the recorded list and so goes out again before each file.
  issueCommand("SITE NOAUTORECALL", 0, 1);
  recallOption_ = "noautorecall";
  session_->siteCommands->setSaving(1);
  session_->siteCommands->add("SITE " + recallOption_);
  session_->siteCommands->setSaving(0);
  return IString();
}

// Prepares the command list, the SITE syntax and the working directory before the first file.
// Returns 0, or stopTransfer when the log cannot be opened or the host takes no known SITE form.
int ftpObject::openLog()
{
  if (transferProcessObject::openLog() != 0) return stopTransfer;
  const bool managed = libraryManagement();
  // A list left from an earlier transfer goes first, because this object owns it.
  delete commandList_;
  if (managed && vaskProfile)
    commandList_ = new AFtpCommandList(AFtpLogonParameters(vaskProfile->ftpHost(), vaskProfile->ftpUserid(),
                                                           vaskProfile->ftpPassword(), vaskProfile->ftpAccount(),
                                                           vaskProfile->ftpPort()));
  else
    commandList_ = new AFtpCommandList(AFtpLogonParameters(host_, userid_, password_, account_, port_));

  forms_ = kvt::transfer::SiteForms();
  if (managed) {
    // A managed repository is not probed; the forms with equals signs are taken as given.
    forms_ = kvt::transfer::SiteForms::equalsForms();
  } else {
    if (session_->ftpIsHostType(kvt::transfer::dataSetHost)) {
      const IString reason = probeSiteSyntax();
      if (!reason.isEmpty()) {
        showText(getResourceString(siteFormatText) + "\n" + reason + "\n" + getResourceString(cannotContinueText));
        // Undoes what this method has set up, including the log opened by the base class, before
        // it reports the stop.
        delete commandList_;
        commandList_ = nullptr;
        transferProcessObject::closeLog();
        return stopTransfer;
      }
      // Recorded so that both commands are repeated with the user's own before each file. Their
      // refusal does not matter.
      session_->siteCommands->setSaving(1);
      issueCommand("SITE DATASETMODE", 0, 1);
      if (vaskProfile) vaskProfile->putTraceLine("# SITE RETPD will fail with an Interlink server.  This is okay");
      issueCommand("SITE RETPD", 0, 1);
      session_->siteCommands->setSaving(0);
    }
    // File structure and stream mode, the defaults of the FTP standard, stated in case a command
    // from the prepare window changed them.
    issueCommand("STRU F", 0, 1);
    issueCommand("MODE S", 0, 1);
  }
  queryWorkingDirectory();

  const bool wasGood = logIsGood();
  writeLogText("");
  writeLogText("#" + IString(std::string(80, '=')));
  writeLogText("# Files ftp'd on " + IDate::today().asString() + " at " + ITime::now().asString());
  // Reports only a failure that writing these heading lines brought about. A log that was bad
  // before them is not reported here.
  if (wasGood && !logIsGood()) reportLogOpenFailure();
  return 0;
}

// Ends the session and hands the new records to the catalogue. The complete event comes last, so
// the owner finds the catalogue and the log finished when it hears it.
int ftpObject::closeLog()
{
  if (session_) quit();
  deleteSession();
  delete commandList_;
  commandList_ = nullptr;
  if (libraryManagement()) {
    vaskProfile->showTraceWindow();
    ARepository *repository = currentRepository();
    if (repository && repository->catalog())
      repository->catalog()->changeKey(repository->hostType() == ARepository::DPX ? ACatalog::repositoryNameKey
                                                                                   : ACatalog::nameTypeKey);
    handOverRecords(repository ? repository->catalog() : nullptr);
  }
  transferProcessObject::closeLog();
  postToOwner(ftpCompleteEvent);
  return 0;
}

void ftpObject::transferLoop()
{
  // The engine's first wait for the display returns once the progress
  // window runs; each file then hands the window to the session (the
  // window is published on its own thread, so it is taken per file).
  transferProcessObject::transferLoop();
}

IString ftpObject::hostFileName(fileObject *file)
{
  return kvt::transfer::ftpHostFileName(file->fileName(), file->fileType(), session_->ftpHostType());
}

// Tells the host the format and space of the file about to come and returns the digit of the last
// command. A host that needs no allocation gives an empty command and counts as 2. A 9 was already
// shown by issueCommand, so just 4 and 5 are explained here.
int ftpObject::allocateFile(fileObject *file)
{
  IString command;
  const IString recordFormat = file->fileBlock();
  const unsigned long lrecl = file->lrecl();
  if (session_->ftpIsHostType(kvt::transfer::tarnHost)) {
    command = kvt::transfer::tarnAllocationCommand(recordFormat, lrecl);
  } else if (session_->ftpIsHostType(kvt::transfer::dataSetHost)) {
    issueCommand(kvt::transfer::recordFormatCommand(forms_, recordFormat, lrecl), 0, 1);
    const bool shelf = file->fileType() == "BKSHELF";
    unsigned long blockSize = 0;
    bool withBlockSize = true;
    ARepository *repository = currentRepository();
    if (libraryManagement() && repository) {
      // The order matters: the record format goes first, then the repository's commands for every
      // file, then those for this kind, so a later command can override an earlier one.
      for (const IString &line : repository->ftpEveryTimeCommands()) issueCommand(line, 0, 1);
      const auto kind = shelf ? ARepository::BKShelf : ARepository::Book;
      blockSize = repository->blkSize(kind).asUnsigned();
      for (const IString &line : repository->ftpSiteCommands(kind)) issueCommand(line, 0, 1);
      withBlockSize = false;
    } else if (package) {
      blockSize = package->blocksize(file->fileType());
    }
    command = kvt::transfer::spaceCommand(forms_, shelf, file->size(), blockSize, withBlockSize);
  }
  if (command.isEmpty()) return 2;
  const int digit = issueCommand(command, 0, 1);
  // A refused allocation stops the transfer; the user sees which file and why.
  if (digit == 4 || digit == 5)
    showText(fileLine_ + " cannot be allocated on the host.\n\n" + message_ + "\n" +
             getResourceString(cannotContinueText));
  return digit;
}

// Asks what to do about a file that cannot be sent at all. Ignore returns 0 while transferred_ is
// still false, so transferObject lists the file as not transferred. Abort stops everything.
int ftpObject::refuseFile(fileObject *file, const IString &reason)
{
  debug_file << "ftpObject::transferObject() refused: " << reason << std::endl;
  // The window shows the file the box is about.
  if (!announced_) announce(kvt::transfer::MediumFiles::shownPath(file->filePath()), IString(), file->size());
  IMessageBox box(IWindow::desktopWindow());
  box.setTitle(getResourceString(messageTitleText));
  const IString text = "File " + kvt::transfer::MediumFiles::shownPath(file->filePath()) + "\r\n" + reason;
  for (;;) {
    switch (box.show(text, IMessageBox::abortRetryIgnoreButton | IMessageBox::warningIcon | IMessageBox::moveable)) {
    case IMessageBox::ignore: return 0;
    case IMessageBox::retry: continue;  // nothing changes the name; ask again
    default: return stopTransfer;
    }
  }
}

// Works out the host names of a file and returns false if a part is unfit for a command or the
// repository type has no rule. On DPX, 'VASK.BOOKS' and ABC.BOOK give 'VASK.BOOKS.ABC.BOOK' in
// upper case; on a file system /u/books/ and abc.boo give /u/books/abc.boo.
bool ftpObject::formNames(fileObject *file, Names &names)
{
  names.hostName = hostFileName(file);
  if (!kvt::transfer::isSafeHostName(names.hostName)) return false;
  const bool shelf = isShelf(file->fileType());
  ARepository *repository = currentRepository();
  if (libraryManagement() && repository) {
    IString directory = shelf ? shelvesDirectoryLine() : softcopyDirectory;
    if (!kvt::transfer::isSafeHostDirectory(directory)) return false;
    if (repository->hostType() == ARepository::DPX) {
      directory = stripQuotes(directory);
      names.target = IString::upperCase("'" + directory + "." + names.hostName + "'");
    } else if (repository->hostType() == ARepository::HaldenQuellix ||
               repository->hostType() == ARepository::UNIX) {
      directory.stripTrailing('/');
      names.target = directory + "/" + names.hostName;
    } else {
      return false;
    }
    names.storeName = names.target;
  } else {
    if (!kvt::transfer::isSafeHostDirectory(workingDirectory_)) return false;
    // A plain joining, so workingDirectory_ has to end with its separator already, as cwdDirectory
    // arranges.
    names.target = workingDirectory_ + names.hostName;
    names.storeName = names.hostName;
    // A data-set host without a known prefix takes the name relative to
    // its own.
    if (session_->ftpIsHostType(kvt::transfer::dataSetHost) && !workingDirectory_.isEmpty())
      names.target = names.storeName = "'" + stripQuotes(workingDirectory_) + names.hostName + "'";
  }
  return !names.storeName.isEmpty();
}

// Sets local and returns an empty string on success, otherwise the reason for the refusal box. In
// internet mode the name lies in the temporary directory and the file need not exist yet;
// rewriteShelf fetches a shelf to that place.
IString ftpObject::findLocalName(fileObject *file, IString &local)
{
  if (internetMode()) {
    const auto path = kvt::os::joinLeafName(vaskProfile->tempDirectory.text().str(), file->fileName().str());
    if (!path) return "The name " + file->fileName() + " cannot be a local name.";
    local = path->string();
    return IString();
  }
  fs::path found;
  const auto result = mediumFiles().find(file->filePath(), found);
  if (result != kvt::transfer::MediumFiles::Result::found) return kvt::transfer::MediumFiles::reason(result);
  local = found.string();
  return IString();
}

// Brings a shelf to the local disk if needed and makes a copy that refers to the books' new place.
// Returns 0 to go on, -1 when the user passes over the shelf and stopTransfer on abort.
int ftpObject::rewriteShelf(fileObject *file, Names &names)
{
  if (internetMode()) {
    // The window shows the shelf before a box about it may ask.
    if (!announced_ && !doesFileExist(names.localName)) announce(names.sourceShown, names.target, file->size());
    while (!doesFileExist(names.localName)) {
      // A successful fetch goes back to the loop's test instead of leaving, so the shelf is used
      // only once its file is really there. Retry also comes round this way.
      if (aDescriptor && aDescriptor->getShelfFromInternetSite(file)) continue;
      const IString reason = aDescriptor ? aDescriptor->getErrorMessage() : IString("No descriptor");
      const int answer = askAbortRetryIgnore("File " + kvt::transfer::MediumFiles::shownPath(file->filePath()) + "\r\n" + reason);
      if (answer == 9) return stopTransfer;
      if (answer == 8) return -1;
    }
  }
  const IString rewritten = updateBookshelf2(file, doUpdateDsns_, shelvesDirectoryLine(), softcopyDirectory);
  // A failed rewrite (already shown) sends the shelf as it came.
  if (rewritten.isEmpty()) return 0;
  names.localName = rewritten;
  names.rewritten = true;
  debug_file << "ftpObject::transferObject() After updateBookshelf2, filePC = " << names.localName << std::endl;
  ARepository *repository = currentRepository();
  if (!internetMode() && libraryManagement() && repository && repository->usingCache()) {
    const auto cached = kvt::os::joinLeafName(repository->cacheDirectory().text().str(), file->fileName().str());
    // A shelf missing from the cache is fetched by the next build instead.
    if (cached && !copyFile(names.localName, IString(cached->string()), 0))
      debug_file << "ftpObject::rewriteShelf() no cache copy " << cached->string() << ": error "
                 << twdGetLastError() << std::endl;
  }
  return 0;
}

// Stores the local file and repeats while the user answers a refusal with retry. A 5 never leaves
// this method, as the user's answer replaces it: 8 skips the file and 9 stops. A 4 is passed on
// for sendOneFile to explain.
int ftpObject::sendFile(fileObject *file, const Names &names)
{
  int result;
  do {
    const IString command = ".STOR " + AFtpSession::ftpTranslateFileName(names.storeName) + " " +
                            AFtpSession::ftpTranslateFileName(names.localName) + " " + names.modeWord;
    commandList_->addCommand(file, command);
    result = issueCommand(command, 0, 0);
    if (result == 5) {
      // The host refused the file: the user chooses what comes next.
      result = askAbortRetryIgnore(
          fillText(getResourceString(errorText), {IString(session_->ftpVASKErrorCode())}) + "\n" + fileLine_ +
          " could not be sent to " + names.target + ".\n\n" + message_ + "\n" +
          "Abort stops the transfer, Retry sends the file again, Ignore goes on with the next file.");
    }
  } while (result == 7);
  return result;
}

// Lets the fetcher move the file from the internet site to this session's host. Returns 2 when
// done, 8 to skip the file and 9 to stop. Each retry uses a new fetcher, so no state of a failed
// attempt carries over.
int ftpObject::fetchFromInternet(fileObject *file)
{
  for (;;) {
    AInetFtpObject fetcher(session_);
    if (libraryManagement()) fetcher.setSoftcopyDirectory(softcopyDirectory);
    if (fetcher.getSoftcopyFileFromInternet(aDescriptor, file)) return 2;
    const IString reason = fetcher.getErrorMessage();
    // A stop from the progress window: the loop sees "StopGo" next.
    if (reason == "User stopped") return 8;
    const IString text =
        reason == "Ftp Error"
            ? fillText(getResourceString(errorText), {IString(session_->ftpVASKErrorCode())}) + "\n" + "File " +
                  kvt::transfer::MediumFiles::shownPath(file->filePath()) + "\n" + session_->ftpMessageBuffer()
            : "File " + kvt::transfer::MediumFiles::shownPath(file->filePath()) + "\r\n" + reason;
    const int answer = askAbortRetryIgnore(text);
    if (answer != 7) return answer;
  }
}

// Builds the catalogue record of a file that has arrived, and for a shelf also the group that goes
// with it. closeLog hands them over at the end. Does nothing without a repository or record sets.
void ftpObject::recordForCatalogue(fileObject *file, const Names &names)
{
  ARepository *repository = currentRepository();
  if (!repository || !newFileRecords || !newShelfRecords) return;
  const std::string name = file->fileName().str();
  // Splits at the first period: abc.boo gives abc and boo, a.b.c gives a and b.c, and a name
  // without a period has an empty extension.
  const std::size_t period = name.find('.');
  const IString stub = name.substr(0, period);
  const IString extension = period == std::string::npos ? std::string() : name.substr(period + 1);
  const bool hierarchical =
      repository->hostType() == ARepository::HaldenQuellix || repository->hostType() == ARepository::UNIX;
  auto *record = new ACatalogFileObject(stub, extension, hierarchical ? extension : file->fileType(), names.target,
                                        file->title(), file->fileDateDate(), IDate::today(), nullptr, nullptr);
  record->setKeyField(repository->hostType() == ARepository::DPX ? IString::upperCase(names.target)
                                                                  : IString::upperCase(file->fileName()));
  newFileRecords->add(record);
  file->setChgStat("Installed");
  if (!isShelf(file->fileType())) return;
  if (aDescriptor) {
    const IString wanted = IString::upperCase(stub);
    for (int i = 1; i < ADescriptor::fileTableSize; ++i) {
      groupObject *shelf = aDescriptor->grpTable[i];
      if (!shelf) continue;
      const IString shelfName = IString::upperCase(shelf->fileName());
      // The descriptor may name a shelf with or without its extension, so both forms are compared.
      // The first match ends the search.
      if (shelfName == wanted || shelfName == IString::upperCase(file->fileName())) {
        noteShelfInstalled(shelf);
        break;
      }
    }
  }
  auto *group = new ACatalogGroupObject(record);
  // File record and group point to each other and share one key, so either can be found from the
  // other.
  record->setGroupObjectPtr(group);
  group->setKeyField(record->keyField());
  newShelfRecords->add(group);
}

// Handles one file for the transfer loop. Both flags are cleared first because they tell, after
// sendOneFile, what is still owed: a note for a file that was skipped and an announcement for one
// not yet shown.
int ftpObject::transferObject(fileObject *file)
{
  announced_ = false;
  transferred_ = false;
  fileLine_ = "File " + kvt::transfer::MediumFiles::shownPath(file->filePath());
  // A book its shelf names that the source lacks is named at the end.
  const int rc = file->missingOnSource() ? 0 : sendOneFile(file);
  fileLine_ = IString();
  if (rc == 0 && !transferred_) noteNotTransferred(file);
  // The display answers every file with the ready event the loop waits
  // for, also for a file skipped before it was shown.
  if (rc == 0 && !announced_) announce(kvt::transfer::MediumFiles::shownPath(file->filePath()), IString(), file->size());
  return rc;
}

// Hands the file's names and size to the display and signals it. All three values are set before
// signalData, since the display reads them once woken. announced_ keeps it to one signal for each
// file.
void ftpObject::announce(const IString &source, const IString &target, double megabytes)
{
  displayThreadObject()->setVariable("source", source);
  displayThreadObject()->setVariable("target", target);
  displayThreadObject()->setVariable("size", IString(megabytes));
  signalData();
  announced_ = true;
}

// Takes one file from its names to the finished copy: recorded commands, allocation, shelf
// rewriting, sending, records and permissions. Returns 0 when the file is done or skipped,
// otherwise stopTransfer. A skipped file is told apart by transferred_ alone.
int ftpObject::sendOneFile(fileObject *file)
{
  Names names;
  const bool names_ok = formNames(file, names);
  debug_file << "ftpObject::transferObject() fileHost = " << names.hostName << std::endl;
  if (!names_ok) return refuseFile(file, "The host name " + names.hostName + " cannot be sent to the host.");

  if (session_->ftpIsHostType(kvt::transfer::dataSetHost)) {
    // A DELE that got no reply ends the session: the box names it.
    if (issueCommand("DELE " + session_->FTPTempFileName(names.storeName), 0, 0) == 9) return stopTransfer;
    const IString recorded = session_->siteCommands->list();
    std::size_t start = 0;
    const std::string &lines = recorded.str();
    // Replays the recorded commands, since a SITE setting made for one file could otherwise carry
    // over to the next. They come before allocateFile, so the file's own format and space have the
    // last word. Refusals are passed over.
    for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
      if (end == start) continue;
      if (issueCommand(lines.substr(start, end - start), 0, 0) == 9) return stopTransfer;
    }
  }
  names.modeWord = file->fileMode() == "A" ? "ASCI" : "BINA";
  if (allocateFile(file) != 2) return stopTransfer;

  if (const IString missing = findLocalName(file, names.localName); !missing.isEmpty())
    return refuseFile(file, missing);
  names.sourceShown = internetMode() ? kvt::transfer::MediumFiles::shownPath(file->filePath()) : names.localName;
  debug_file << "ftpObject::transferObject() filePC = " << names.localName << std::endl;
  if (isShelf(file->fileType())) {
    const int rc = rewriteShelf(file, names);
    // The user chose ignore for the shelf, so the file is skipped and the transfer goes on.
    if (rc == -1) return 0;
    if (rc != 0) return rc;
  }

  if (!announced_) announce(names.sourceShown, names.target, file->size());
  session_->ftpSendProgressWindowData(progressWindow());

  int result;
  // A shelf was fetched and rewritten on the local disk above, so it is sent from there even in
  // internet mode. Other types except BKS come straight through the fetcher.
  if (internetMode() && file->fileType() != "BKSHELF" && file->fileType() != "BKS")
    result = fetchFromInternet(file);
  else
    result = sendFile(file, names);
  if (result == 8) return 0;
  if (result == 4) return stopAfterRefusal(file, "could not be sent to " + names.target + ".");
  // Here 9 means an abort or a failed session. The user has seen a box about it, so none is added.
  if (result != 2) return stopTransfer;
  transferred_ = true;

  writeLogLine(file, names.storeName);
  if (libraryManagement()) recordForCatalogue(file, names);
  else if (file->fileType() == "BKSHELF" && session_->ftpIsHostType(kvt::transfer::dataSetHost) && doUpdateDsns_ &&
           names.rewritten && !removeFile(names.localName))
    debug_file << "ftpObject::transferObject() the rewritten copy " << names.localName
               << " could not be removed: " << systemErrorText(twdGetLastError()) << std::endl;
  // The file is in place, but the host stopped answering the clean-up
  // after it: the transfer stops at that command.
  if (const unsigned long error = session_->ftpVASKErrorCode(); error != 0) {
    const unsigned long socketError = session_->ftpWinsockErrorCode();
    showText(fillText(getResourceString(errorText), {IString(error)}) + "\n" + fileLine_ + " was sent to " +
             names.target + ", but then:\n" + message_ + "\n" +
             (socketError != 0 ? fillText(getResourceString(socketErrorText), {IString(socketError)}) + "\n"
                               : IString("\n")) +
             getResourceString(cannotContinueText));
    return stopTransfer;
  }
  if (session_->ftpIsHostType(kvt::transfer::fileSystemHost)) {
    // A shelf becomes writable for everyone, other files only for their owner. The shelf is named
    // in full because under library management it may lie outside the softcopy directory, which
    // openConnection made the current one; for other files the bare name is enough.
    const IString command = file->fileType() == "BKSHELF" ? "SITE CHMOD 666 " + names.storeName
                                                          : "SITE CHMOD 644 " + names.hostName;
    commandList_->addCommand(file, command);
    result = issueCommand(command, 0, 0);
    if (result == 4) return stopAfterRefusal(file, "was sent, but the host refused " + command + ".");
    if (result == 5)
      askAbortRetryIgnore(fillText(getResourceString(errorText), {IString(session_->ftpVASKErrorCode())}) + "\n" +
                          fileLine_ + " was sent to " + names.target + ", but the host refused its permissions.\n\n" +
                          message_ + "\n" + "The transfer stops whatever the answer.");
  }
  return result == 2 ? 0 : stopTransfer;
}

// Builds the closing text on leftovers from the lists of finished sessions plus those of a session
// still open. A name appears in one source only, since deleteSession moves the lists and drops the
// session. The result is empty when there is nothing to tell.
IString ftpObject::completionNote() const
{
  std::vector<IString> left = leftOnHost_;
  std::vector<IString> notes = leftOnHostNotes_;
  std::vector<std::pair<IString, IString>> putBack = putBackOnHost_;
  std::vector<IString> earlier = earlierNotes_;
  if (session_) {
    left.insert(left.end(), session_->ftpLeftOnHost().begin(), session_->ftpLeftOnHost().end());
    notes.insert(notes.end(), session_->ftpLeftOnHostNotes().begin(), session_->ftpLeftOnHostNotes().end());
    putBack.insert(putBack.end(), session_->ftpPutBackOnHost().begin(), session_->ftpPutBackOnHost().end());
    earlier.insert(earlier.end(), session_->ftpEarlierLeftoverNotes().begin(), session_->ftpEarlierLeftoverNotes().end());
  }
  // Each name under what the next session does with it.
  IString removed, restored;
  for (const IString &name : left) {
    // A name paired in putBack will be restored and is shown as "name as original"; one without a
    // pair will be removed.
    const auto back = std::find_if(putBack.begin(), putBack.end(), [&](const auto &b) { return b.first == name; });
    if (back == putBack.end()) removed += "\n" + name;
    else restored += "\n" + name + " as " + back->second;
  }
  IString note;
  if (!removed.isEmpty()) note = "Left on the host (the next session with this host removes them):" + removed;
  if (!restored.isEmpty())
    note += (note.isEmpty() ? "" : "\n\n") +
            IString("Left on the host (the next session with this host puts each back under its name):") + restored;
  // Where the old and the new copies are, as each failure box said it.
  if (!notes.empty()) note += "\n";
  for (const IString &text : notes) note += "\n" + text;
  // What earlier sessions left and this one could not settle.
  for (const IString &text : earlier) note += (note.isEmpty() ? "" : "\n\n") + text;
  return note;
}

// Shows the refusal with the host's reply and always returns stopTransfer, so a caller can return
// its result directly. message_ must still hold the refused command's reply.
int ftpObject::stopAfterRefusal(fileObject *file, const IString &what)
{
  showText("File " + kvt::transfer::MediumFiles::shownPath(file->filePath()) + " " + what + "\n\n" + message_ + "\n" + getResourceString(cannotContinueText));
  return stopTransfer;
}

