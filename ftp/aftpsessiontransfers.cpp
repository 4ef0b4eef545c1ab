// The session's data connections: listings, downloads and uploads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string_view>

#include "foundation/atracestream.h"
#include "ftp/aftpsession.h"
#include "ftp/ftpcommandtext.h"
#include "ftp/ftperrors.h"
#include "ftp/ftptracewindow.h"
#include "ftp/ftpuploadprogress.h"
#include "platform/os/atomicfile.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/files.h"
#include "platform/os/oserror.h"
#include "platform/os/socketerror.h"

namespace {

// Uploads read and send the local file in blocks of this size.
constexpr std::size_t uploadBlockLength = 65536;
// Send-buffer size assumed when the system reports none.
constexpr int defaultSendBufferSize = 8196;
// "The host did not answer the command below."
constexpr unsigned long noReplyText = 10829;
// "The host reported the download complete, but it sent another number of bytes than it announced."
constexpr unsigned long otherSizeText = 10830;

// The local file a download writes: the layer's temporary beside the
// target (created exclusively, never through a link, locked while it
// lives, swept once its writer is gone), renamed over the target only when
// the download is whole. A symbolic link at the target is replaced, never
// written through; a target the user may not write is kept.
class DownloadFile {
public:
  explicit DownloadFile(const IString &target) : file_(target.str(), kvt::os::AtomicFile::Mode::Transfer) {}
  bool open() { return file_.open(); }
  bool write(const char *bytes, std::size_t length) { return file_.write(std::string_view(bytes, length)); }
  // Not synced, as downloads never were: an fsync per file would slow a
  // run of many books.
  bool promote() { return file_.commit(kvt::os::IfExists::Replace, kvt::os::AtomicFile::Sync::No); }
  // Why the last step failed, for the user.
  static IString reason()
  {
    if (!kvt::os::lastErrorText().empty()) return IString(kvt::os::lastErrorText());
    if (kvt::os::lastErrno() != 0) return IString(std::strerror(kvt::os::lastErrno()));
    if (kvt::os::lastError() == KVT_ERROR_ACCESS_DENIED) return "It may not be written.";
    return "Error " + IString(kvt::os::lastError()) + ".";
  }

private:
  kvt::os::AtomicFile file_;
};

// The local file an upload sends, opened through the layer: a named pipe, a
// device or a directory is refused at once instead of holding the open, and
// a file whose in-place writer was killed reads its old contents. size() is
// the size at the open; an upload that reads another count fails.
class InputFile {
public:
  explicit InputFile(const IString &name)
  {
    struct stat status {};
    fd_ = kvt::os::openRegularFileForReading(name.str(), status);
    if (fd_ >= 0) {
      size_ = static_cast<long long>(status.st_size);
    } else if (kvt::os::lastError() == KVT_ERROR_BAD_FILE_TYPE) {
      reason_ = "It is not a regular file (a named pipe, a device or a socket).";
    } else if (kvt::os::lastError() == KVT_ERROR_ACCESS_DENIED && kvt::os::lastErrno() == 0) {
      reason_ = "It is a directory.";
    } else {
      reason_ = std::strerror(kvt::os::lastErrno());
    }
  }
  ~InputFile()
  {
    if (fd_ >= 0) ::close(fd_);
  }
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  long long size() const { return size_; }
  // Why the open failed, for the user.
  const IString &reason() const { return reason_; }

private:
  int fd_ = -1;
  long long size_ = -1;
  IString reason_;
};

struct TransferLine {
  IString verb;
  IString hostName;
  IString localName;
  IString typeWord;
};

TransferLine splitTransferLine(const IString &line)
{
  std::vector<IString> words = kvt::ftp::blankWords(line);
  TransferLine parts;
  if (words.size() > 0) parts.verb = words[0];
  if (words.size() > 1) parts.hostName = AFtpSession::FTPUnTranslateFileName(words[1]);
  if (words.size() > 2) parts.localName = AFtpSession::FTPUnTranslateFileName(words[2]);
  if (words.size() > 3) parts.typeWord = words[3];
  return parts;
}

// The TYPE command that a type word stands for, as the interpreter sends it,
// in the form the session remembers the host's type.
IString typeKeyOfWord(const IString &typeWord)
{
  IString word = IString::upperCase(typeWord);
  if (word.length() > 4) word = IString(word.str().substr(0, 4));
  if (word == "ASCI") return "TYPE A";
  if (word == "BINA") return "TYPE I";
  return kvt::ftp::typeKey(typeWord);
}

unsigned char sendFailureDigit(bool refused)
{
  return refused ? 6 : 9;
}

}  // namespace

