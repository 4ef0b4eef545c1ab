// The session's record of names it left on the host, and the settling of
// what earlier sessions left there (ftp/ftphostjournal.h).
#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <ostream>

#include "foundation/atracestream.h"
#include "ftp/aftpsession.h"
#include "ftp/ftpcommandtext.h"
#include "ftp/ftperrors.h"
#include "ftp/ftptracewindow.h"
#include "platform/os/lockfile.h"
#include "platform/ui/imessagebox.h"

namespace {

// A name under the host's working directory, as the host would take it
// from anywhere: quoted data-set names and "/" paths stand as they are.
std::string absoluteName(const IString &name, const IString &directory)
{
  const std::string &text = name.str();
  const std::string &dir = directory.str();
  // With no directory known the name comes back as given, so two relative names then match only
  // when their text is the same.
  if (text.empty() || text[0] == '\'' || text[0] == '/' || dir.empty()) return text;
  // A data-set host reports its prefix quoted, with its final period.
  if (dir[0] == '\'') {
    // A PWD reply gives 'PROD.DATA.' while directoryAfterCwd may give 'PROD.DATA' without the
    // period. Both lose their quotes and end up as PROD.DATA. here, so X becomes 'PROD.DATA.X'
    // either way.
    std::string prefix = dir.substr(1);
    if (!prefix.empty() && prefix.back() == '\'') prefix.pop_back();
    if (!prefix.empty() && prefix.back() != '.') prefix += '.';
    return "'" + prefix + text + "'";
  }
  // Under "/" the name f becomes "/f", under "/up" it becomes "/up/f".
  return dir.back() == '/' ? dir + text : dir + "/" + text;
}

// Tells the names whose meaning hangs on the working directory. An empty name counts as not
// relative, so it is no reason to ask the host for one.
bool isRelative(const IString &name)
{
  const std::string &text = name.str();
  return !text.empty() && text[0] != '\'' && text[0] != '/';
}

// A line for the trace window and, while it is on, the trace file.
void traceNote(AFtpTraceFile &file, const IString &text)
{
  kvt::ftp::putTraceLine(text);
  // Flushed at once, so that the trace file holds the note even if the program ends abruptly
  // afterwards.
  if (file.active()) file.stream() << text << std::flush;
}

IString joined(const std::vector<IString> &names)
{
  IString text;
  for (const IString &name : names) text += (text.isEmpty() ? "" : ", ") + name;
  return text;
}

}  // namespace

// The directory that names without a path are taken under. What the host reported comes first;
// sendToHost clears that after a CWD, and then the directory followed from the accepted commands
// stands in. Empty when neither is known, which absoluteName takes as "leave the name as it is".
IString AFtpSession::namesDirectory() const
{
  if (!workingDirectory_.isEmpty()) return workingDirectory_;
  return sentDirectory_.value_or(IString());
}

// Builds the journal entry from the directory kept in the record, not from the current one, so a
// CWD sent since then does not change which files the entry names. An aside or temp that is not
// set stays empty in the entry.
kvt::ftp::LeftOnHost AFtpSession::leftoverEntry(const Leftover &left) const
{
  kvt::ftp::LeftOnHost entry;
  entry.host = hostKey_.str();
  entry.user = user_.str();
  entry.target = absoluteName(left.hostName, left.directory);
  if (!left.aside.isEmpty()) entry.aside = absoluteName(left.aside, left.directory);
  if (!left.temp.isEmpty()) entry.temp = absoluteName(left.temp, left.directory);
  entry.session = sessionLockName_;
  return entry;
}

// Names are compared in their absolute form, so "f" under "/up" finds a record made for "/up/f".
// Host and user must match too, as one session object can log on to several. The pointer goes into
// leftovers_ and holds only until a record is added or erased there.
AFtpSession::Leftover *AFtpSession::findLeftover(const IString &hostName)
{
  const IString host = hostKey_ + "\n" + user_;
  const std::string target = absoluteName(hostName, namesDirectory());
  for (Leftover &left : leftovers_)
    if (left.host == host && absoluteName(left.hostName, left.directory) == target) return &left;
  return nullptr;
}

