// Permission bits of files, and the group of what the suite makes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

struct stat;

namespace kvt::os {

// Lets the file's owner run it (adds the owner's execute bit, nothing else).
// False with the cause in the last-error word.
bool allowOwnerToRun(const std::filesystem::path &path);

// One rule for the owner, group and mode of every entry the suite makes or
// replaces, and for the links it follows, whichever road writes (a
// replacement, a write in place, a copy, a transfer, a lock, a journal, a
// directory). Its table is teamRule below; docs/platform-os.md shows the
// same rows.
//
// A directory that its group may write is shared with that group (a team's
// work directory or repository, set up root:team 2775): every file and
// directory the suite makes in it keeps the directory's group and gives
// the group what the owner has, whatever the umask (files g+rw, directories
// g+rwx and setgid, so that what is made below them stays the team's too),
// as a repository shared with its group does. In a directory that its
// group may not write nothing is added: the umask decides, as for any
// program. Root's new entry in another user's directory is that user's
// (owner and group), so that root's run leaves nothing the user cannot
// rewrite. A replacement keeps the owner, group and mode of the file it
// replaces (keepModeAndGroup), less the sticky bit.
//
// Where the writer may not make a change (errno EPERM, EACCES, EOPNOTSUPP
// or ENOSYS: not the owner, not a member of the group, an SFTP server that
// acts as another account, a file system without modes), it keeps what it
// can in that order (owner, group, mode) and the write goes on, unless the
// mode left would be wider than the one asked: that fails. A refused change
// of owner or mode is remembered for the device and user (refusedcalls.h),
// so that later entries there do not ask again for an owner or a wider
// mode; a narrowing is always asked. A new
// entry whose group could not be set gets no group bits added, so that no
// group the team does not share gets write access.

// Where the owner, group and mode of an entry come from.
enum class EntryKind { New, Replacement };
enum class Source {
  Writer,      // as the system made it: the writer's, with its umask
  Directory,   // the directory's owner or group
  Replaced,    // the replaced file's
  SharedBits,  // the writer's mode with the owner's bits given to the group
};
struct TeamRuleRow {
  const char *situation;
  EntryKind entry;
  bool sharedDirectory;  // its group may write the directory
  bool rootInOthers;     // root writes in a directory that is not root's
  Source owner;
  Source group;
  Source mode;
};
inline constexpr TeamRuleRow teamRule[] = {
    {"new entry, directory only its owner may write", EntryKind::New, false, false, Source::Writer, Source::Writer,
     Source::Writer},
    {"new entry by root, another user's private directory", EntryKind::New, false, true, Source::Directory,
     Source::Directory, Source::Writer},
    {"new entry, directory its group may write", EntryKind::New, true, false, Source::Writer, Source::Directory,
     Source::SharedBits},
    {"new entry by root, another user's shared directory", EntryKind::New, true, true, Source::Directory,
     Source::Directory, Source::SharedBits},
    {"replacement, any directory, any writer", EntryKind::Replacement, false, false, Source::Replaced,
     Source::Replaced, Source::Replaced},
};
// The row for an entry; a replacement has one row whatever the directory.
const TeamRuleRow &teamRuleFor(EntryKind entry, bool sharedDirectory, bool rootInOthers);
// The errno values that say a change of owner, group or mode is not
// allowed to this writer on this file system.
bool isNotAllowedHere(int err);

struct NewEntryRule {
  bool shared = false;  // the group may write the directory
  gid_t group = 0;      // the directory's group
  uid_t owner = static_cast<uid_t>(-1);  // root's entry in another user's directory: that user
  bool changesAnything() const { return shared || owner != static_cast<uid_t>(-1); }
};

// The rule of the directory with this status, for this writer.
NewEntryRule newEntryRuleOf(const struct stat &directory);
// The same for the writer whose file-system id is given (asked already).
NewEntryRule newEntryRuleOf(const struct stat &directory, uid_t writer);
// The rule of a directory, looked at through its path (links followed).
// A directory that cannot be looked at shares nothing.
NewEntryRule newEntryRuleFor(const std::filesystem::path &directory);
// The rule for an entry that names its maker while it stands (a lock file)
// in the directory with this status: the directory's group and bits where
// it is shared, but always the writer's own, so that its owner says who
// holds it.
NewEntryRule heldEntryRuleOf(const struct stat &directory);
// The mode an entry gets in a shared directory: mode with the owner's
// read, write and search bits given to the group too, and setgid for a
// directory.
mode_t sharedMode(mode_t mode, bool directory);

// Gives the new entry open on fd (a file not yet linked into place, or a
// directory just made) what the rule asks. One fstat, and a fchown or
// fchmod only when it changes something. Nothing when the rule changes
// nothing. False with the errno of a failed call that is no refusal.
[[nodiscard]] bool applyNewEntryRule(int fd, const NewEntryRule &rule);
// The same for an entry that has its name already (a directory just made,
// something moved in), opened without following a link, under the rule of
// the directory that holds it. Another user's entry is left alone.
[[nodiscard]] bool applyNewEntryRule(const std::filesystem::path &entry);
[[nodiscard]] bool applyNewEntryRule(const std::filesystem::path &entry, const NewEntryRule &rule);

// Gives the file open on fd, which is to replace a file of this status,
// that file's owner, group and permission bits (less the sticky bit, a
// torn file's in-flight mark), each where the writer may set it. False
// with the errno of a failed call that is no refusal.
[[nodiscard]] bool keepModeAndGroup(int fd, const struct stat &replaced);

// A widening of a mode that the file system refused (EPERM, EACCES,
// EOPNOTSUPP): the entry keeps the narrower mode and the write goes on.
// Each applyNewEntryRule and keepModeAndGroup leaves the calling thread's
// record of it, none when nothing was refused; a widening skipped because
// it was refused on that file system before leaves none, so a writer tells
// it once per file system. takeRefusedWidening hands it over and clears it.
struct RefusedWidening {
  mode_t kept = 0;
  mode_t asked = 0;
  int err = 0;
};
std::optional<RefusedWidening> takeRefusedWidening();
// Runs one settling step (applyNewEntryRule, keepModeAndGroup or a road to
// them) and leaves in refused the widening it was refused, if any, never a
// record an earlier step of the thread left. The step's result and errno.
template <class Step>
bool noteRefusedWidening(std::optional<RefusedWidening> &refused, Step &&step)
{
  (void)takeRefusedWidening();
  const bool settled = step();
  refused = takeRefusedWidening();
  return settled;
}
// The sentence for the user: "F: kept at 0640; 0664 was refused: fchmod:
// Operation not permitted. ..."
std::string refusedWideningText(const std::filesystem::path &file, const RefusedWidening &refused);

// ---- Links ---------------------------------------------------------------
// In a directory that its group or others may write, a symbolic link is
// followed only when it is the writer's own (the file-system user id) or
// root's, as the kernel's protected_symlinks does in sticky directories;
// elsewhere nobody but the directory's owner could have put it there.
// Root writes under the same rule: its own links are root's.
bool mayFollowLink(const struct stat &link, const struct stat &directory);
// What a call does with the file a path names, for the rule's sentences.
enum class Access { Read, Write };
// False, KVT_ERROR_ACCESS_DENIED and a sentence that names the link, its
// owner and its directory.
bool refuseLink(const std::filesystem::path &link, const struct stat &status, const std::filesystem::path &directory,
                Access access = Access::Write);
// The failure err of a rename over entry name of the directory open on
// dirFd (target and directory: their paths, for the sentence): where it is
// another user's link that the writer may not replace (a sticky
// directory), the refusal names it as refuseLink does; otherwise the
// errno. Both are looked at through dirFd, not by their paths.
bool failReplacing(int dirFd, const std::string &name, const std::filesystem::path &target,
                   const std::filesystem::path &directory, int err);
} // namespace kvt::os
