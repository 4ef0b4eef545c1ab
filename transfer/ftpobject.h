#pragma once

// ftpObject: the FTP process. It sends the Process List's files to a host
// through one AFtpSession that it drives by command lines.
//
// The Process List calls reset() and then start() on its own thread. start()
// posts 1035 to the owner, makes the session and either leads the user
// through three modal windows (Open Remote Connection, Prepare for
// Transfer, Confirm Destination System) or, under library management, logs
// on with the repository's values. begin() then calls openLog() on the same
// thread (SITE syntax probe, STRU/MODE, PWD, log header) and starts the
// engine's threads; transferObject() and closeLog() run on the transfer
// thread. Exactly one 1034 follows every 1035: from start() when no
// transfer began, else from closeLog(). Both are posted, never sent.
//
// Result digits of issueCommand and the operations on it: the session's
// (2 done, 3 more input, 4 or 5 refused, 6 not sent, 9 no reply) or, after
// the Abort/Retry/Ignore box, 9 Abort, 7 Retry, 8 Ignore.

#include <iosfwd>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/base/istring.h"
#include "transfer/ftpprocesstext.h"
#include "transfer/transferprocessobject.h"

class ACatalog;
class AFtpCommandList;
class AFtpSession;
class ARepository;
class fileObject;

class ftpObject : public transferProcessObject {
public:
  static constexpr unsigned long ftpStartedEvent = 1035;
  static constexpr unsigned long ftpCompleteEvent = 1034;
  // Results of the three windows.
  static constexpr int windowNext = 0;
  static constexpr int windowBack = 2;

  ftpObject(ICnrCtl *container, IWindow *owner);
  ~ftpObject() override;

  void reset() override;
  // 0 when the transfer has begun, else the code of the step that ended it.
  int start() override;
  // 0, or 3 when the transfer cannot go on (no thread starts).
  int openLog() override;
  int closeLog() override;
  void transferLoop() override;
  // 0 go on with the next file, 3 stop.
  int transferObject(fileObject *file) override;
  // As the engine's, but when files were left out (Ignore) it says how many
  // and empties the Process List only of the items whose files all went.

  int issueCommand(const IString &command, int askOnRefusal, int plainMessage);
  // Sends every non-empty line; the digit of the last (2 when none). The
  // lines the host refused (4 or 5) are kept with their replies until the
  // next list, or until the user agrees to go on in spite of them.
  int issueCommandList(const IString &text);
  // Command and reply of each line of the last list that the host refused.
  const std::vector<IString> &refusedListCommands() const { return refusedList_; }
  void acceptRefusedListCommands() { refusedList_.clear(); }
  // PWD: 2 with workingDirectory() set, also where the host refuses PWD
  // (then the directory its CWDs led to); otherwise the digit.
  int queryWorkingDirectory();
  // The last PWD was refused: workingDirectory() is where the CWDs led.
  bool pwdRefused() const { return pwdRefused_; }
  int openConnection();
  void quit();

  virtual int showConnectWindow();
  virtual int showPrepareWindow();
  virtual int showDestinationWindow();
  // The three windows, shown modally with the owner window; each returns
  // windowNext, windowBack or cancel. The windows read and set the process,
  // so they stand above it: their unit registers them as the library loads.
  struct Windows {
    int (*connect)(ftpObject &process, IWindow *owner);
    int (*prepare)(ftpObject &process, IWindow *owner);
    int (*destination)(ftpObject &process, IWindow *owner);
  };
  static void setWindows(const Windows &windows);

  IString hostFileName(fileObject *file);
  int allocateFile(fileObject *file);