IString AFtpSession::sessionName(const IString &hostName, const std::string &key)
{
  auto found = tempNumbers_.try_emplace(key, tempNumbers_.size()).first;
  return kvt::ftp::hostTempName(hostName, kvt::ftp::tempStem(tempBase_ + found->second));
}

IString AFtpSession::FTPTempFileName(const IString &hostName)
{
  return sessionName(hostName, hostName.str());
}

unsigned char AFtpSession::ftpDeleteTempFile(const IString &hostName)
{
  return ftpIssueCommand("DELE " + FTPTempFileName(hostName));
}

bool AFtpSession::FTPGetListenSocket()
{
  using namespace kvt::ftp;
  // Bound to the control connection's own address: the host reaches us
  // where it already does, and nobody else is offered a port elsewhere.
  kvt::SocketAddress bindAt = localAddress_;
  bindAt.port = 0;
  if (!listenSocket_.listen(bindAt, 1)) {
    debug_file << "AFtpSession::FTPGetListenSocket() bind() error." << std::endl
               << "WSAresult =" << listenSocket_.error() << std::endl;
    setError(kvt::ftp::listenBindFailed, text(10807), listenSocket_.error());
    return false;
  }
  std::optional<kvt::SocketAddress> bound = listenSocket_.localAddress();
  if (!bound) {
    debug_file << "AFtpSession::FTPGetListenSocket() getsockname() error." << std::endl
               << "WSAresult =" << listenSocket_.error() << std::endl;
    setError(kvt::ftp::listenAddressFailed, text(10807), listenSocket_.error());
    listenSocket_.close();
    return false;
  }
  // PORT on an IPv4 connection, EPRT on an IPv6 one.
  unsigned char digit = ftpIssueCommand(dataPortCommand(localAddress_, bound->port));
  if (digit != 2) {
    errorNumber_ = kvt::ftp::portRefused;
    IString reason = text(10811);
    // A refusal, as opposed to a lost connection, means no active mode.
    if (digit == 4 || digit == 5) reason += " " + text(10828);
    messageBuffer_ = ftpCombineMultiLineEditLines(messageBuffer_, reason);
    listenSocket_.close();
    return false;
  }
  return true;
}

bool AFtpSession::FTPGetDataSocket()
{
  listenSocket_.setTimeLimit(limits_.accept);
  // Only the host of the control connection may deliver or take the data.
  dataSocket_ = listenSocket_.accept(hostAddress_);
  winsockError_ = listenSocket_.error();
  listenSocket_.close();
  if (!dataSocket_.isOpen()) {
    debug_file << "AFtpSession::FTPGetDataSocket(): accept dataSocket error" << std::endl
               << "WSAerror = " << winsockError_ << std::endl;
    errorNumber_ = kvt::ftp::acceptFailed;
    messageBuffer_ = kvt::ftp::text(10809);
    settleFailedTransfer();
    return false;
  }
  sendBufferSize_ = dataSocket_.sendBufferSize();
  if (sendBufferSize_ <= 0) sendBufferSize_ = defaultSendBufferSize;
  dataSocket_.setTimeLimit(limits_.reply);
  return true;
}