// Finds the record for a name or adds one that holds no aside or temp yet. The directory is copied
// in at this moment and later calls do not renew it. The reference holds until leftovers_ next
// grows or shrinks.
AFtpSession::Leftover &AFtpSession::leftoverFor(const IString &hostName)
{
  if (Leftover *left = findLeftover(hostName)) return *left;
  Leftover left;
  left.host = hostKey_ + "\n" + user_;
  left.hostName = hostName;
  left.directory = namesDirectory();
  leftovers_.push_back(left);
  return leftovers_.back();
}

// Asks for the directory only where the answer matters: for a relative name, with none reported
// yet and a connection to ask on. It has to come before leftoverFor makes the record, since the
// directory is fixed there.
void AFtpSession::learnWorkingDirectory(const IString &hostName)
{
  // A host that refuses PWD leaves the names under the directory its CWDs
  // lead to.
  if (isRelative(hostName) && workingDirectory_.isEmpty() && controlSocket_.isOpen()) issueQuietly("PWD");
}

// Brings the journal in line with one record. The field recorded holds the entry last written for
// it, with an empty target for none, and it changes only when the whole step succeeds, so a later
// call still knows which old entry to take out. The failure text is optional and may be null.
bool AFtpSession::writeLeftover(Leftover &left, std::string *failure)
{
  kvt::ftp::HostJournal journal;
  bool written = true;
  // A record without names needs no entry: the one written earlier, if there is one, is taken out.
  if (left.aside.isEmpty() && left.temp.isEmpty()) {
    if (!left.recorded.target.empty()) written = journal.remove(left.recorded);
    if (written) left.recorded = kvt::ftp::LeftOnHost();
  } else {
    // While the connection stands, the entry is this session's own: the
    // lock keeps other sessions from settling it. After the connection
    // ended, any later session may.
    if (!controlSocket_.isOpen()) {
      // Without a connection the lock is given up and its name emptied, so the entry built below
      // carries no session.
      sessionLock_.reset();
      sessionLockName_.clear();
    } else if (!sessionLock_) {
      sessionLock_ = journal.holdSession(sessionLockName_);
    }
    // Built only after the lock is dealt with, because it takes sessionLockName_. While the
    // connection is open, nothing is recorded unless the lock is held.
    const kvt::ftp::LeftOnHost entry = leftoverEntry(left);
    // The new entry goes in before the one it replaces goes out, so that a
    // kill between leaves both, never neither.
    written = (sessionLock_ || !controlSocket_.isOpen()) && journal.record(entry) &&
              (left.recorded.target.empty() || left.recorded.sameUpload(entry) || journal.remove(left.recorded));
    if (written) left.recorded = entry;
  }
  if (!written) {
    debug_file << "AFtpSession::writeLeftover(): " << journal.failure() << std::endl;
    if (failure) *failure = journal.failure();
  }
  return written;
}

// Puts names into the journal and then into the record. An empty aside or temp means "no change",
// not "clear"; clearing is the work of forgetLeftover. On failure the record keeps the names it
// had, though a new, nameless one may have been added.
bool AFtpSession::recordLeftover(const IString &hostName, const IString &aside, const IString &temp,
                                 std::string *failure)
{
  Leftover &left = leftoverFor(hostName);
  // The names an earlier try of the same upload left stay in the entry.
  Leftover wanted = left;
  if (!aside.isEmpty()) wanted.aside = aside;
  if (!temp.isEmpty()) wanted.temp = temp;
  if (!writeLeftover(wanted, failure)) return false;
  // This also carries over the recorded entry that writeLeftover set in the copy; without it a
  // later change could not take the old entry out of the journal.
  left = wanted;
  return true;
}

// Tells where the copies are, from the record alone. With F put aside as F.old and F missing, it
// reads "The old copy of F is on the host as F.old, and F is missing on the host."
IString AFtpSession::whereText(const Leftover &left)
{
  IString text;
  if (!left.aside.isEmpty())
    text = "The old copy of " + left.hostName + " is on the host as " + left.aside +
           (left.targetMissing ? ", and " + left.hostName + " is missing on the host." : IString("."));
  if (!left.temp.isEmpty())
    text += (text.isEmpty() ? "" : " ") + IString("The new copy of ") + left.hostName + " is on the host as " +
            left.temp + ".";
  return text;
}

