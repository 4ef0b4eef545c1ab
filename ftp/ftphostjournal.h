#pragma once

// The user's record of what uploads left of theirs on FTP hosts: a
// temporary (the new copy, whole or partial) and an old copy put aside
// under another name. An upload records an entry before it moves an old
// copy aside and whenever it stops with a name of its own possibly still
// on the host; a later session with the same host and user settles the
// entries of sessions that have ended (puts an old copy back where the
// target is missing, deletes the rest) and drops those it settled.
//
// One text file in the user's state directory, one entry a line; every
// change is a read-modify-write under a lock of a side file and is written
// through an AtomicFile, so that two sessions of the user never lose each
// other's entries and a kill leaves the old or the new journal.
//
// The journal names files to delete on hosts, so it is used only when its
// directory is the user's own and private, every level above it checked
// on descriptors (prim::openOwnDirectory), and the journal itself is a
// regular file of the user's own with one link, reached without a link
// (prim::openOwnFileAt); root has no exemption. Anything else is refused,
// and failure() names it and the rule. A line that is no entry is kept as
// it stands and named by damagedLines().
//
// A session that records entries holds a lock file of its own in the same
// directory (holdSession) while its connection stands; its entries are
// settled only once that lock is free.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kvt::os {
class LockFile;
}

namespace kvt::ftp {

struct LeftOnHost {
  std::string host;    // the address and port the session connected to ("192.0.2.7 21")
  std::string user;    // the user id it logged on with
  std::string target;  // the file's name on the host, as absolute as the host allows
  std::string aside;   // the old copy's name while it is put aside; empty when none
  std::string temp;    // the temporary name of the new copy; empty when none
  std::string session; // the lock file of the session that recorded it; empty once that had ended

  // Entries of one upload: the same host, user, target and temporary.
  bool sameUpload(const LeftOnHost &other) const
  {
    return host == other.host && user == other.user && target == other.target && temp == other.temp;
  }
  bool operator==(const LeftOnHost &) const = default;
};

class HostJournal {
public:
  // $XDG_STATE_HOME/vask/ftp-left-on-hosts (or ~/.local/state/...).
  static std::filesystem::path defaultPath();

  explicit HostJournal(std::filesystem::path path = defaultPath());
  ~HostJournal();

  // Adds the entry, or replaces the entry of the same upload.
  [[nodiscard]] bool record(const LeftOnHost &entry);
  // Drops the entry of the same upload; true also when there was none.
  [[nodiscard]] bool remove(const LeftOnHost &entry);
  // The entries of one host and user, in the order they were recorded.
  // False when the journal exists but cannot be read or is refused.
  [[nodiscard]] bool entriesFor(const std::string &host, const std::string &user,
                                std::vector<LeftOnHost> &entries);

  // Takes a new session lock file beside the journal and holds it until
  // the returned object goes; name receives its name for the entries.
  // Lock files that killed sessions left there are removed first.
  // Null (failure() says why) when none can be made.
  [[nodiscard]] std::unique_ptr<kvt::os::LockFile> holdSession(std::string &name);
  // True when the session named (as holdSession gave it) holds its lock no
  // more, in any process; its lock file, left by a session that was killed,
  // is removed then. An empty name is an ended session.
  [[nodiscard]] bool sessionEnded(const std::string &name);
  // Where the lock file of the session named is; empty for a name that is
  // no session's.
  std::filesystem::path sessionLockPath(const std::string &name) const;

  const std::filesystem::path &path() const { return path_; }
  // Why the last call failed: the file or directory and the reason.
  const std::string &failure() const { return failure_; }
  // The numbers of the lines of the last read that are no entry.
  const std::vector<std::size_t> &damagedLines() const { return damaged_; }

  // One entry as a journal line (fields escaped, tab separated, no line
  // end), and back; parse is false for a line that is not an entry.
  static std::string format(const LeftOnHost &entry);
  static bool parse(const std::string &line, LeftOnHost &entry);

private:
  bool openDirectory();
  bool readAll(std::vector<LeftOnHost> &entries);
  bool writeAll(const std::vector<LeftOnHost> &entries);
  bool fail(const std::string &why);
  std::filesystem::path path_;
  int directory_ = -1;                   // the checked directory, open while the object lives
  std::string failure_;
  std::vector<std::size_t> damaged_;     // line numbers of the last read
  std::vector<std::string> damagedText_; // those lines as read, written back as they stand
};

}  // namespace kvt::ftp
