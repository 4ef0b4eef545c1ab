// The session's command interpreter and logon sequence.
#include <ostream>

#include "foundation/atracestream.h"
#include "ftp/aftplogonparameters.h"
#include "ftp/aftplogonwindow.h"
#include "ftp/aftpsession.h"
#include "ftp/ftpcommandtext.h"
#include "ftp/ftperrors.h"
#include "ftp/ftptracewindow.h"

namespace {

// Verbs that only their dot forms may send: they would end the session,
// break the interpreter's bookkeeping or move data outside the transfers.
// A plain search in this text, so parts of these words are refused too.
const char *const refusedVerbs = "ABOR USER STOR RETR REIN QUIT GET PUT HOST";

IString cut(const IString &verb, std::size_t length)
{
  return verb.length() > length ? IString(verb.str().substr(0, length)) : verb;
}

IString withoutLineEnd(IString line)
{
  return line.stripTrailing(IString("\r\n"));
}

// The directory of a PWD reply: its first quoted text, a doubled quote
// standing for one ('257 "/up" is current directory.'); empty when none.
IString quotedDirectory(const IString &reply)
{
  const std::string &text = reply.str();
  std::size_t at = text.find('"');
  if (at == std::string::npos) return IString();
  std::string directory;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        directory += '"';
        ++i;
        continue;
      }
      return IString(directory);
    }
    if (text[i] == '\r' || text[i] == '\n') break;
    directory += text[i];
  }
  return IString();
}

// The directory a CWD to `path` leads to from `current` (see
// sentDirectory_): unset where it cannot be followed.
std::optional<IString> directoryAfterCwd(const std::optional<IString> &current, const IString &argument, bool dataSets)
{
  std::string path = IString::stripBlanks(argument).str();
  if (dataSets) {
    // A quoted prefix stands as it is; a relative one adds qualifiers.
    if (!path.empty() && path[0] == '\'') return IString(path);
    if (!current || current->isEmpty() || current->str()[0] != '\'') return std::nullopt;
    std::string prefix = current->str().substr(1);
    if (!prefix.empty() && prefix.back() == '\'') prefix.pop_back();
    if (!prefix.empty() && prefix.back() == '.') prefix.pop_back();
    return IString("'" + prefix + "." + path + "'");
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!path.empty() && path[0] == '/') return IString(path);
  if (!current) return std::nullopt;
  if (current->isEmpty()) return IString(path);
  const std::string &base = current->str();
  return IString(base.back() == '/' ? base + path : base + "/" + path);
}

// The directory a CDUP leads to from `current`: unset above the logon
// directory or on a data-set host.
std::optional<IString> directoryAfterCdup(const std::optional<IString> &current, bool dataSets)
{
  if (dataSets || !current || current->isEmpty()) return std::nullopt;
  const std::string &path = current->str();
  if (path == "/") return current;
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return IString();
  return IString(slash == 0 ? std::string("/") : path.substr(0, slash));
}

}  // namespace

unsigned char AFtpSession::refuseVerb(const IString &line, const IString &verb)
{
  IString refusal = kvt::ftp::text(10808) + "\r\n";
  if (!verb.isEmpty()) refusal = verb + " " + refusal;
  messageBuffer_ = ftpCombineMultiLineEditLines(line, refusal);
  debug_file << "AFtpSession::ftpIssueCommand() exit.  Non-supported command" << std::endl;
  return 2;
}