IString AFtpSession::leftNote(const Leftover &left, bool recorded, const std::string &failure) const
{
  // An old copy whose target is missing goes back under its name; the
  // rest goes.
  const bool putBack = !left.aside.isEmpty() && left.targetMissing;
  // With aside A, temporary T and target F missing, T lands in removed and the pair A, F in back.
  // With F present, both A and T land in removed and back stays empty.
  std::vector<IString> removed;
  if (!left.aside.isEmpty() && !putBack) removed.push_back(left.aside);
  if (!left.temp.isEmpty()) removed.push_back(left.temp);
  std::vector<std::pair<IString, IString>> back;
  if (putBack) back.emplace_back(left.aside, left.hostName);
  IString note = left.where;
  note += (note.isEmpty() ? "" : "\r\n") + IString("Left on the host: ");
  if (recorded) return note + leftOnHostFates(removed, back) + ".";
  // Without a journal entry no later session will act, so the note lists the names, the old copy
  // first, and tells the user what to do by hand.
  std::vector<IString> names = removed;
  if (putBack) names.insert(names.begin(), left.aside);
  return note + joined(names) + " (it could not be recorded for the next session: " +
         (putBack ? "rename " + left.aside + " to " + left.hostName + (removed.empty() ? "" : " and remove the rest") +
                        " yourself; "
                  : IString("remove it yourself; ")) +
         IString(failure) + ").";
}

// Words what the next session will do. The names to be removed share one clause, while each old
// copy to be put back gets its own with its target, parted by semicolons. Two empty lists give an
// empty text.
IString AFtpSession::leftOnHostFates(const std::vector<IString> &removed,
                                     const std::vector<std::pair<IString, IString>> &putBack)
{
  IString text;
  if (!removed.empty())
    text = joined(removed) + (removed.size() == 1 ? " (the next session with this host removes it)"
                                                  : " (the next session with this host removes them)");
  for (const auto &[aside, target] : putBack)
    text += (text.isEmpty() ? "" : "; ") + aside + " (the next session with this host puts it back as " + target + ")";
  return text;
}

IString AFtpSession::ftpLeftOnHostText() const
{
  IString text;
  if (!leftOnHost_.empty()) {
    std::vector<IString> removed;
    // leftOnHost_ also holds the old copies that are to go back, so these are filtered out by
    // name; otherwise the text would announce them both as removed and as put back.
    for (const IString &name : leftOnHost_)
      if (std::none_of(putBackOnHost_.begin(), putBackOnHost_.end(),
                       [&](const auto &back) { return back.first == name; }))
        removed.push_back(name);
    text = "Left on the host: " + leftOnHostFates(removed, putBackOnHost_) + ".";
  }
  for (const IString &note : earlierNotes_) text += (text.isEmpty() ? "" : "\n") + note;
  return text;
}

// Rebuilds the three lists shown to the user from leftovers_, which is the source for all of them.
// It has to run after a change to a told record for the change to show; noteTargetMissing and
// unlistAside do not call it themselves.
void AFtpSession::refreshLeftOnHost()
{
  leftOnHost_.clear();
  leftOnHostNotes_.clear();
  putBackOnHost_.clear();
  for (const Leftover &left : leftovers_) {
    // Records made by recordLeftover alone are a precaution during an upload and stay out of the
    // lists until reportLeftOnHost marks them as told.
    if (!left.told || (left.aside.isEmpty() && left.temp.isEmpty())) continue;
    for (const IString *name : {&left.aside, &left.temp})
      if (!name->isEmpty()) leftOnHost_.push_back(*name);
    if (!left.aside.isEmpty() && left.targetMissing) putBackOnHost_.emplace_back(left.aside, left.hostName);
    if (!left.where.isEmpty()) leftOnHostNotes_.push_back(left.where);
  }
}

