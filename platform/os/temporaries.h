// The layer's temporaries: their names, how one is made and locked, and
// the sweep that removes those whose writer died.
#pragma once

#include "platform/os/temporarynames.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/uniquefd.h"

namespace kvt::os::prim {

// Every temporary file the layer makes beside a target is named
// ".TARGET.kvt-xxxxxxxx-MAKER" (eight of a-z and 0-9, then the maker's tag,
// processstamp.h) and carries an open-file-description write lock while
// its writer fills it. A temporary whose maker is known to be gone (a
// process of this machine that ended) and that no one holds locked was
// left by a writer that died, and the next writer into its directory
// removes it (sweepTemporariesOnce). Earlier versions named them
// ".TARGET.kvt-xxxxxxxx", without a maker: those go only where no other
// machine can reach the directory and no one holds them locked. The
// transfer copy named them ".TARGET.PID-N" before (decimal, as
// std::to_string writes them, unlocked): a regular file of that exact form
// goes only on such a file system, beside a regular file TARGET, when no
// process of this host has that id and no one holds it locked.
enum class TemporaryKind { None, WithMaker, WithoutMaker, Numbered };
TemporaryKind temporaryKind(std::string_view name);
bool isTemporaryName(std::string_view name);
// Makes a temporary file beside target by that rule: created exclusively
// (never through a link) with mode, locked, and still named so after the
// lock (a sweep may take a fresh name before it), else another name. The
// descriptor with temp set to its name, or -1 with the errno of the failed
// create or lock (EEXIST when 100 names were taken). A file it made and
// does not hand over is removed.
int createTemporaryFile(const std::filesystem::path &target, mode_t mode, std::filesystem::path &temp);
// The same in the directory open on dirFd (resolver.h), beside its entry
// targetName: temp receives the temporary's name in that directory. A
// temporary whose check fails is removed before the next name is tried.
int createTemporaryFileAt(int dirFd, const std::string &targetName, mode_t mode, std::string &temp);
// Removes a temporary this process made in the directory open on dirFd
// (a file, or a directory with the files in it), as removeOwnTemporary
// does; dir is that directory's path, for the later removal of one that
// cannot go now.
int removeOwnTemporaryAt(int dirFd, const std::string &temp, const std::filesystem::path &dir);
// Whether the maker of the temporary called name is known to be gone;
// sharedFileSystem: its directory may be reached by other machines.
bool temporaryMakerGone(std::string_view name, bool sharedFileSystem);
// Takes a temporary's lock without waiting: 0, or the errno.
int lockTemporary(int fd);
// A temporary directory (filled, then renamed onto its target) has the same
// name and holds the same rule, with a whole-file flock lock on a
// descriptor of it: a directory cannot be opened for writing, which an
// open-file-description write lock needs. 0, or the errno (EWOULDBLOCK
// while someone holds it).
int lockTemporaryDirectory(int dirFd);
// Removes path, the file open (and locked) on fd, while fd keeps it
// locked. Where the file system removes no open file (SMB: EBUSY), fd is
// closed first and path removed only while it still names that file. 0, or
// the errno; fd is closed in either case.
int removeOpenFile(UniqueFd &fd, const std::filesystem::path &path);
// The same for the entry name of the directory open on dirFd; dir is that
// directory's path.
int removeOpenFileAt(UniqueFd &fd, int dirFd, const std::string &name, const std::filesystem::path &dir);
// Removes a temporary this process made and uses no more: a file, or a
// directory with the files in it (through its descriptor), with the wait
// of a name a share holds busy (renames.h). One that cannot go now (a
// share that lost its server for a while) is removed at this process's
// next write into its directory (sweepTemporariesOnce), else by a sweep
// once the process has ended. 0, or the errno of the removal.
int removeOwnTemporary(const std::filesystem::path &temp);
// Removes the regular files of the directory open on dirFd (links and
// files, not sub-directories), through the descriptor: nothing outside it
// is reached, whatever its name now names. dir is its path, for the wait
// of a name a share holds busy (renames.h).
void removeFilesIn(int dirFd, const std::filesystem::path &dir);
// On a file system that keeps no locks (isNoLocksHere), no one's sweep can
// tell a live temporary, and none is removed.
// Removes the temporaries in dir that no live writer holds (a directory
// with the files in it), the first time
// this process asks about dir (by mount, device, inode and birth time): N writes
// into one directory cost one listing. This process's own that could not
// be removed before go every time.
void sweepTemporariesOnce(const std::filesystem::path &dir);
// The same for a directory given as text: a thread that writes file after
// file into one directory then pays a string compare, no path.
void sweepTemporariesOnce(const std::string &dir);
// The sweep itself, every time it is called.
void removeStaleTemporaries(const std::filesystem::path &dir);

} // namespace kvt::os::prim
