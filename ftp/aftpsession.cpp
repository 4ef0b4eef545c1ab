// The session's core: construction, the control connection, sending command
// lines and reading replies.
#include "ftp/aftpsession.h"
#include "platform/os/lockfile.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <cctype>
#include <ostream>

#include "foundation/atracestream.h"
#include "ftp/ftpcommandtext.h"
#include "ftp/ftperrors.h"
#include "ftp/ftptracewindow.h"
#include "platform/os/socketerror.h"

namespace {

// The FTP control port, used when no port is given.
constexpr std::uint16_t ftpControlPort = 21;
// A reply line is taken in pieces of at most this many bytes.
constexpr std::size_t replyPieceLength = 254;
// The session's work buffer for listings and downloads.
constexpr std::size_t transferBufferLength = 65536;
// 1 s for the QUIT after a time-out to leave: it goes into an idle
// connection's empty send buffer, and nothing waits for its reply.
constexpr std::chrono::milliseconds quitAfterTimeOutLimit{1000};
// Stem numbers of one session's temporary names lie in a range of this
// size, so that the sessions of one process never share a name.
constexpr unsigned long tempNumbersPerSession = 65536;

// The first stem number of a new session: a random start per process,
// then one range per session.
unsigned long nextTempBase()
{
  static const unsigned long processBase = std::random_device{}() % kvt::ftp::tempStemCount;
  static std::atomic<unsigned long> sessions{0};
  return (processBase + sessions.fetch_add(1) * tempNumbersPerSession) % kvt::ftp::tempStemCount;
}

bool startsWithCode(const std::string &line)
{
  return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
         std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]));
}

// Text of a failed receive: the time limit ran out, the host reset the
// connection, or something else broke it.
unsigned long receiveFailureText(unsigned long socketError)
{
  if (socketError == kvt::KVT_WSAEINTR) return 10812;
  if (socketError == kvt::KVT_WSAECONNRESET) return 10805;
  return 10813;
}

// Text of a control connection that could not be made: the host refused
// it, no route leads to the host, or it did not answer in time.
unsigned long connectFailureText(unsigned long socketError)
{
  switch (socketError) {
  case kvt::KVT_WSAECONNREFUSED: return 10826;
  case kvt::KVT_WSAENETUNREACH:
  case kvt::KVT_WSAEHOSTUNREACH:
  case kvt::KVT_WSAENETDOWN:
  case kvt::KVT_WSAEHOSTDOWN: return 10827;
  default: return 10803;
  }
}

}  // namespace

AFtpSession::AFtpSession(int option, IWindow *owner)
    : traceFile(std::make_unique<AFtpTraceFile>()), siteCommands(std::make_unique<ASiteCommands>()),
      ownerWindow_(owner), option_(option), transferBuffer_(transferBufferLength), tempBase_(nextTempBase())
{
  enableNotification();
}

AFtpSession::~AFtpSession()
{
  debug_file << "AFtpSession::~AFtpSession() entry." << std::endl;
  traceFile->setActive(0);
  debug_file << "AFtpSession::~AFtpSession() exit." << std::endl;
}

IString AFtpSession::ftpWinsockDll() const
{
  // The sockets are the system's own; there is no library to load by name.
  return "POSIX sockets";
}

IString AFtpSession::ftpWinsockVersion() const
{
  return "1.1";
}

IString AFtpSession::ftpHostAddress()
{
  if (auto peer = controlSocket_.peerAddress()) return peer->dotted();
  return "0.0.0.0";
}

IString AFtpSession::ftpCombineMultiLineEditLines(const IString &a, const IString &b)
{
  if (!a.isEmpty() && !b.isEmpty()) return a + "\r\n" + b;
  return a + b + "\r\n";
}

IString AFtpSession::ftpTranslateFileName(const IString &name)
{
  IString result = name;
  return result.change(" ", "|");
}

IString AFtpSession::FTPUnTranslateFileName(const IString &name)
{
  IString result = name;
  return result.change("|", " ");
}