void AFtpSession::settleFailedTransfer()
{
  const unsigned long error = errorNumber_;
  const unsigned long socketError = winsockError_;
  IString message = messageBuffer_;
  if (controlSocket_.isOpen()) {
    // A few preliminary replies may still come before the final one.
    unsigned char digit = FTPGetResponse();
    for (int more = 0; digit == 1 && more < 4; ++more) digit = FTPGetResponse();
    if (digit == 9 || digit == 1) {
      debug_file << "AFtpSession::settleFailedTransfer(): no final reply; connection closed." << std::endl;
      closeControl();
    } else {
      // The host's reason ("552 Quota exceeded") goes with the failure.
      message = ftpCombineMultiLineEditLines(message, messageBuffer_);
    }
  }
  errorNumber_ = error;
  winsockError_ = socketError;
  messageBuffer_ = message;
}

unsigned char AFtpSession::readListing(std::string &listing)
{
  listing.clear();
  unsigned long total = 0;
  int lines = 0;
  bool lastWasCr = false;
  for (;;) {
    long n = dataSocket_.receive(transferBuffer_.data(), transferBuffer_.size());
    if (n == 0) return 2;
    if (n < 0) {
      unsigned long socketError = dataSocket_.error();
      failedReceive(kvt::ftp::replyReceiveFailed, socketError, std::string());
      dataSocket_.close();
      return 9;
    }
    total += static_cast<unsigned long>(n);
    // Every line ends in CR LF, whether the host ended it with CR LF, a lone
    // CR or a lone LF.
    for (long i = 0; i < n; ++i) {
      char c = transferBuffer_[static_cast<std::size_t>(i)];
      if (c == '\n' && lastWasCr) {
        lastWasCr = false;
        continue;
      }
      lastWasCr = c == '\r';
      if (c == '\r' || c == '\n') {
        listing += "\r\n";
        if (++lines == 100) {
          kvt::ftp::putTraceLine(IString("   received ") + IString(total) + " bytes\r\n");
          lines = 0;
        }
      } else {
        listing += c;
      }
    }
  }
}

unsigned char AFtpSession::FTPDir(const IString &verb, int keepServerMessages, const IString &rest)
{
  unsigned char digit = ftpIssueCommand("TYPE A");
  if (digit != 2) return digit;

  if (!FTPGetListenSocket()) {
    debug_file << "AFtpSession::FTPDir(): FTPGetListenSocket error" << std::endl
               << messageBuffer_ << std::endl
               << "   winsock rc = " << winsockError_ << std::endl;
    return 9;
  }
  SendResult sent = FTPSendCommand(rest.isEmpty() ? verb : verb + " " + rest);
  if (sent != SendResult::Sent) {
    listenSocket_.close();
    return sendFailureDigit(sent == SendResult::Refused);
  }
  digit = FTPGetResponse();
  if (digit != 1) {
    listenSocket_.close();
    if (digit != 5 && digit != 9) {
      setError(kvt::ftp::listingRefused, kvt::ftp::textWith(10806, IString(unsigned(digit))), 0);
    }
    return digit;
  }
  IString opening = keepServerMessages ? messageBuffer_ : IString();
  if (!FTPGetDataSocket()) return 9;

  std::string listing;
  unsigned char got = readListing(listing);
  dataSocket_.close();
  if (got == 9) {
    settleFailedTransfer();
    return 9;
  }
  kvt::ftp::putTraceLine(IString(listing));

  digit = FTPGetResponse();
  if (digit == 9) return 9;
  messageBuffer_ = keepServerMessages ? opening + IString(listing) + messageBuffer_ : IString(listing);
  return digit;
}

