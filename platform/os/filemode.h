// Permission bits of files, and the group of what the suite makes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

struct stat;

namespace kvt::os {

// Lets the file's owner run it (adds the owner's execute bit, nothing else).
// False with the cause in the last-error word.
bool allowOwnerToRun(const std::filesystem::path &path);

// A directory that its group may write is shared with that group (a team's
// work directory or repository, set up root:team 2775): every file and
// directory the suite makes in it keeps the directory's group and gives
// the group what the owner has, whatever the umask (files g+rw, directories
// g+rwx and setgid, so that what is made below them stays the team's too).
// In a directory that its group may not write nothing is added: the umask
// decides, as for any program. Every road of the layer that makes an entry
// applies this rule; a replacement keeps the mode and group of the file it
// replaces instead (keepModeAndGroup).
struct NewEntryRule {
  bool shared = false;  // the group may write the directory
  gid_t group = 0;      // the directory's group
};

// The rule of the directory with this status.
NewEntryRule newEntryRuleOf(const struct stat &directory);
// The rule of a directory, looked at through its path (links followed).
// A directory that cannot be looked at shares nothing.
NewEntryRule newEntryRuleFor(const std::filesystem::path &directory);
// The same for a thread that makes entry after entry (a copy's files): the
// directory this thread asked about last is looked at again only when
// another is asked about or 1 s has passed, so N files into one directory
// cost one stat.
NewEntryRule recentNewEntryRuleFor(const std::string &directory);

// The mode an entry gets in a shared directory: mode with the owner's
// read, write and search bits given to the group too, and setgid for a
// directory.
mode_t sharedMode(mode_t mode, bool directory);

// Gives the new entry open on fd (a file not yet linked into place, or a
// directory just made) what the rule asks: the directory's group and
// sharedMode. One fstat, and a fchown or fchmod only when it changes
// something. An entry whose group the user may not set (not a member of
// the directory's group), or on a file system that keeps no permission
// bits (vfat), is left as the umask made it. Nothing when the directory
// is not shared. False with the errno of the failed call.
[[nodiscard]] bool applyNewEntryRule(int fd, const NewEntryRule &rule);
// The same for an entry that has its name already (a directory just made,
// something moved in), opened without following a link, under the rule of
// the directory that holds it. Another user's entry is left alone.
[[nodiscard]] bool applyNewEntryRule(const std::filesystem::path &entry);
[[nodiscard]] bool applyNewEntryRule(const std::filesystem::path &entry, const NewEntryRule &rule);

// Gives the file open on fd, which is to replace a file of this status,
// that file's group (where the user may set it) and permission bits (less
// the sticky bit, a torn file's in-flight mark). False with the errno.
[[nodiscard]] bool keepModeAndGroup(int fd, const struct stat &replaced);

} // namespace kvt::os