std::string AFtpSession::ftpIndentedLines(const std::string &text)
{
  std::string lines = "   ";
  for (const char c : text) {
    if (c == '\r') continue;
    lines += c;
    if (c == '\n') lines += "   ";
  }
  while (!lines.empty() && (lines.back() == ' ' || lines.back() == '\n')) lines.pop_back();
  return lines;
}

void AFtpSession::setError(unsigned long number, const IString &text, unsigned long socketError)
{
  errorNumber_ = number;
  messageBuffer_ = text;
  winsockError_ = socketError;
}

void AFtpSession::closeControl()
{
  controlSocket_.close();
  // The connection's entries in the journal may be settled from now on.
  sessionLock_.reset();
  sessionLockName_.clear();
  controlInput_.clear();
  pendingLf_ = false;
}

void AFtpSession::abandonControl()
{
  if (controlSocket_.isOpen()) {
    static const char quit[] = "QUIT\r\n";
    kvt::ftp::putTraceLine(quit);
    debug_file << "AFtpSession::abandonControl(): no reply in time; QUIT sent and connection closed." << std::endl;
    controlSocket_.setTimeLimit(quitAfterTimeOutLimit);
    controlSocket_.send(quit, sizeof quit - 1);
  }
  closeControl();
}

bool AFtpSession::FTPGetControlSocket(const IString &hostAndPort)
{
  using namespace kvt::ftp;
  debug_file << "AFtpSession::FTPGetControlSocket() entry." << std::endl;
  errorNumber_ = 0;
  winsockError_ = 0;
  closeControl();

  std::vector<IString> words = blankWords(hostAndPort);
  IString host = words.empty() ? IString() : words[0];
  IString portText = words.size() > 1 ? words[1] : IString();

  std::uint16_t port = ftpControlPort;
  // "[::1]", "[::1]:2121" and "host:2121" as typed; a port of its own
  // after the host wins.
  const std::optional<kvt::HostText> typed = kvt::parseHostText(host.str());
  if (!typed) {
    debug_file << "AFtpSession::FTPGetControlSocket() bad host " << host << std::endl;
    setError(kvt::ftp::hostNotFound, textWith(10801, host), kvt::KVT_WSAHOST_NOT_FOUND);
    return false;
  }
  if (typed->port != 0) port = typed->port;
  if (!portText.isEmpty()) {
    unsigned long value = portText.isDigits() ? portText.asUnsigned() : 0;
    if (value == 0 || value > 65535) {
      debug_file << "AFtpSession::FTPGetControlSocket() bad port " << portText << std::endl;
      setError(kvt::ftp::hostNotResponding, textWith(10803, host), kvt::KVT_WSAEINVAL);
      return false;
    }
    port = static_cast<std::uint16_t>(value);
  }

  unsigned long resolveError = 0;
  std::vector<kvt::SocketAddress> addresses = kvt::Socket::resolve(typed->host, port, resolveError);
  if (addresses.empty()) {
    debug_file << "AFtpSession::FTPGetControlSocket() gethostbyname() error." << std::endl
               << "                                WSAerror = " << resolveError << std::endl;
    setError(kvt::ftp::hostNotFound, textWith(10801, host), resolveError);
    return false;
  }

  controlSocket_.setTimeLimit(limits_.reply);
  bool connected = false;
  for (const kvt::SocketAddress &address : addresses) {
    if (controlSocket_.connect(address)) {
      hostAddress_ = address;
      connected = true;
      break;
    }
  }
  if (!connected) {
    debug_file << "AFtpSession::FTPGetControlSocket() connect() error." << std::endl
               << "                                WSAerror = " << controlSocket_.error() << std::endl;
    setError(kvt::ftp::hostNotResponding, textWith(connectFailureText(controlSocket_.error()), host),
             controlSocket_.error());
    closeControl();
    return false;
  }

  std::optional<kvt::SocketAddress> local = controlSocket_.localAddress();
  if (!local) {
    setError(kvt::ftp::controlAddressFailed, text(10804), controlSocket_.error());
    closeControl();
    return false;
  }
  localAddress_ = *local;
  // A new connection starts in the host's default transfer type.
  currentType_ = " ";
  hostKey_ = IString(hostAddress_.dotted()) + " " + IString(unsigned(port));
  typedHostKey_ = IString(typed->host) + " " + IString(unsigned(port));
  user_ = IString();
  settled_ = false;
  workingDirectory_ = IString();
  sentDirectory_ = IString();

  IString initial = IString("# Initial response from host FTP server at ") + host + "\r\n";
  kvt::ftp::putTraceLine(initial);
  if (traceFile->active()) traceFile->stream() << initial << std::flush;

  // Preliminary replies (such as 120) come before the real greeting.
  IString greeting;
  unsigned char digit;
  do {
    digit = FTPGetResponse();
    greeting += messageBuffer_;
  } while (digit == 1);

  if (digit == 2) {
    messageBuffer_ = greeting;
    return true;
  }

  closeControl();
  IString prefix;
  if (digit != 9 && digit != 5) prefix = textWith(10806, IString(unsigned(digit)));
  errorNumber_ = kvt::ftp::greetingRefused;
  // After a failed receive the greeting text already says what broke.
  messageBuffer_ = prefix.isEmpty() ? greeting : prefix + "\n" + greeting;
  return false;
}

