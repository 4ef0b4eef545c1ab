/*
 * Moves shelf files between a repository and its cache, by plain copy for a LOCAL repository and
 * through an FTP session otherwise. A fetch does its work at once on the calling thread. A send
 * takes a number from queue, blocks in send until that number is up, snapshots the cached files
 * under the cache lock, transfers the snapshots without it, and then passes the turn on. Failures
 * are gathered in the reports, with unsent names and reasons kept at matching indexes.
 */
#include "maintenance/shelftransfer.h"

#include <filesystem>
#include <optional>
#include <sstream>

#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "ftp/aftpsession.h"
#include "platform/os/atomicfile.h"
#include "platform/os/filecopy.h"
#include "platform/os/paths.h"
#include "platform/os/textfile.h"
#include "repository/acataloggroupobject.h"
#include "repository/arepository.h"

namespace kvt::maintenance {

namespace {

// A host's reply as a reason: its text without the line ends.
std::string replyReason(const AFtpSession &session)
{
  std::string reply = session.ftpMessageBuffer().str();
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r' || reply.back() == ' ')) reply.pop_back();
  return reply;
}

// A failed copy between two files the user knows (never the send's
// private snapshot), with the reason in words.
std::string copyFailure(const std::string &from, const std::string &to)
{
  return formatMessage("Error copying file %s to %s (%s).", from.c_str(), to.c_str(), layerFailureText().str().c_str())
      .str();
}

void trace(const IString &line)
{
  // Trace lines are dropped while there is no profile object to take them.
  if (vaskProfile) vaskProfile->putTraceLine(line + "\r\n");
}

// Set on a send's thread while its send holds the turn.
thread_local bool holdsTurn = false;

}  // namespace

ShelfTransfer::ShelfTransfer(ARepository &repository, IWindow *logonOwner)
    : repository_(repository), logonOwner_(logonOwner)
{
}

IString ShelfTransfer::firstShelvesDirectory(const IString &lines)
{
  std::istringstream in(lines.str());
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos) return IString(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
  }
  return IString();
}

IString ShelfTransfer::cachePath(const ACatalogBaseObject &shelf, std::string *failure) const
{
  const std::string leaf = shelf.fileNameType().str();
  // Checked before joining, so a rejected name never becomes a path; callers take the empty result
  // as the failure.
  if (!kvt::os::isSafeLeafName(leaf)) {
    if (failure) *failure = formatMessage("The shelf name %s is not a file name.", leaf.c_str()).str();
    return IString();
  }
  return repository_.cacheDirectory().filePath(IString(leaf));
}

ShelfTransfer::FetchReport ShelfTransfer::fetch(const ACatalogGroupObject &shelf)
{
  FetchReport report;
  const IString path = cachePath(shelf, &report.failure);
  if (path.isEmpty()) return report;
  const IString name = shelf.nameInRepository();
  if (repository_.accessMethod() == ARepository::LOCAL) {
    report.fetched = copyFile(name, path, 0) != 0;
    if (!report.fetched) report.failure = copyFailure(name.str(), path.str());
    return report;
  }
  // A failed logon or CD has shown its own message (the session's).
  AFtpSession session(0, logonOwner_);
  if (repository_.openFtpConnection(&session) != 0) return report;
  if (session.ftpIssueCommand("CD " + firstShelvesDirectory(repository_.shelvesDirectories())) != 2) return report;
  if (session.ftpIssueCommand(".RETR " + AFtpSession::ftpTranslateFileName(name) + " " +
                              AFtpSession::ftpTranslateFileName(path) + " ASCI") != 2) {
    // The message ends in a line feed so that the host's reply, if there is one, starts on a line
    // of its own.
    report.failure = formatMessage("Download of %s failed.\n", name.str().c_str()).str();
    if (const std::string reply = replyReason(session); !reply.empty()) report.failure += reply;
    return report;
  }
  session.ftpIssueCommand(".QUIT");
  report.fetched = true;
  return report;
}

std::vector<ShelfTransfer::Shelf> ShelfTransfer::sendList(const std::vector<ACatalogGroupObject *> &shelves,
                                                          std::vector<std::string> *failures) const
{
  std::vector<Shelf> list;
  for (ACatalogGroupObject *shelf : shelves) {
    std::string failure;
    const IString path = cachePath(*shelf, &failure);
    if (!path.isEmpty()) list.push_back({path, shelf->nameInRepository()});
    else if (failures) failures->push_back(failure);
  }
  return list;
}

std::string ShelfTransfer::unsentText(const SendReport &report)
{
  std::string text;
  for (std::size_t k = 0; k < report.unsent.size(); ++k) {
    if (!text.empty()) text += "\n";
    text += "The shelf file " + report.unsent[k].str() + " could not be sent to the repository";
    // A report with fewer reasons than names is accepted: the missing ones count as empty.
    const std::string reason = k < report.reasons.size() ? report.reasons[k] : std::string();
    // No reason gives a plain sentence, a one-line reason such as "disk full" goes in parentheses,
    // and one with line feeds goes indented below a colon.
    if (reason.empty()) text += ".";
    else if (reason.find('\n') == std::string::npos) text += " (" + reason + ").";
    else text += ":\n" + AFtpSession::ftpIndentedLines(reason);
  }
  return text;
}