// Records the names, marks them as told and adds a note to the trace and to the current message. A
// failure to record does not stop it: the note then asks the user to clean up.
void AFtpSession::reportLeftOnHost(const IString &hostName, const IString &aside, const IString &temp,
                                   const IString &where)
{
  std::string failure;
  const bool recorded = recordLeftover(hostName, aside, temp, &failure);
  // Named to the user whether recorded or not.
  Leftover &left = leftoverFor(hostName);
  // Read before the flag is set below. A repeated report without a text of its own gets one
  // rebuilt from the record, so that it covers the names of the earlier report too; a first one
  // goes without.
  const bool toldBefore = left.told;
  if (!aside.isEmpty()) left.aside = aside;
  if (!temp.isEmpty()) left.temp = temp;
  left.told = true;
  left.where = !where.isEmpty() ? where : toldBefore ? whereText(left) : IString();
  refreshLeftOnHost();
  const IString note = leftNote(left, recorded, failure);
  traceNote(*traceFile, "# " + note + "\r\n");
  debug_file << "AFtpSession: " << note << std::endl;
  messageBuffer_ = ftpCombineMultiLineEditLines(messageBuffer_, note);
}

// Takes names that are no longer on the host out of the record and the journal. A name is cleared
// only if it equals the one held, so a call about an older temporary leaves a newer one in place.
void AFtpSession::forgetLeftover(const IString &hostName, const IString &aside, const IString &temp)
{
  Leftover *left = findLeftover(hostName);
  if (!left) return;
  if (!aside.isEmpty() && left->aside == aside) left->aside = IString();
  if (!temp.isEmpty() && left->temp == temp) left->temp = IString();
  std::string failure;
  const bool written = writeLeftover(*left, &failure);
  if (left->aside.isEmpty() && left->temp.isEmpty()) {
    // The record is erased only once its journal entry is out. Otherwise it stays without names,
    // still knowing the entry, so that a later write for the same target can take it out. The
    // pointer is stale after the erase and is not used again.
    if (written) leftovers_.erase(leftovers_.begin() + (left - leftovers_.data()));
    refreshLeftOnHost();
    return;
  }
  if (!left->told) return;
  // The user was told of names that went: what remains is told anew.
  left->where = whereText(*left);
  refreshLeftOnHost();
  messageBuffer_ = ftpCombineMultiLineEditLines(messageBuffer_, leftNote(*left, written, failure));
}

// Changes the record in memory only; the journal entry keeps the aside until the next write. The
// missing-target flag goes with it, as it decides only what is said and done about an old copy.
void AFtpSession::unlistAside(const IString &hostName, const IString &aside)
{
  Leftover *left = findLeftover(hostName);
  if (left && left->aside == aside) {
    left->aside = IString();
    left->targetMissing = false;
  }
}

// Affects only the wording of notes and the put-back list. The journal entry has no such flag:
// settleLeftover asks the host again whether the target is there. Without a record for the name
// nothing happens.
void AFtpSession::noteTargetMissing(const IString &hostName)
{
  if (Leftover *left = findLeftover(hostName)) left->targetMissing = true;
}

// Deletes the temporary file on the host, then either forgets its name or reports it as left. The
// flag whole chooses only the wording: a complete new copy or a part of one.
void AFtpSession::dropTemporary(const IString &hostName, const IString &tempName, bool whole)
{
  // The failure being reported stays in the message and error numbers.
  const IString message = messageBuffer_;
  const unsigned long error = errorNumber_;
  const unsigned long socketError = winsockError_;
  const Removal removal = removeLeftover(tempName.str());
  // Put back before the calls below, because these add their note to messageBuffer_; otherwise the
  // note would follow the reply to DELE or RNFR instead of the failure being reported.
  messageBuffer_ = message;
  errorNumber_ = error;
  winsockError_ = socketError;
  if (removal == Removal::Gone || removal == Removal::Absent) {
    forgetLeftover(hostName, IString(), tempName);
    return;
  }
  const IString copy = whole ? "The new copy of " + hostName : "What was sent of " + hostName;
  // Only Kept proves that the file is there, so only then does the text say "is". After Stays or
  // NoReply it says "may be".
  reportLeftOnHost(hostName, IString(), tempName,
                   removal == Removal::Kept ? copy + " is on the host as " + tempName + ": the host refused to delete it."
                                            : copy + " may be on the host as " + tempName + ".");
}