AFtpSession::SendResult AFtpSession::FTPSendCommand(const IString &line)
{
  messageBuffer_ = IString();
  errorNumber_ = 0;
  winsockError_ = 0;
  if (line.isEmpty()) {
    debug_file << "AFtpSession::FTPSendCommand() exit. No command" << std::endl;
    return SendResult::Sent;
  }
  if (kvt::ftp::holdsLineBreak(line)) {
    // A line break inside the line would send the host a second command.
    messageBuffer_ = "Command not sent: it holds a line break or NUL character.";
    debug_file << "AFtpSession::FTPSendCommand() exit. Line break inside the command." << std::endl;
    return SendResult::Refused;
  }

  std::string buffer = line.str();
  if (buffer.back() != '\n') buffer += "\r\n";
  IString traced = kvt::ftp::maskedCommand(buffer);

  kvt::ftp::putTraceLine(traced);
  if (traceFile->active()) traceFile->stream() << "\r\n" << traced << std::flush;
  debug_file << "AFtpSession::FTPSendCommand(): " << IString::stripBlanks(traced) << std::endl;

  long sent = FTPSendStringToServer(controlSocket_, buffer.data(), buffer.size());
  if (sent == static_cast<long>(buffer.size())) return SendResult::Sent;

  IString report = IString("Incorrect bytecount sent for command sent to host.\r\n   Command: ") + traced +
                   "   Expected: " + IString(buffer.size()) + "  Sent: " + IString(sent) + "\r\n";
  kvt::ftp::putTraceLine(report);
  debug_file << "AFtpSession::FTPSendCommand() - bad return from sendStringToServer()" << report << std::endl;
  return SendResult::Failed;
}

long AFtpSession::FTPSendStringToServer(kvt::Socket &socket, const char *bytes, std::size_t length)
{
  if (length < 1) return 0;
  socket.setTimeLimit(limits_.reply);
  long sent = socket.send(bytes, length);
  if (sent == static_cast<long>(length)) return sent;

  winsockError_ = socket.error();
  if (winsockError_ == kvt::KVT_WSAEINTR) {
    errorNumber_ = kvt::ftp::sendTimedOut;
    messageBuffer_ = kvt::ftp::text(10812);
    // The host stopped taking data: the socket is of no further use.
    if (&socket == &controlSocket_) closeControl();
    else socket.close();
  } else {
    errorNumber_ = kvt::ftp::sendFailed;
    messageBuffer_ = kvt::ftp::text(10819);
  }
  kvt::ftp::putTraceLine(IString("\r\nWinsock error ") + IString(winsockError_) + " from send() command\r\n");
  debug_file << "AFtpSession::FTPSendStringToServer() exit. Winsock error code = " << winsockError_ << std::endl;
  return -1;
}

