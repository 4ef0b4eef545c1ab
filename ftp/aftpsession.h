#pragma once

// AFtpSession: the suite's own FTP client. One session holds at most one
// control connection to one host and, while a transfer runs, one active-mode
// data connection (PORT over IPv4, EPRT over IPv6; the listening socket is
// bound to the control connection's local address and accepts only the
// control connection's peer).
//
// Callers log on with ftpOpenConnection, then hand command lines to
// ftpIssueCommand and read the returned digit, ftpMessageBuffer() and
// ftpVASKErrorCode(). Digits: 1 preliminary reply or data connection open,
// 2 done, 3 more input wanted, 4 or 5 refused by the host, 6 stopped or a
// command not sent (whole), 9 no reply or a local socket failure.
//
// Every blocking call waits at most a time limit on the calling thread; a
// call that runs out of time closes its socket (after a reply that did not
// come, with a QUIT that nothing waits for), so a later command on it fails
// at sending (238) instead of reading a stale reply, and the session is not
// used for another file. Uploads store under temporary names of the
// session's own and replace the target so that the host always keeps a
// whole copy under its name (docs/transfer.md). A transfer whose
// data connection failed still reads the host's final reply for it (within
// the reply limit, else the control connection is closed the same way), so
// the next command never gets the transfer's reply. A session is used by
// one thread at a time and never throws.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ftp/aftptracefile.h"
#include "ftp/ftphostjournal.h"
#include "ftp/asitecommands.h"
#include "platform/base/istring.h"
#include "platform/base/ivbase.h"
#include "platform/os/socket.h"
#include "platform/os/socketaddress.h"

class IWindow;
class AProgressWindow;
class AFtpLogonParameters;

// How long the session waits for the host.
struct AFtpTimeLimits {
  // 300 s for each reply line, listing or download block and each send: a
  // host may take minutes to mount a tape before it answers.
  std::chrono::milliseconds reply{300000};
  // 10 s for the host to open a data connection after it accepted the
  // transfer command.
  std::chrono::milliseconds accept{10000};
};

class AFtpSession : public IVBase {
public:
  // `option` is kept and read by nothing; `owner` owns the logon window.
  // Construction cannot fail: ftpVASKErrorCode() is 0 afterwards. The
  // session sends no notifications of its own.
  AFtpSession(int option, IWindow *owner);
  // Closes what is still open without a QUIT; callers end a connection with
  // ".QUIT" first.
  virtual ~AFtpSession();
  AFtpSession(const AFtpSession &) = delete;
  AFtpSession &operator=(const AFtpSession &) = delete;

  // The session's trace file and SITE command recorder; the FTP process
  // switches and reads them directly.
  std::unique_ptr<AFtpTraceFile> traceFile;
  std::unique_ptr<ASiteCommands> siteCommands;

  IString ftpMessageBuffer() const { return messageBuffer_; }
  // Names of ours that this session's uploads left on the host (a
  // temporary, an old copy put aside) and that are there still as far as
  // the session knows, each recorded in the user's journal of names left
  // on hosts (ftp/ftphostjournal.h) for the next session with the host to
  // settle; in the order they were left.
  const std::vector<IString> &ftpLeftOnHost() const { return leftOnHost_; }
  // Where the copies of those uploads are ("The old copy of X is on the
  // host as Y."), one text per upload, in order.
  const std::vector<IString> &ftpLeftOnHostNotes() const { return leftOnHostNotes_; }
  // Of those names, the old copies whose targets are missing, each with
  // its target: the next session puts them back instead of removing them.
  const std::vector<std::pair<IString, IString>> &ftpPutBackOnHost() const { return putBackOnHost_; }
  // What this session found of earlier sessions' names and left as it
  // was, one text each, saying what comes next: a name the host refused
  // to remove again, an old copy and its target both gone, a lock of
  // another machine's session the user did not break.
  const std::vector<IString> &ftpEarlierLeftoverNotes() const { return earlierNotes_; }
  // The directory the CWDs and CDUPs the host accepted lead to (see
  // sentDirectory_), for a host that refuses PWD.
  std::optional<IString> ftpCwdDirectory() const { return sentDirectory_; }
  // "Left on the host: A (the next session with this host removes it); B
  // (... puts it back as X).", then ftpEarlierLeftoverNotes(); empty when
  // there is nothing to tell.
  IString ftpLeftOnHostText() const;
  // What the next session does with each name: "A, B (the next session
  // with this host removes them); C (... puts it back as X)".
  static IString leftOnHostFates(const std::vector<IString> &removed,
                                 const std::vector<std::pair<IString, IString>> &putBack);
  unsigned long ftpVASKErrorCode() const { return errorNumber_; }
  unsigned long ftpWinsockErrorCode() const { return winsockError_; }
  IString ftpWinsockDll() const;
  IString ftpWinsockVersion() const;
  // Numeric address of the control connection's peer (dotted for IPv4,
  // "::1" form for IPv6); "0.0.0.0" without one.
  IString ftpHostAddress();
  unsigned char ftpHostType() const { return hostType_; }
  bool ftpIsHostType(unsigned char type) const { return hostType_ == type; }
  unsigned char ftpDPXServerType() const { return serverType_; }
  virtual void setFtpHostType(unsigned char type) { hostType_ = type; }
  virtual void setFtpDPXServerType(unsigned char type) { serverType_ = type; }
  void ftpSendProgressWindowData(AProgressWindow *window) { progressWindow_ = window; }
  // The progress window handed over; null when none.
  AProgressWindow *ftpProgressWindow() const { return progressWindow_; }