// Deletes one name and sorts the outcome by the reply's first digit. Both 9, for a failed
// exchange, and 6, for a command that was not sent, count as NoReply.
AFtpSession::Removal AFtpSession::removeLeftover(const std::string &name)
{
  unsigned char digit = ftpIssueCommand("DELE " + IString(name));
  if (digit == 2) return Removal::Gone;
  if (digit == 9 || digit == 6) return Removal::NoReply;
  // A reply such as 450 is temporary and says nothing about whether the name exists, so it ends as
  // Stays without a further question.
  if (digit != 5) return Removal::Stays;
  // A refused DELE: RNFR tells a name that is not there from one the host
  // keeps. The rename it opens is never completed: our next RNFR replaces it.
  digit = ftpIssueCommand("RNFR " + IString(name));
  if (digit == 9 || digit == 6) return Removal::NoReply;
  // A 550 to both DELE and RNFR gives Absent; a 550 to DELE followed by a 350 to RNFR gives Kept.
  if (digit == 5) return Removal::Absent;
  return digit == 3 ? Removal::Kept : Removal::Stays;
}

// Settles one journal entry and clears from it each name that is dealt with; what remains in it is
// still open. False means only that no answer came, so a refusal by the host still returns true.
// The flag unfound is set when neither the target nor its old copy is there.
bool AFtpSession::settleLeftover(kvt::ftp::LeftOnHost &entry, bool &unfound)
{
  unfound = false;
  const IString target(entry.target);
  if (!entry.aside.empty()) {
    const IString aside(entry.aside);
    // RNFR serves as a question here: 3 means the target exists, 5 that it does not. This has to
    // be known before anything is deleted, since the old copy may be the only one.
    unsigned char digit = ftpIssueCommand("RNFR " + target);
    if (digit == 9 || digit == 6) return false;
    // The host cannot say now whether the target is there: nothing moves.
    if (digit != 3 && digit != 5) return true;
    if (digit == 5) {
      // The target is missing: the old copy goes back under its name.
      digit = ftpIssueCommand("RNFR " + aside);
      if (digit == 9 || digit == 6) return false;
      if (digit == 3) {
        digit = ftpIssueCommand("RNTO " + target);
        if (digit == 9 || digit == 6) return false;
        if (digit == 2) {
          traceNote(*traceFile, "# The old copy " + aside + " is back under its name " + target + ".\r\n");
          // With the name cleared, the removal at the end passes over the old copy and takes only
          // the temporary file.
          entry.aside.clear();
        } else {
          traceNote(*traceFile, "# The host refused to put the old copy " + aside + " back under its name " + target +
                       ": it stays.\r\n");
        }
      } else if (digit == 5) {
        // Neither name holds the old copy here: it may have moved, or the
        // names may be under another directory. The entry stays, so that
        // the user hears of it again.
        traceNote(*traceFile, "# Neither " + target + " nor its old copy " + aside +
                                  " is on the host: the record of them is kept.\r\n");
        unfound = true;
      }
      // While the target is missing and its old copy is not back, the temporary file stays as
      // well, as it may hold the only copy.
      if (!entry.aside.empty()) return true;
    }
  }
  // A name removed is cleared from the entry; false when the host stopped
  // answering.
  const auto remove = [&](std::string &name) {
    if (name.empty()) return true;
    // Kept and Stays leave the name in the entry and still return true, so the next name gets its
    // turn.
    const Removal removal = removeLeftover(name);
    if (removal == Removal::NoReply) return false;
    if (removal == Removal::Gone) {
      traceNote(*traceFile, "# " + IString(name) + " is removed.\r\n");
      name.clear();
    } else if (removal == Removal::Absent) {
      // Another session may have settled it already.
      traceNote(*traceFile, "# " + IString(name) + " is not on the host.\r\n");
      name.clear();
    }
    return true;
  };
  // The target holds a copy: the one put aside is no longer wanted.
  return remove(entry.temp) && remove(entry.aside);
}