unsigned char AFtpSession::ftpIssueCommand(const IString &line)
{
  using namespace kvt::ftp;
  if (IString::stripBlanks(line).isEmpty()) {
    debug_file << "AFtpSession::ftpIssueCommand() exit.  No command." << std::endl;
    return 2;
  }
  if (holdsLineBreak(line)) {
    // The verb and rest below would hide the break; refuse the whole line.
    messageBuffer_ = "Command not sent: it holds a line break or NUL character.";
    debug_file << "AFtpSession::ftpIssueCommand() exit.  Line break inside the command." << std::endl;
    return 6;
  }
  std::vector<IString> words = blankWords(line);
  IString verb = IString::upperCase(words[0]);
  IString rest = blankRest(line, 2);
  // The line without its leading blanks, for the transfers of dot commands.
  IString trimmed = blankRest(line, 1);

  if (verb[0] == '.') {
    verb = cut(verb, 5);
    if (verb == ".OPEN") {
      debug_file << "AFtpSession::ftpIssueCommand() exit.  Open connection." << std::endl;
      return 2;
    }
    if (verb == ".RETR") {
      debug_file << "AFtpSession::ftpIssueCommand() exit.  RETR command." << std::endl;
      return FTPGet(trimmed.subString(2));
    }
    if (verb == ".STOR") {
      debug_file << "AFtpSession::ftpIssueCommand() exit.  STOR command." << std::endl;
      return FTPPut(trimmed.subString(2));
    }
    if (verb == ".HOST") {
      if (!FTPGetControlSocket(rest)) {
        debug_file << "AFtpSession::ftpIssueCommand() exit.  HOST command failed" << std::endl;
        return 9;
      }
      debug_file << "AFtpSession::ftpIssueCommand() exit.  HOST command succesful" << std::endl;
      return 2;
    }
    if (verb == ".LIST") {
      debug_file << "AFtpSession::ftpIssueCommand() exit.  LIST command, no server msgs." << std::endl;
      return FTPDir("LIST", 0, rest);
    }
    return sendToHost(line, verb.subString(2), rest);
  }

  if (verb[0] == '#') {
    putTraceLine(line + "\r\n");
    return 2;
  }

  verb = cut(verb, 4);
  if (verb == "QUOT" || verb == "LITE") {
    std::vector<IString> restWords = blankWords(rest);
    verb = restWords.empty() ? IString() : cut(IString::upperCase(restWords[0]), 4);
    rest = blankRest(rest, 2);
    // With no verb there is nothing to send and no reply to wait for.
    if (verb.isEmpty()) return refuseVerb(line, verb);
  }
  if (IString(refusedVerbs).includes(verb)) return refuseVerb(line, verb);

  if (verb == "DIR") verb = "LIST";
  else if (verb == "LS") verb = "NLST";
  else if (verb == "ASCI") verb = "TYPE A";
  else if (verb == "BINA") verb = "TYPE I";
  else if (verb == "CD") verb = "CWD";

  if (verb == "CWD" && rest.isEmpty()) {
    messageBuffer_ = ftpCombineMultiLineEditLines(line, "200 No directory specified");
    errorNumber_ = 0;
    debug_file << "AFtpSession::ftpIssueCommand() exit.  CWD command, no parms" << std::endl;
    return 2;
  }
  if (verb == "LIST" || verb == "NLST") {
    debug_file << "AFtpSession::ftpIssueCommand() exit.  LIST command." << std::endl;
    return FTPDir(verb, 1, rest);
  }
  return sendToHost(line, verb, rest);
}

unsigned char AFtpSession::sendToHost(const IString &callerLine, IString verb, const IString &rest)
{
  using namespace kvt::ftp;
  IString command = rest.isEmpty() ? verb : verb + " " + rest;
  IString verbWord = verb.word(1);

  SendResult sent = FTPSendCommand(command);
  if (sent != SendResult::Sent) {
    debug_file << "AFtpSession::ftpIssueCommand() exit.  sendCommand() rc != ftpGood." << std::endl;
    // The caller wants this connection ended whether or not QUIT went out.
    if (verbWord == "QUIT") closeControl();
    return sent == SendResult::Refused ? 6 : 9;
  }
  unsigned char digit = FTPGetResponse();

  if (verbWord == "SITE" && digit == 2 && siteCommands->saving()) siteCommands->add("SITE " + rest);
  // The host's transfer type is known only from a TYPE it accepted; after
  // any other answer to a TYPE it is unknown. REIN puts it back to the
  // host's default, and after a USER the session relies on nothing the host
  // kept.
  if (verbWord == "TYPE") currentType_ = digit == 2 ? typeKey(command) : IString(" ");
  if (verbWord == "REIN" || verbWord == "USER") currentType_ = " ";
  // Relative names are under the directory the host last reported.
  if (verbWord == "PWD" || verbWord == "XPWD") workingDirectory_ = digit == 2 ? quotedDirectory(messageBuffer_) : IString();
  if (verbWord == "CWD" || verbWord == "CDUP" || verbWord == "XCWD" || verbWord == "XCUP" || verbWord == "REIN" ||
      verbWord == "USER")
    workingDirectory_ = IString();
  // Where the host goes, as far as the commands it accepted tell.
  const bool dataSets = hostType_ == 1;
  if ((verbWord == "CWD" || verbWord == "XCWD") && digit == 2)
    sentDirectory_ = directoryAfterCwd(sentDirectory_, rest, dataSets);
  if ((verbWord == "CDUP" || verbWord == "XCUP") && digit == 2) sentDirectory_ = directoryAfterCdup(sentDirectory_, dataSets);
  if (verbWord == "REIN" || verbWord == "USER") sentDirectory_ = IString();
  if (verbWord == "USER") {
    user_ = rest;
    settled_ = false;
  }
  if (verbWord == "QUIT") {
    putTraceLine("Closing FTP connection...\r\n");
    closeControl();
  }

  IString shown = withoutLineEnd(blankRest(callerLine, 1));
  if (verbWord == "PASS" || verbWord == "ACCT") shown = maskedCommand(command);
  if (!shown.isEmpty() && shown[0] == '.') shown = shown.subString(2);
  messageBuffer_ = ftpCombineMultiLineEditLines(shown, messageBuffer_);

  // A reply that could not be read keeps its own number (232, 233).
  if (digit != 2 && digit != 9) errorNumber_ = kvt::ftp::commandRefused;
  // Logged on: what earlier sessions left on this host goes first.
  if (digit == 2 && (verbWord == "USER" || verbWord == "PASS" || verbWord == "ACCT")) settleLeftovers();
  return digit;
}