unsigned char AFtpSession::refuseTransfer(const IString &command, unsigned char digit, const char *gap)
{
  using namespace kvt::ftp;
  listenSocket_.close();
  // The command goes with the reply (or with the reason there was none),
  // so that the user sees what was refused.
  IString reply = command + "\r\n" + messageBuffer_;
  // A 4 stays a 4: the host may lift it, and the caller tells it from a 9.
  if (digit == 4 || digit == 5) {
    setError(transferRefused, text(10816) + gap + reply, 0);
    return digit;
  }
  // No reply: the reason the reply could not be read follows the command.
  if (digit == 9) {
    setError(transferRefused, text(noReplyText) + gap + reply, 0);
    return digit;
  }
  setError(transferRefused, textWith(10817, IString(unsigned(digit))) + "\n\n" + reply, 0);
  return 9;
}

unsigned char AFtpSession::FTPGet(const IString &line)
{
  using namespace kvt::ftp;
  TransferLine parts = splitTransferLine(line);
  putTraceLine("# Receive " + parts.hostName + " as " + parts.localName + "\r\n");

  // Refused before anything goes to the host: a target the user may not
  // write, or a directory that takes no new file.
  DownloadFile file(parts.localName);
  if (!file.open()) {
    setError(kvt::ftp::localFileFailed, text(10818) + "\n" + parts.localName + "\n" + DownloadFile::reason(), 0);
    return 5;
  }

  if (!parts.typeWord.isEmpty() && typeKeyOfWord(parts.typeWord) != currentType_) {
    unsigned char digit = ftpIssueCommand(parts.typeWord);
    if (digit != 2) {
      debug_file << "AFtpSession::FTPGet() - command failed: " << parts.typeWord << std::endl;
      return digit;
    }
  }

  if (!FTPGetListenSocket()) return 9;
  const IString retrieve = parts.verb + " " + parts.hostName;
  SendResult sent = FTPSendCommand(retrieve);
  if (sent != SendResult::Sent) {
    listenSocket_.close();
    return sendFailureDigit(sent == SendResult::Refused);
  }
  unsigned char digit = FTPGetResponse();
  if (digit != 1) {
    digit = refuseTransfer(retrieve, digit, "\r\n\r\n");
    debug_file << "AFtpSession::FTPGet(): " << messageBuffer_ << std::endl;
    return digit;
  }
  // The size a host announces ("150 ... (1234 bytes)") is checked in
  // binary type only: text lines may change their ends on the way.
  const long long announced = currentType_ == "TYPE I" ? announcedSize(messageBuffer_).value_or(-1) : -1;
  if (!FTPGetDataSocket()) return 9;

  std::size_t blockLength = std::min(static_cast<std::size_t>(sendBufferSize_), transferBuffer_.size());
  long long totalBytes = 0;
  bool receiveFailed = false;
  bool writeFailed = false;
  IString writeFailure;
  for (;;) {
    long n = dataSocket_.receive(transferBuffer_.data(), blockLength);
    if (n == 0) break;
    if (n < 0) {
      unsigned long socketError = dataSocket_.error();
      setError(kvt::ftp::dataReceiveFailed, text(socketError == kvt::KVT_WSAEINTR ? 10812 : 10813), socketError);
      receiveFailed = true;
      break;
    }
    if (!file.write(transferBuffer_.data(), static_cast<std::size_t>(n))) {
      writeFailed = true;
      writeFailure = DownloadFile::reason();
      break;
    }
    totalBytes += n;
  }
  debug_file << "AFtpSession::FTPGet() End download of file.  totalBytesRead = " << totalBytes << std::endl;
  dataSocket_.close();
  if (receiveFailed) {
    settleFailedTransfer();
    return 9;
  }

  digit = FTPGetResponse();
  if (writeFailed) {
    // Out of space or a failing disk: the old file stays as it was.
    setError(kvt::ftp::localFileFailed, text(10818) + "\n" + parts.localName + "\n" + writeFailure, 0);
    return 5;
  }
  if (digit != 2) return 5;
  if (announced >= 0 && announced != totalBytes) {
    // The host said the transfer was complete, yet another count arrived:
    // the old file stays as it was.
    setError(kvt::ftp::dataReceiveFailed,
             text(otherSizeText) + "\n" + parts.hostName + ": the host announced " + IString(announced) + " bytes, " +
                 IString(totalBytes) + " arrived. " + parts.localName + " was not changed.",
             0);
    return 5;
  }
  if (!file.promote()) {
    setError(kvt::ftp::localFileFailed, text(10818) + "\n" + parts.localName + "\n" + DownloadFile::reason(), 0);
    return 5;
  }
  return 2;
}

