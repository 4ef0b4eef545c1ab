// The lock as a directory, where an exclusive create does not keep another
// mount out (lockfile.h), and what both forms of a lock share: the place
// where its name stands. The lock file's own; no other caller.
#pragma once

#include "platform/os/filemode.h"

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kvt::os::lockdir {

// A stamp is a few hundred bytes; a longer file is not one.
inline constexpr std::size_t kStampLimit = 4096;

// Where a lock's name stands: the directory the resolver reached (an
// O_PATH descriptor, never walked by its path again), that directory as
// the walk reached it (for the share's waits, the sweeps of temporaries
// and the sentences), the lock's name in it, and the path the caller gave
// (for its sentences and the process's own record of its locks).
struct Place {
  int dir = -1;
  std::string text;
  std::string name;
  std::filesystem::path given;
};

// The status of name in the place's directory, a link at it not followed:
// 0, or the errno.
int statusAt(const Place &at, const std::string &name, struct stat &st);

// At most limit bytes from the start of fd: fewer where it ends; none with
// errno set where a read fails.
std::optional<std::string> leadingText(int fd, std::size_t limit);

// The holder file of the lock directory at the place's name, opened for
// reading with flags added; -1 with errno (ENOENT: no holder file, or no
// directory; ENOTDIR: no directory stands there, a link included).
int openHolderFile(const Place &at, int flags);
// Its text; none with errno set (ENOENT: the directory is empty or gone).
std::optional<std::string> holderText(const Place &at);

// Makes the lock as a directory at the place's name, its holder file
// carrying text under rule (see the .cpp). 0, or the errno (EEXIST:
// another's, or no directory stands there).
int makeLockDirectory(const Place &at, const NewEntryRule &rule, const std::string &text);
// Whether the lock made with stamp still stands at the place's name. Where
// it cannot be read, the write that follows meets the same fault and names
// it.
bool nameStandsFor(const Place &at, const std::string &stamp);
// Removes the lock made with stamp from the place's name, where the name
// still carries it: 0 when it is gone (or another's stands there by now),
// or the errno of why it stays.
int releaseLockDirectory(const Place &at, const std::string &stamp);

// Whether the lock directory at the place's name is a leftover (see the
// .cpp); text receives its holder file's text where there is one.
bool lockDirectoryLeftover(const Place &at, std::string &text);
// Removes the lock directory at the place's name, whose holder file read
// text (empty: none), unless another lock took the name meanwhile.
bool removeLockDirectory(const Place &at, const std::string &text);

// The process's record of the lock directories it holds, by the path their
// holders gave: noted once taken, with a descriptor of its own of the
// place's directory; forgotten once released or let go.
void noteHeld(const Place &at, const std::string &stamp);
void forgetHeld(const std::filesystem::path &given);
// Whether the lock this process holds at given no longer stands for it
// (LockFile::takenMeanwhile).
bool takenMeanwhile(const std::filesystem::path &given);

// Marks a lock directory's name as being taken or released by this
// process for as long as it lives: meanwhile another thread does not take
// a lock there with this process's stamp for one it left.
class Changing {
public:
  explicit Changing(const std::filesystem::path &given);
  ~Changing();
  Changing(const Changing &) = delete;
  Changing &operator=(const Changing &) = delete;

private:
  std::string key_;
};

} // namespace kvt::os::lockdir