unsigned char AFtpSession::ftpOpenConnection(AFtpLogonParameters *logon)
{
  debug_file << "AFtpSession::ftpOpenConnection() entry" << std::endl;
  messageBuffer_ = IString();
  IString collected;
  unsigned char digit = 9;
  for (;;) {
    IString opening = "Opening FTP connection to " + logon->host();
    if (!logon->port().isEmpty()) opening += " Port " + logon->port();
    kvt::ftp::putTraceLine(opening + "\r\n");

    digit = ftpIssueCommand(".HOST " + logon->host() + " " + logon->port());
    if (digit == 2) {
      collected += messageBuffer_;
      digit = ftpIssueCommand(".USER " + logon->userid());
    }
    if (digit == 3) {
      collected += messageBuffer_;
      digit = ftpIssueCommand(".PASS " + logon->password());
    }
    if (!logon->account().isEmpty() && (digit == 2 || digit == 3)) {
      collected += messageBuffer_;
      digit = ftpIssueCommand("ACCT " + logon->account());
    }
    if (digit == 2) {
      collected += messageBuffer_;
      detectSystem();
      messageBuffer_ = collected + messageBuffer_;
      break;
    }
    if (digit == 9) break;
    if (ftpShowLogonWindow(logon, messageBuffer_) != 0) break;
    // The refused connection ends before the next attempt opens its own.
    closeControl();
  }
  debug_file << "AFtpSession::ftpOpenConnection() exit" << std::endl;
  return digit;
}

void AFtpSession::detectSystem()
{
  unsigned char digit = ftpIssueCommand("SYST");
  if (digit != 2) {
    messageBuffer_ = IString();
    setFtpHostType(0);
    kvt::ftp::putTraceLine("# Operating system identified as 'OTHER'\r\n");
    return;
  }
  std::string reply = messageBuffer_.str();
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
  std::size_t lineStart = reply.find_last_of('\n');
  std::string lastLine = lineStart == std::string::npos ? reply : reply.substr(lineStart + 1);
  while (!lastLine.empty() && lastLine.back() == '\r') lastLine.pop_back();

  kvt::ftp::SystemKind kind = kvt::ftp::classifySystem(IString(lastLine));
  setFtpHostType(kind.hostType);
  if (kind.resetServerType) setFtpDPXServerType(0);
  kvt::ftp::putTraceLine(kind.traceLine);
}

int AFtpSession::ftpShowLogonWindow(AFtpLogonParameters *logon, const IString &message)
{
  AFtpLogonWindow window(logon, ownerWindow_, AFtpLogonWindow::windowId, nullptr,
                         AFtpLogonWindow::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                         AFtpLogonWindow::defaultTitle);
  window.enableNotification();
  window.initializePart();
  window.setMessage(message);
  window.setFocus();
  return static_cast<int>(window.showModally());
}