// Returns true only if the user agreed and the lock could in fact be broken. The answer is kept
// per session name, so a session that left several files is asked about once.
bool AFtpSession::userBreaksSessionLock(kvt::ftp::HostJournal &journal, const kvt::ftp::LeftOnHost &entry,
                                        std::map<std::string, bool> &answers)
{
  const std::filesystem::path lock = journal.sessionLockPath(entry.session);
  if (lock.empty()) return false;
  const auto asked = answers.find(entry.session);
  if (asked != answers.end()) return asked->second;
  // Only another machine's lock is the user's to judge: a lock of this
  // machine stands for a session that runs.
  const std::optional<kvt::os::LockFile::Holder> holder = kvt::os::LockFile::holder(lock);
  // No holder to read, or one on this machine, counts as a no without a question, and that answer
  // is kept as well.
  if (!holder || !holder->elsewhere) return answers[entry.session] = false;
  std::vector<IString> names;
  for (const std::string *name : {&entry.aside, &entry.temp})
    if (!name->empty()) names.push_back(IString(*name));
  const IString machine = holder->host.empty() ? IString("another machine") : IString(holder->host);
  std::tm local{};
  char since[32] = "";
  if (::localtime_r(&holder->since, &local)) std::strftime(since, sizeof since, "%Y-%m-%d %H:%M:%S", &local);
  const IString crlf = "\r\n";
  const IString who = (holder->user.empty() ? IString() : IString(holder->user) + " on ") + machine + " since " + since;
  IMessageBox box(nullptr);
  box.setTitle("Upload Locked on Another Machine");
  // The second button, No, is the default, so that pressing Enter by habit leaves the lock in
  // place.
  const bool yes =
      box.show("A session of " + who + " left " + joined(names) + " on this host while it sent " +
                   IString(entry.target) + ", and its lock " + IString(lock.string()) + " still stands." + crlf + crlf +
                   "Only " + machine +
                   " can tell whether that session still runs. If it has stopped there (the machine was switched off, "
                   "crashed or lost the network), you may break its lock: this session then settles what it left "
                   "(an old copy goes back under its name where that is missing, the rest is removed)." +
                   crlf + crlf + "If it still runs there, its upload of " + IString(entry.target) +
                   " may be lost." + crlf + crlf + "Break the lock?",
               IMessageBox::yesNoButton | IMessageBox::defButton2 | IMessageBox::warningIcon |
                   IMessageBox::applicationModal | IMessageBox::moveable) == IMessageBox::yes;
  bool broken = false;
  if (yes) {
    broken = kvt::os::LockFile::breakLock(lock);
    traceNote(*traceFile, "# The lock " + IString(lock.string()) + " of " + who +
                              (broken ? IString(" is broken by the user.\r\n") : IString(" cannot be broken.\r\n")));
  }
  if (!broken)
    earlierNotes_.push_back("Not settled: " + joined(names) + ", left on the host for " + IString(entry.target) +
                            " by a session of " + who + " whose lock " + IString(lock.string()) +
                            " stands; the next session with this host asks again.");
  return answers[entry.session] = broken;
}