unsigned char AFtpSession::startStore(const IString &hostName, const IString &typeWord)
{
  using namespace kvt::ftp;
  IString tempName = FTPTempFileName(hostName);
  learnWorkingDirectory(hostName);
  // Sent only when the host is not known to be in that type already (one
  // round trip less per file of a transfer). The host may refuse it; the
  // upload goes on as before.
  if (!typeWord.isEmpty() && typeKeyOfWord(typeWord) != currentType_) ftpIssueCommand(typeWord);

  if (!FTPGetListenSocket()) return 9;
  const IString store = "STOR " + tempName;
  SendResult sent = FTPSendCommand(store);
  if (sent != SendResult::Sent) {
    listenSocket_.close();
    return sendFailureDigit(sent == SendResult::Refused);
  }
  unsigned char digit = FTPGetResponse();
  if (digit != 1) {
    digit = refuseTransfer(store, digit, "\n\n");
    // No reply: the host may have made the file all the same.
    if (digit == 9) reportLeftOnHost(hostName, IString(), tempName, IString());
    return digit;
  }
  if (!FTPGetDataSocket()) {
    messageBuffer_ = store + "\r\n" + messageBuffer_;
    if (!controlSocket_.isOpen()) reportLeftOnHost(hostName, IString(), tempName, IString());
    return 9;
  }
  return 1;
}

unsigned char AFtpSession::issueQuietly(const IString &line)
{
  const IString message = messageBuffer_;
  const unsigned long error = errorNumber_;
  const unsigned long socketError = winsockError_;
  const unsigned char digit = ftpIssueCommand(line);
  messageBuffer_ = message;
  errorNumber_ = error;
  winsockError_ = socketError;
  return digit;
}

unsigned char AFtpSession::renameOnHost(const IString &from, const IString &to, bool &fromRefused)
{
  unsigned char digit = ftpIssueCommand("RNFR " + from);
  fromRefused = digit != 3;
  if (digit != 3) {
    // A reply that is neither a go-ahead nor a refusal counts as none.
    if (digit != 4 && digit != 5 && digit != 6) digit = 9;
    if (digit == 9 && errorNumber_ == 0) errorNumber_ = kvt::ftp::commandRefused;
    return digit;
  }
  return ftpIssueCommand("RNTO " + to);
}