void AFtpSession::failedReceive(unsigned long code, unsigned long socketError, const std::string &partial)
{
  IString message = kvt::ftp::text(socketError == 0 ? 10813 : receiveFailureText(socketError));
  // What did arrive stays visible behind the reason.
  if (!partial.empty()) message += IString("\n") + IString(partial);
  setError(code, message, socketError);
  if (socketError == kvt::KVT_WSAEINTR) {
    debug_file << "AFtpSession::FTPGetResponse(): !!! TIMEOUT !!!" << std::endl;
  }
}

AFtpSession::Piece AFtpSession::readReplyPiece(std::string &piece)
{
  char input[4096];
  for (;;) {
    if (pendingLf_ && !controlInput_.empty()) {
      if (controlInput_[0] == '\n') controlInput_.erase(0, 1);
      pendingLf_ = false;
      continue;
    }
    std::size_t scan = std::min(controlInput_.size(), replyPieceLength);
    std::size_t end = controlInput_.find_first_of("\r\n");
    if (end != std::string::npos && end < scan) {
      piece.assign(controlInput_, 0, end);
      piece += "\r\n";
      std::size_t take = end + 1;
      // CR LF, a lone CR and a lone LF all end a line.
      if (controlInput_[end] == '\r') {
        if (end + 1 < controlInput_.size()) {
          if (controlInput_[end + 1] == '\n') take = end + 2;
        } else {
          pendingLf_ = true;
        }
      }
      controlInput_.erase(0, take);
      return Piece::Line;
    }
    if (controlInput_.size() >= replyPieceLength) {
      piece.assign(controlInput_, 0, replyPieceLength);
      controlInput_.erase(0, replyPieceLength);
      return Piece::Part;
    }
    controlSocket_.setTimeLimit(limits_.reply);
    long n = controlSocket_.receive(input, sizeof input);
    if (n < 0) return Piece::Failed;
    if (n == 0) {
      if (controlInput_.empty()) return Piece::Closed;
      // The host closed after a line without its line end.
      piece = std::move(controlInput_);
      controlInput_.clear();
      return Piece::Part;
    }
    controlInput_.append(input, static_cast<std::size_t>(n));
    debug_file << "AFtpSession::FTPGetResponseLineFromServer() " << std::string(input, static_cast<std::size_t>(n))
               << std::endl;
  }
}

unsigned char AFtpSession::FTPGetResponse()
{
  messageBuffer_ = IString();
  if (!controlSocket_.isOpen()) {
    failedReceive(kvt::ftp::replyReceiveFailed, kvt::KVT_WSAENOTSOCK, std::string());
    return 9;
  }

  std::string text;
  std::string code;
  std::string piece;
  bool atLineStart = true;
  bool finalLine = false;
  for (;;) {
    Piece kind = readReplyPiece(piece);
    if (kind == Piece::Failed) {
      unsigned long socketError = controlSocket_.error();
      failedReceive(kvt::ftp::replyReceiveFailed, socketError, text);
      // What the host does with the command later is no longer ours to
      // know: the session is not used again.
      if (socketError == kvt::KVT_WSAEINTR) abandonControl();
      return 9;
    }
    if (kind == Piece::Closed) {
      if (finalLine) break;
      // The host ended the connection before the reply's last line.
      failedReceive(kvt::ftp::replyCutOff, 0, text);
      closeControl();
      return 9;
    }
    text += piece;
    // Only the first piece of a line can carry its code; a long line's
    // later pieces are text, whatever they begin with.
    if (atLineStart && !finalLine && startsWithCode(piece)) {
      if (code.empty()) code = piece.substr(0, 3);
      if ((piece.size() < 4 || piece[3] != '-') && piece.compare(0, 3, code) == 0) finalLine = true;
    }
    atLineStart = kind == Piece::Line;
    if (finalLine && atLineStart) break;
  }

  messageBuffer_ = IString(text);
  kvt::ftp::putTraceLine(messageBuffer_);
  if (traceFile->active()) traceFile->stream() << messageBuffer_ << std::flush;
  return static_cast<unsigned char>(code[0] - '0');
}