  IString ftpHost() const { return host_; }
  void setFtpHost(const IString &v) { host_ = v; }
  IString ftpUserid() const { return userid_; }
  void setFtpUserid(const IString &v) { userid_ = v; }
  IString ftpPassword() const { return password_; }
  void setFtpPassword(const IString &v) { password_ = v; }
  IString ftpAccount() const { return account_; }
  void setFtpAccount(const IString &v) { account_ = v; }
  IString ftpPort() const { return port_; }
  void setFtpPort(const IString &v) { port_ = v; }
  int ftpDoUpdateDsns() const { return doUpdateDsns_; }
  void setFtpDoUpdateDsns(int v) { doUpdateDsns_ = v; }
  int ftpDontUpdateDsns() const { return dontUpdateDsns_; }
  void setFtpDontUpdateDsns(int v) { dontUpdateDsns_ = v; }
  IString ftpMessage() const { return message_; }
  void setFtpMessage(const IString &v) { message_ = v; }
  IString workingDirectory() const { return workingDirectory_; }
  void setWorkingDirectory(const IString &v) { workingDirectory_ = v; }
  AFtpSession *ftpSession() const { return session_; }
  void setFtpSession(AFtpSession *session) { session_ = session; }
  AFtpCommandList *ftpCommandList() const { return commandList_; }
  IString ftpTraceFileName() const;
  int ftpTraceActive() const;
  void setFtpTraceActive(int value);
  std::ostream &ftpTraceStream();
  const kvt::transfer::SiteForms &siteForms() const { return forms_; }

  // The session's time limits for the next sessions (tests shorten them).
  void setSessionTimeLimits(long replyMs, long acceptMs);

private:
  enum State { cancelled = 0, running = -1, connectState = 5, prepareState = 6, destinationState = 7, beginState = 8 };

  int runStates(int state, int &result);
  void endWithoutTransfer();
  void deleteSession();
  void postToOwner(unsigned long event);
  // Comment lines of the trace: an empty line, "#", the text, "#".
  void traceBlock(const IString &text);
  void traceLine(const IString &text);
  // The working directory as the session's CWDs lead to it, in the form a
  // PWD gives (a trailing separator); empty when unknown.
  IString cwdDirectory() const;
  // Probes a data-set host's SITE syntax; empty on success, else the reason.
  IString probeSiteSyntax();
  int checkRepositoryHostType();
  // Per file.
  struct Names;
  bool formNames(fileObject *file, Names &names);
  int refuseFile(fileObject *file, const IString &reason);
  // Empty when found, else why not (a name or link that leads out of the
  // medium, a missing file).
  IString findLocalName(fileObject *file, IString &local);
  int rewriteShelf(fileObject *file, Names &names);
  int sendFile(fileObject *file, const Names &names);
  // A file of an internet site put to the host by the fetcher: 2, or the box's 8 or 9.
  int fetchFromInternet(fileObject *file);
  void recordForCatalogue(fileObject *file, const Names &names);
  int askAbortRetryIgnore(const IString &text);
  int sendOneFile(fileObject *file);
  // "source", "target" and "size" on the display thread, then the data event.
  void announce(const IString &source, const IString &target, double megabytes);
  // A refusal the host may lift later (4xx) stops the transfer like any
  // other; the user is told which file and the host's reply. stopTransfer.
  int stopAfterRefusal(fileObject *file, const IString &what);
  // The end message names what the session left on the host.
  IString completionNote() const override;
  // Takes out of the Process List the items none of whose files was left out.

  IString host_, userid_, password_, account_, port_;
  int doUpdateDsns_ = 0;
  int dontUpdateDsns_ = 0;
  AFtpSession *session_ = nullptr;
  // What the sessions of this run that are gone (a Retry starts a new one)
  // left on the host, for the end message.
  std::vector<IString> leftOnHost_;
  std::vector<IString> leftOnHostNotes_;  // where their copies are
  std::vector<std::pair<IString, IString>> putBackOnHost_;  // old copies and their targets
  std::vector<IString> earlierNotes_;  // earlier sessions' names left as they were
  AFtpCommandList *commandList_ = nullptr;
  IString message_;
  std::vector<IString> refusedList_;
  IString workingDirectory_;
  bool pwdRefused_ = false;
  kvt::transfer::SiteForms forms_;
  IString recallOption_;
  long replyLimitMs_ = 0;
  long acceptLimitMs_ = 0;
  bool announced_ = false;  // the file in hand was shown to the display
  bool transferred_ = false;  // the file in hand reached the host
  // "File <path>" of the file in hand, put into every failure box while
  // it is sent; empty outside a file.
  IString fileLine_;
  // Files of this run that were left out (Ignore); on the transfer thread.
};