// Runs after an accepted logon and works through the journal entries for this host and user: it
// reads them, picks those that are due, settles them and writes back what is left.
void AFtpSession::settleLeftovers()
{
  if (settled_) return;
  // Set before anything can fail, so the work is tried once per USER command. A logon where both
  // PASS and ACCT are answered with 2 would otherwise go through it twice.
  settled_ = true;
  kvt::ftp::HostJournal journal;
  std::vector<kvt::ftp::LeftOnHost> entries;
  bool read = journal.entriesFor(hostKey_.str(), user_.str(), entries);
  for (std::size_t line : journal.damagedLines())
    traceNote(*traceFile, "# Line " + IString(static_cast<unsigned long>(line)) + " of " +
                              IString(journal.path().string()) + " is no entry: it is passed over and kept.\r\n");
  // Skipped when both names are equal, as the same entries would then be read twice.
  if (read && typedHostKey_ != hostKey_) {
    // Entries recorded under the host's name as typed.
    std::vector<kvt::ftp::LeftOnHost> typed;
    read = journal.entriesFor(typedHostKey_.str(), user_.str(), typed);
    entries.insert(entries.end(), typed.begin(), typed.end());
  }
  // If either reading failed, none of the entries is used, not even those already collected.
  if (!read) {
    traceNote(*traceFile, "# The record of names left on hosts is not used: " + IString(journal.failure()) + "\r\n");
    return;
  }
  // Only entries of sessions that have ended, naming nothing but this
  // program's own temporary names, are settled.
  std::vector<kvt::ftp::LeftOnHost> due;
  std::map<std::string, bool> breaks;  // the user's answer per session lock
  // The name check comes first, so an entry naming a foreign file is neither settled nor asked
  // about. One bad name rules out the whole entry. The user is asked only when the session does
  // not count as ended.
  for (const kvt::ftp::LeftOnHost &entry : entries) {
    const IString target(entry.target);
    if ((!entry.aside.empty() && !kvt::ftp::isHostTempNameOf(target, IString(entry.aside))) ||
        (!entry.temp.empty() && !kvt::ftp::isHostTempNameOf(target, IString(entry.temp)))) {
      traceNote(*traceFile, "# Not settled: the record of names left on hosts names for " + target +
                                " a file that is no temporary name of this program (" + IString(entry.aside) +
                                (entry.aside.empty() || entry.temp.empty() ? "" : ", ") + IString(entry.temp) +
                                ").\r\n");
    } else if (!journal.sessionEnded(entry.session) && !userBreaksSessionLock(journal, entry, breaks)) {
      traceNote(*traceFile, "# Not settled: " + target + " is being sent by another session that is still running.\r\n");
    } else {
      due.push_back(entry);
    }
  }
  if (due.empty()) return;
  // The commands below overwrite these, and the caller still needs the logon reply:
  // ftpOpenConnection collects it for the user.
  const IString message = messageBuffer_;
  const unsigned long error = errorNumber_;
  const unsigned long socketError = winsockError_;
  traceNote(*traceFile, "# Removing what earlier sessions left on this host (" + IString(unsigned(due.size())) +
                         " files).\r\n");
  for (kvt::ftp::LeftOnHost &entry : due) {
    // Settling clears names in the entry, while the journal has to be given the entry as it was
    // read to take it out.
    const kvt::ftp::LeftOnHost before = entry;
    bool unfound = false;
    const bool answered = settleLeftover(entry, unfound);
    bool written;
    if (entry.aside.empty() && entry.temp.empty()) {
      written = journal.remove(before);
    } else {
      std::vector<IString> names;
      for (const std::string *name : {&entry.aside, &entry.temp})
        if (!name->empty()) names.push_back(IString(*name));
      if (!unfound) {
        traceNote(*traceFile, "# Still on the host: " + joined(names) + "\r\n");
        earlierNotes_.push_back("An earlier session left " + joined(names) + " on the host for " + IString(entry.target) +
                                "; " + (names.size() == 1 ? "it" : "they") +
                                " could not be settled now, and the next session with this host tries again.");
      } else {
        earlierNotes_.push_back("An earlier session put the old copy of " + IString(entry.target) + " aside as " +
                                IString(entry.aside) + ", but neither name is on the host now: nothing was changed, " +
                                "and the next session with this host looks for them again.");
      }
      // The session that left the files is over, so its name is dropped and the remaining entry
      // belongs to no session; a later logon can take it up.
      entry.session.clear();
      written = journal.remove(before) && journal.record(entry);
    }
    if (!written)
      traceNote(*traceFile, "# The record of names left on hosts cannot be written: " + IString(journal.failure()) +
                             "\r\n");
    // Once the host stops answering, the entries not yet reached stay in the journal as they are.
    // With three due and no answer during the second, the second is written back with what remains
    // and the third is not touched.
    if (!answered) break;
  }
  messageBuffer_ = message;
  errorNumber_ = error;
  winsockError_ = socketError;
}