unsigned char AFtpSession::replaceAside(const IString &hostName, const IString &tempName, unsigned char refusal,
                                        bool onlyOverOldCopy)
{
  const IString refusalMessage = messageBuffer_;
  const unsigned long refusalError = errorNumber_;
  const IString aside = sessionName(hostName, "aside\n" + hostName.str());
  const IString newAsTemp = "The new copy of " + hostName + " is on the host as " + tempName + ".";
  // RNFR of the target tells whether there is an old copy to keep.
  unsigned char digit = ftpIssueCommand("RNFR " + hostName);
  if (digit == 9 || digit == 6) {
    reportLeftOnHost(hostName, IString(), tempName, newAsTemp);
    return digit;
  }
  if (digit != 3 && digit != 5) {
    // The host cannot say now whether there is an old copy: nothing moves.
    if (errorNumber_ == 0) errorNumber_ = kvt::ftp::commandRefused;
    dropTemporary(hostName, tempName, true);
    return digit == 4 ? 4 : 9;
  }
  const bool oldCopy = digit == 3;
  if (!oldCopy) noteTargetMissing(hostName);
  if (!oldCopy && onlyOverOldCopy) {
    // A rename refused with no old copy in the way is a refusal.
    messageBuffer_ = refusalMessage;
    errorNumber_ = refusalError;
    dropTemporary(hostName, tempName, true);
    return refusal;
  }
  if (oldCopy) {
    // Before anything moves, the journal holds the names; without it the
    // old copy stays where it is.
    std::string failure;
    if (!recordLeftover(hostName, aside, tempName, &failure)) {
      // The reason leads; the host's go-ahead for the rename that was
      // not made is no news to the user.
      const IString reason = "The old copy of " + hostName +
                             " was not put aside: the record of names left on hosts cannot be written. " +
                             IString(failure);
      messageBuffer_ = onlyOverOldCopy ? ftpCombineMultiLineEditLines(reason, refusalMessage) : reason;
      errorNumber_ = onlyOverOldCopy ? refusalError : kvt::ftp::localFileFailed;
      dropTemporary(hostName, tempName, true);
      return onlyOverOldCopy ? refusal : 5;
    }
    digit = ftpIssueCommand("RNTO " + aside);
    if (digit == 9 || digit == 6) {
      reportLeftOnHost(hostName, aside, tempName,
                       "The old copy of " + hostName + " is on the host as " + hostName + " or as " + aside + ". " +
                           newAsTemp);
      return digit;
    }
    if (digit != 2) {
      // The old copy stayed under its name: only the temporary is left to
      // tell of, and the entry is written with it alone.
      unlistAside(hostName, aside);
      dropTemporary(hostName, tempName, true);
      return digit;
    }
  }
  bool fromRefused = false;
  digit = renameOnHost(tempName, hostName, fromRefused);
  if (digit == 2) return placed(hostName, tempName);
  if (digit == 9 || digit == 6) {
    // No reply: the old copy stays whole under the aside name.
    const IString newAt = fromRefused ? newAsTemp
                                      : "The new copy of " + hostName + " is on the host as " + hostName + " or as " +
                                            tempName + ".";
    if (oldCopy)
      reportLeftOnHost(hostName, aside, tempName,
                       "The old copy of " + hostName + " is on the host as " + aside + ". " + newAt);
    else
      reportLeftOnHost(hostName, IString(), tempName, newAt);
    return digit;
  }
  if (!oldCopy) {
    dropTemporary(hostName, tempName, true);
    return digit;
  }
  // The rename into the freed name was refused too: a refusal. The old copy
  // goes back; where the host refuses that, both copies stay where they are
  // and the user is told where.
  const IString failure = messageBuffer_;
  const unsigned long failureError = errorNumber_;
  unsigned char back = ftpIssueCommand("RNFR " + aside);
  if (back == 3) back = ftpIssueCommand("RNTO " + hostName);
  if (back == 2) {
    messageBuffer_ = failure;
    errorNumber_ = failureError;
    unlistAside(hostName, aside);
    dropTemporary(hostName, tempName, true);
    return digit;
  }
  messageBuffer_ = ftpCombineMultiLineEditLines(failure, messageBuffer_);
  errorNumber_ = back == 9 ? errorNumber_ : failureError;
  if (back == 9 || back == 6) {
    reportLeftOnHost(hostName, aside, tempName,
                     "The old copy of " + hostName + " is on the host as " + aside + ". " + newAsTemp);
    return back;
  }
  noteTargetMissing(hostName);
  reportLeftOnHost(hostName, aside, tempName,
                   "The old copy of " + hostName + " is on the host as " + aside + ", and " + hostName +
                       " is missing on the host. " + newAsTemp);
  return digit;
}

unsigned char AFtpSession::placed(const IString &hostName, const IString &tempName)
{
  Leftover *left = findLeftover(hostName);
  const IString aside = left ? left->aside : IString();
  if (left) left->targetMissing = false;
  if (aside.isEmpty()) {
    forgetLeftover(hostName, IString(), tempName);
    return 2;
  }
  return deleteAside(hostName, aside, tempName);
}