  void setFtpTimeLimits(const AFtpTimeLimits &limits) { limits_ = limits; }
  AFtpTimeLimits ftpTimeLimits() const { return limits_; }

  // a, CR LF, b when both are non-empty; otherwise a, b and CR LF.
  static IString ftpCombineMultiLineEditLines(const IString &a, const IString &b);
  // Blanks in a file name become "|" so that the name travels as one word
  // of a command line; the transfers turn them back.
  static IString ftpTranslateFileName(const IString &name);
  static IString FTPUnTranslateFileName(const IString &name);
  // Commands and replies (a message buffer) as a box shows them: each line
  // indented by three blanks, without CRs and without the last line end.
  static std::string ftpIndentedLines(const std::string &text);

  // Carries out one command line: an FTP command, an alias, a dot command
  // (.HOST, .USER, .PASS, .QUIT, .OPEN, .RETR, .STOR, .LIST, .verb) or a
  // "#" comment. A line holding CR, LF or NUL before its end is refused
  // with 6 and nothing is sent.
  unsigned char ftpIssueCommand(const IString &line);
  // Connects and logs on (USER, PASS, ACCT, SYST), showing the logon window
  // when the host refuses. 2 logged on, 9 no connection, otherwise the
  // digit of the refused step after the user cancelled.
  unsigned char ftpOpenConnection(AFtpLogonParameters *logon);
  // Shows the logon window modally: 0 after Logon, 1 after Cancel.
  int ftpShowLogonWindow(AFtpLogonParameters *logon, const IString &message);

  // Listing with LIST or NLST; keepServerMessages 1 keeps the host's
  // replies around the listing in the message buffer.
  unsigned char FTPDir(const IString &verb, int keepServerMessages, const IString &rest);
  // "RETR host local [type]": 2 when the local file was replaced.
  unsigned char FTPGet(const IString &line);
  // "STOR host local [type]": 2 when the host file was replaced. A 2 with
  // ftpVASKErrorCode() not 0: the file is in place, but the host stopped
  // answering a clean-up command after it (the message names it); the
  // session is not used for another file.
  unsigned char FTPPut(const IString &line);
  // The temporary name that this session stores hostName under: unique to
  // the session and the file, so that a late command of another session
  // never touches it. The same name for the same hostName all session long.
  IString FTPTempFileName(const IString &hostName);
  unsigned char ftpDeleteTempFile(const IString &hostName);
  // Buffered upload: start once (1 when ready for data), put each block,
  // end once with the stopped flag.
  unsigned char FTPStartPutBuffer(const IString &hostName, const IString &typeWord);
  double FTPPutBuffer(const char *bytes, double count);
  unsigned char FTPEndPutBuffer(const IString &hostName, int stopped);

private:
  enum class SendResult { Sent, Refused, Failed };

  // Control connection and replies.
  // Connects controlSocket_ (closing an earlier connection) and reads the
  // greeting; false with the connection closed on failure.
  bool FTPGetControlSocket(const IString &hostAndPort);
  SendResult FTPSendCommand(const IString &line);
  long FTPSendStringToServer(kvt::Socket &socket, const char *bytes, std::size_t length);
  // Reads one reply from the control connection into the message buffer;
  // its first digit, or 9 when it could not be read whole.
  unsigned char FTPGetResponse();
  enum class Piece { Line, Part, Closed, Failed };
  Piece readReplyPiece(std::string &piece);
  void failedReceive(unsigned long code, unsigned long socketError, const std::string &partial);
  void setError(unsigned long number, const IString &text, unsigned long socketError);
  void closeControl();

  // Interpreter.
  unsigned char sendToHost(const IString &callerLine, IString verb, const IString &rest);
  unsigned char refuseVerb(const IString &line, const IString &verb);
  void detectSystem();

