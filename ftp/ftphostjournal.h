#pragma once

// The user's record of what uploads left of theirs on FTP hosts: a
// temporary (the new copy, whole or partial) and an old copy put aside
// under another name. An upload records an entry before it moves an old
// copy aside and whenever it stops with a name of its own possibly still
// on the host; the next session with the same host and user settles the
// entries (puts an old copy back where the target is missing, deletes the
// rest) and drops those it settled.
//
// One text file in the user's state directory, one entry a line; every
// change is a read-modify-write under a lock of a side file and is written
// through an AtomicFile, so that two sessions of the user never lose each
// other's entries and a kill leaves the old or the new journal.

#include <filesystem>
#include <string>
#include <vector>

namespace kvt::ftp {

struct LeftOnHost {
  std::string host;    // the host and port the session connected to ("ftp.example.com 21")
  std::string user;    // the user id it logged on with
  std::string target;  // the file's name on the host, as absolute as the host allows
  std::string aside;   // the old copy's name while it is put aside; empty when none
  std::string temp;    // the temporary name of the new copy; empty when none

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

  // Adds the entry, or replaces the entry of the same upload.
  [[nodiscard]] bool record(const LeftOnHost &entry);
  // Drops the entry of the same upload; true also when there was none.
  [[nodiscard]] bool remove(const LeftOnHost &entry);
  // The entries of one host and user, in the order they were recorded.
  // False when the journal exists but cannot be read.
  [[nodiscard]] bool entriesFor(const std::string &host, const std::string &user,
                                std::vector<LeftOnHost> &entries) const;

  const std::filesystem::path &path() const { return path_; }

  // One entry as a journal line (fields escaped, tab separated, no line
  // end), and back; parse is false for a line that is not an entry.
  static std::string format(const LeftOnHost &entry);
  static bool parse(const std::string &line, LeftOnHost &entry);

private:
  bool readAll(std::vector<LeftOnHost> &entries) const;
  bool writeAll(const std::vector<LeftOnHost> &entries);
  std::filesystem::path path_;
};

}  // namespace kvt::ftp