unsigned long ShelfTransfer::queue()
{
  // Turns count from 0, as turn_ does, so the first send need not wait. Every number handed out
  // has to reach send, because later sends wait until turn_ has passed it.
  std::lock_guard<std::mutex> lock(turnMutex_);
  return nextTurn_++;
}

ShelfTransfer::SendReport ShelfTransfer::send(unsigned long turn, const std::vector<Shelf> &shelves)
{
  {
    std::unique_lock<std::mutex> lock(turnMutex_);
    // The condition is tested again after each wake-up, since a wake-up may be meant for another
    // turn or have no cause. The lock is dropped before the transfer, so queue does not block the
    // window's thread for that long.
    turnChanged_.wait(lock, [&] { return turn_ == turn; });
  }
  holdsTurn = true;
  SendReport report;
  sendAll(shelves, report);
  endTurn();
  for (const IString &name : report.unsent) trace("Shelf " + name + " was not sent.");
  return report;
}

void ShelfTransfer::endTurn()
{
  // The flag belongs to the thread, so a thread without the turn cannot advance turn_, and a
  // second call changes nothing.
  if (!holdsTurn) return;
  holdsTurn = false;
  {
    std::lock_guard<std::mutex> lock(turnMutex_);
    ++turn_;
  }
  // All waiters are woken because they wait for different numbers; waking just one could pick a
  // later turn and leave the next one asleep.
  turnChanged_.notify_all();
}

void ShelfTransfer::sendAll(const std::vector<Shelf> &shelves, SendReport &report)
{
  // Each shelf goes from a snapshot, so a rewrite meanwhile does not mix in.
  std::vector<std::pair<std::string, IString>> snapshots;
  {
    // Held for the reading and copying only, so rewrites of cached files are not held up by the
    // transfer.
    std::lock_guard<std::mutex> lock(cacheMutex_);
    for (const Shelf &shelf : shelves) {
      // In the process's own directory: the cache may be a team's, where
      // a fixed name could be planted.
      std::string text;
      // An empty value is taken below to mean that the read succeeded and only the temporary copy
      // failed.
      std::string why;
      std::optional<std::filesystem::path> copy;
      if (kvt::os::readTextFile(shelf.cachePath.str(), ShelfTransfer::shelfFileLimits, text, &why) &&
          (copy = kvt::os::writeProcessTemporaryFile(
               std::filesystem::path(shelf.cachePath.str()).filename().string() + ".send", text))) {
        snapshots.emplace_back(copy->string(), shelf.repositoryName);
      } else {
        trace("Shelf " + shelf.cachePath + " could not be read for sending.");
        report.unsent.push_back(shelf.repositoryName);
        report.reasons.push_back(
            why.empty() ? "no copy of it could be made for sending: " + layerFailureText().str()
                        : formatMessage("its cached copy %s could not be read: %s", shelf.cachePath.str().c_str(),
                                        why.c_str())
                              .str());
      }
    }
  }
  if (repository_.accessMethod() == ARepository::LOCAL) {
    for (const auto &[copy, name] : snapshots)
      if (!copyFile(IString(copy), name, 0)) {
        // The reason, not the snapshot's name: that is the process's own.
        report.unsent.push_back(name);
        report.reasons.push_back(layerFailureText().str());
      }
  } else {
    AFtpSession session(0, logonOwner_);
    if (repository_.openFtpConnection(&session) != 0 ||
        session.ftpIssueCommand("CD " + firstShelvesDirectory(repository_.shelvesDirectories())) != 2) {
      // No shelf has been transferred at this point, so one reply serves as the reason for every
      // snapshot. It is empty if the session has no message text.
      const std::string reply = replyReason(session);
      for (const auto &s : snapshots) {
        report.unsent.push_back(s.second);
        report.reasons.push_back(reply);
      }
    } else {
      for (const auto &[copy, name] : snapshots) {
        session.ftpDeleteTempFile(name);
        // Issued again before each file, and their results are not checked; the .STOR result alone
        // decides whether a shelf counts as sent.
        for (const IString &line : repository_.ftpEveryTimeCommands()) session.ftpIssueCommand(line);
        if (repository_.hostType() == ARepository::DPX) {
          for (const IString &line : repository_.ftpSiteCommands(ARepository::BKShelf)) session.ftpIssueCommand(line);
          session.ftpIssueCommand("SITE TRACK PRIMARY=1 SECONDARY=1 RECFM=VB LRECL=259");
        }
        const unsigned char stored =
            session.ftpIssueCommand(".STOR " + AFtpSession::ftpTranslateFileName(name) + " " +
                                    AFtpSession::ftpTranslateFileName(IString(copy)) + " ASCI");
        if (stored != 2) {
          report.unsent.push_back(name);
          // Read here, before a further command can replace the session's message text.
          report.reasons.push_back(replyReason(session));
        }
        if (repository_.hostType() == ARepository::HaldenQuellix) session.ftpIssueCommand("SITE CHMOD 666 " + name);
      }
      session.ftpIssueCommand(".QUIT");
      // What the send left on the host, sent or not, goes to the end.
      if (const IString left = session.ftpLeftOnHostText(); !left.isEmpty()) report.failures.push_back(left.str());
    }
  }
  // The snapshots have to last until the transfers are done. The error_code form of remove reports
  // a file system error instead of throwing it, so a snapshot that cannot be deleted does not turn
  // a finished send into a failure.
  std::error_code ignored;
  for (const auto &s : snapshots) std::filesystem::remove(s.first, ignored);
}

}  // namespace kvt::maintenance