  // Data connections.
  bool FTPGetListenSocket();
  bool FTPGetDataSocket();
  unsigned char readListing(std::string &listing);
  // After a data connection failed (not opened, or broken while receiving
  // or sending) the host still owes the transfer's final reply: reads it
  // within the reply limit so that the next command gets its own reply, or
  // closes the control connection as after a time-out when none comes. The
  // failure's error numbers and message stay as they were.
  void settleFailedTransfer();
  // A transfer command answered with other than a preliminary reply: drops
  // the listen socket and sets the refusal error, the command and the
  // host's reply set off by `gap`. The digit to return: 4, 5 or 9 as they
  // came, 9 for any other.
  unsigned char refuseTransfer(const IString &command, unsigned char digit, const char *gap);
  // Opens the data connection of a STOR to the temporary host name: 1 when
  // ready for data.
  unsigned char startStore(const IString &hostName, const IString &typeWord);
  // Puts the stored temporary in the target's place, or removes it after a
  // failed store; see docs/transfer.md for the roads per host.
  unsigned char finishStore(const IString &hostName, unsigned char result);
  // The host's final reply to the data of a STOR was not 2: the refusal
  // error, with the command and the reply.
  void refuseStoredData(const IString &hostName, unsigned char digit);
  // The old copy is renamed aside before the new one takes its name, and
  // deleted only after; a refused step puts everything back. With
  // onlyOverOldCopy, a host without an old copy gets `refusal` back.
  unsigned char replaceAside(const IString &hostName, const IString &tempName, unsigned char refusal,
                             bool onlyOverOldCopy);
  // The last step of the aside road: DELE of the old copy once the new one
  // is in place. Always 2 (the file is sent); an old copy the host keeps is
  // reported as left on the host, and a DELE without a reply keeps its
  // error number and message.
  unsigned char deleteAside(const IString &hostName, const IString &aside, const IString &tempName);
  // RNFR from, RNTO to: the digit of the first step that is not answered as
  // it should be (fromRefused when that was RNFR), or 2.
  unsigned char renameOnHost(const IString &from, const IString &to, bool &fromRefused);
  // Issues a clean-up command; the failure being reported stays in the
  // message buffer and error numbers.
  unsigned char issueQuietly(const IString &line);
  // A name of this session's own for key: unique per session and key.
  IString sessionName(const IString &hostName, const std::string &key);
  // After a time-out nothing more is asked of the host: QUIT goes out
  // without waiting for its reply and the connection is closed.
  void abandonControl();

  // Names left on the host (aftpsessionleftovers.cpp).
  // What of one target's uploads may be on the host: the names as sent,
  // its journal entry while it has one, and where the user was told the
  // copies are.
  struct Leftover {
    IString host;                // hostKey_ and user_ when they were left
    IString hostName;
    IString directory;           // relative names are under it (namesDirectory())
    IString aside;               // the old copy put aside; empty when none
    IString temp;                // the new copy's temporary; empty when none
    bool targetMissing = false;  // the target holds no copy
    bool told = false;           // the names were reported to the user
    IString where;
    kvt::ftp::LeftOnHost recorded;  // the journal entry as last written
  };
  // The directory relative names are under: the working directory the
  // host last reported, or else the one the session's CWDs lead to.
  IString namesDirectory() const;
  // The journal entry of one upload's leftovers, its names absolute where
  // the directory allows.
  kvt::ftp::LeftOnHost leftoverEntry(const Leftover &left) const;
  // The leftovers of the upload of hostName in the current directory;
  // null when none (leftoverFor makes them).
  Leftover *findLeftover(const IString &hostName);
  Leftover &leftoverFor(const IString &hostName);
  // Before a store under a relative name: the host's working directory,
  // asked once (PWD) while it is unknown, so that the journal's names are
  // absolute.
  void learnWorkingDirectory(const IString &hostName);
  // Adds the names to what the upload of hostName may have left on the
  // host and records them all in the journal (before anything moves, or
  // when an upload stops with them on the host): false when it cannot be
  // written.
  [[nodiscard]] bool recordLeftover(const IString &hostName, const IString &aside, const IString &temp,
                                    std::string *failure = nullptr);
  // Records them and adds to the message where the copies are (`where`)
  // and what is left on the host.
  void reportLeftOnHost(const IString &hostName, const IString &aside, const IString &temp, const IString &where);
  // The names given are no longer on the host: the journal keeps the rest
  // of the upload's entry, or drops it. Where the user was told of names
  // that remain, the message says again where they are.
  void forgetLeftover(const IString &hostName, const IString &aside, const IString &temp);
  // The old copy never left (or is back under) the target's name: the
  // next write of the upload's entry goes without it.
  void unlistAside(const IString &hostName, const IString &aside);
  // The target is known to hold no copy (the old one is aside).
  void noteTargetMissing(const IString &hostName);
  // Writes the entry of one target's leftovers, or drops it when none.
  bool writeLeftover(Leftover &left, std::string *failure);
  // "The old copy of X is on the host as Y, ..." from what is known.
  static IString whereText(const Leftover &left);
  // The note added to a message: where, and what is left on the host.
  IString leftNote(const Leftover &left, bool recorded, const std::string &failure) const;
  // ftpLeftOnHost() and its notes from the names told to the user.
  void refreshLeftOnHost();
  // The new copy has taken the target's name: an old copy that an earlier
  // try of the same upload left aside goes now. Always 2.
  unsigned char placed(const IString &hostName, const IString &tempName);
  // DELE of a temporary that is not to take the target's name (whole: its
  // store went through). One the host keeps (a refused DELE, then a 350 to
  // RNFR) or may keep (no reply, a 4xx, another reply to RNFR) is recorded
  // and reported as left; one RNFR finds absent is forgotten.
  void dropTemporary(const IString &hostName, const IString &tempName, bool whole);
  // After a logon: the journal's entries for this host and user are
  // settled before anything else is sent (once per connection).
  void settleLeftovers();
  // An entry whose session lock stands: where another machine holds it,
  // the user is asked whether to break it (once per lock); true when it
  // was broken. A refusal is added to ftpEarlierLeftoverNotes().
  bool userBreaksSessionLock(kvt::ftp::HostJournal &journal, const kvt::ftp::LeftOnHost &entry,
                             std::map<std::string, bool> &answers);
  // One entry; false when the host stopped answering. The names that were
  // settled are cleared from the entry; unfound is set when neither the
  // target nor the old copy is on the host.
  bool settleLeftover(kvt::ftp::LeftOnHost &entry, bool &unfound);
  // Gone: removed (2xx to DELE); Absent: the DELE was refused and the
  // host has no such name (RNFR refused); Kept: the DELE was refused and
  // the host has the name (350 to RNFR); Stays: the host may keep it (a
  // 4xx, or another reply to RNFR).
  enum class Removal { Gone, Absent, Kept, Stays, NoReply };
  Removal removeLeftover(const std::string &name);