unsigned char AFtpSession::deleteAside(const IString &hostName, const IString &aside, const IString &tempName)
{
  const unsigned char digit = ftpIssueCommand("DELE " + aside);
  if (digit == 2) {
    forgetLeftover(hostName, aside, tempName);
    errorNumber_ = 0;
    return 2;
  }
  // The new copy is in place: the file counts as sent either way. The
  // temporary has its name; the old copy is what is left.
  if (Leftover *left = findLeftover(hostName)) left->temp = IString();
  const IString where = "The new copy of " + hostName + " is in place; the old copy is on the host as " + aside + ".";
  if (digit == 9 || digit == 6) {
    // The host stopped answering: the message names the DELE, and the
    // error number stays for the caller to stop at.
    reportLeftOnHost(hostName, aside, IString(), where);
    return 2;
  }
  const IString message = messageBuffer_;
  reportLeftOnHost(hostName, aside, IString(), where);
  messageBuffer_ = message;
  errorNumber_ = 0;
  winsockError_ = 0;
  return 2;
}

void AFtpSession::refuseStoredData(const IString &hostName, unsigned char digit)
{
  if (digit == 2) return;
  // A reply that could not be read keeps its own number and its reason,
  // after the command it was owed for.
  if (digit == 9) {
    messageBuffer_ = kvt::ftp::text(noReplyText) + "\n\nSTOR " + FTPTempFileName(hostName) + "\r\n" + messageBuffer_;
    return;
  }
  setError(kvt::ftp::transferRefused,
           kvt::ftp::text(10816) + "\n\nSTOR " + FTPTempFileName(hostName) + "\r\n" + messageBuffer_, 0);
}

unsigned char AFtpSession::finishStore(const IString &hostName, unsigned char result)
{
  const IString tempName = FTPTempFileName(hostName);
  if (result != 2) {
    // Nothing half-stored stays behind; the caller sees the first failure.
    dropTemporary(hostName, tempName, false);
    return result;
  }
  // A data-set host never renames over an existing data set: the old copy
  // goes aside first.
  if (hostType_ == 1) return replaceAside(hostName, tempName, 2, false);
  // Other hosts take the new copy over the old one in one rename, so the
  // name never lacks a whole copy.
  bool fromRefused = false;
  const unsigned char digit = renameOnHost(tempName, hostName, fromRefused);
  if (digit == 2) return placed(hostName, tempName);
  if (digit == 9 || digit == 6) {
    reportLeftOnHost(hostName, IString(), tempName,
                     "The new copy of " + hostName + " is on the host as " +
                         (fromRefused ? tempName : hostName + " or as " + tempName) + ".");
    return digit;
  }
  // RNTO refused: a host that will not rename over an existing file gets
  // the road of the data-set hosts; otherwise the refusal stands.
  if (digit == 5 && !fromRefused) return replaceAside(hostName, tempName, digit, true);
  dropTemporary(hostName, tempName, true);
  return digit;
}