  IWindow *ownerWindow_;
  int option_;
  unsigned long errorNumber_ = 0;
  unsigned long winsockError_ = 0;
  // The host's transfer type as far as the session knows it ("TYPE I"); a
  // blank when unknown (a new connection starts in the host's default).
  IString currentType_ = " ";
  IString messageBuffer_;
  AFtpTimeLimits limits_;

  kvt::Socket controlSocket_;
  kvt::Socket listenSocket_;
  kvt::Socket dataSocket_;
  kvt::SocketAddress localAddress_;
  kvt::SocketAddress hostAddress_;
  // Bytes received on the control connection after the last line taken.
  std::string controlInput_;
  // The last line ended with a CR that was the last byte received: an LF
  // that arrives next belongs to it.
  bool pendingLf_ = false;

  std::vector<char> transferBuffer_;
  int sendBufferSize_ = 0;
  AProgressWindow *progressWindow_ = nullptr;
  // When an upload last reported to the progress window (milliseconds of
  // tickCount), so that reports keep a frame apart from file to file too.
  unsigned long lastProgressTick_ = 0;
  unsigned char hostType_ = 0;
  unsigned char serverType_ = 0;
  // Temporary names: the session's first stem number, and the number each
  // host name (or its aside copy) was given.
  unsigned long tempBase_ = 0;
  std::map<std::string, unsigned long> tempNumbers_;
  // The address and port the connection reached ("192.0.2.7 21") and the
  // user id of the last USER: the journal's key for names left on the
  // host, whatever name of the host was typed. Entries of earlier versions
  // are under the host as typed ("localhost 21").
  IString hostKey_;
  IString typedHostKey_;
  IString user_;
  // Held while the control connection stands once an entry is recorded:
  // no other session settles this one's entries meanwhile.
  std::unique_ptr<kvt::os::LockFile> sessionLock_;
  std::string sessionLockName_;
  bool settled_ = false;
  // The working directory the host last reported (PWD), which relative
  // names are under; empty when unknown (a CWD, CDUP, REIN or USER since).
  IString workingDirectory_;
  // The directory the CWDs the host accepted lead to, for a host that
  // refuses PWD: absolute after a CWD to an absolute path, else relative
  // to the logon directory (empty there); unset when a step cannot be
  // followed (CDUP at the logon directory).
  std::optional<IString> sentDirectory_ = IString();
  std::vector<Leftover> leftovers_;
  std::vector<IString> leftOnHost_;
  std::vector<IString> leftOnHostNotes_;
  std::vector<std::pair<IString, IString>> putBackOnHost_;
  std::vector<IString> earlierNotes_;
};