unsigned char AFtpSession::FTPPut(const IString &line)
{
  using namespace kvt::ftp;
  errorNumber_ = 0;
  TransferLine parts = splitTransferLine(line);
  putTraceLine("\r\n# Transfer " + parts.localName + " to " + parts.hostName + "\r\n");
  if (traceFile->active()) {
    traceFile->stream() << "\r\n# Transfer " << parts.localName << " to " << parts.hostName << "\r\n" << std::flush;
  }

  // Opened before anything goes to the host, so a missing file leaves
  // nothing behind there.
  InputFile file(parts.localName);
  if (!file.isOpen()) {
    setError(kvt::ftp::localFileFailed, text(10818) + "\n" + parts.localName + "\n" + file.reason(), 0);
    return 5;
  }
  long long fileSize = file.size();

  unsigned char digit = startStore(parts.hostName, parts.typeWord);
  if (digit != 1) return digit;

  UploadProgress progress(tickCount(), lastProgressTick_, static_cast<double>(fileSize));
  double bytesSent = 0;
  unsigned char result = 0;
  bool sendFailed = false;
  std::vector<char> block(uploadBlockLength);
  for (;;) {
    ssize_t got = kvt::os::prim::readSome(file.fd(), block.data(), block.size());
    if (got == 0) break;
    if (got < 0) {
      setError(kvt::ftp::localReadFailed, "Error reading input file.", 0);
      debug_file << "AFtpSession::FTPPut() - read of source file failed." << std::endl;
      result = 9;
      break;
    }
    long sent = FTPSendStringToServer(dataSocket_, block.data(), static_cast<std::size_t>(got));
    if (sent != got) {
      debug_file << "AFtpSession::FTPPut() - Not all bytes were sent." << std::endl;
      sendFailed = sent < 0;
      result = 9;
      break;
    }
    bytesSent += static_cast<double>(sent);
    if (progressWindow_) {
      if (uploadStopRequested()) {
        debug_file << "AFtpSession::FTPPut() - User canceled in ProgressWindow." << std::endl;
        result = 6;
        break;
      }
      UploadProgress::Report report = progress.blockSent(static_cast<unsigned long>(sent), tickCount());
      if (report.due) reportUploadProgress(progressWindow_, report.bytesSent, report.rate);
    }
  }
  lastProgressTick_ = progress.lastReportTick();
  dataSocket_.close();
  if (sendFailed) {
    // The host broke the data connection; its reply is read if it comes.
    // While the control connection stands, the partial temporary goes.
    settleFailedTransfer();
    messageBuffer_ = "STOR " + FTPTempFileName(parts.hostName) + "\r\n" + messageBuffer_;
    dropTemporary(parts.hostName, FTPTempFileName(parts.hostName), false);
    return 9;
  }

  if (result == 0) {
    result = FTPGetResponse();
    refuseStoredData(parts.hostName, result);
  } else {
    IString message = messageBuffer_;
    unsigned long error = errorNumber_;
    FTPGetResponse();
    messageBuffer_ = message;
    errorNumber_ = error;
  }
  // A file that shrank or grew while it was read is not what the host
  // would keep: the temporary goes and the host's copy stays.
  if (result != 6 && bytesSent != static_cast<double>(fileSize) && errorNumber_ == 0) {
    setError(kvt::ftp::incompleteUpload,
             "The local file " + parts.localName + " changed while it was sent: it had " + IString(fileSize) +
                 " bytes when it was opened, " + IString(static_cast<long long>(bytesSent)) + " were read.",
             0);
    result = 5;
  }
  return finishStore(parts.hostName, result);
}

unsigned char AFtpSession::FTPStartPutBuffer(const IString &hostName, const IString &typeWord)
{
  errorNumber_ = 0;
  return startStore(hostName, typeWord);
}

double AFtpSession::FTPPutBuffer(const char *bytes, double count)
{
  std::size_t length = count > 0 ? static_cast<std::size_t>(count) : 0;
  long sent = FTPSendStringToServer(dataSocket_, bytes, length);
  if (sent != static_cast<long>(length)) debug_file << "AFtpSession::FTPPutBuffer() - Not all bytes were sent." << std::endl;
  return static_cast<double>(sent);
}

unsigned char AFtpSession::FTPEndPutBuffer(const IString &hostName, int stopped)
{
  debug_file << "AFtpSession::FTPEndPutBuffer() hostName = " << hostName << std::endl
             << "AFtpSession::FTPEndPutBuffer() tempName = " << FTPTempFileName(hostName) << std::endl;
  dataSocket_.close();
  unsigned char result = FTPGetResponse();
  if (stopped) result = 6;
  else refuseStoredData(hostName, result);
  if (result == 2) {
    debug_file << "AFtpSession::FTPEndPutBuffer() Delete original file " << hostName << std::endl
               << "AFtpSession::FTPEndPutBuffer() Rename from " << FTPTempFileName(hostName) << std::endl;
  }
  return finishStore(hostName, result);
}
