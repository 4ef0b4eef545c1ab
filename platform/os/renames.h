// Renames and removals by name, with what a file system needs for them:
// RENAME_NOREPLACE where it is kept and its fallback where it is refused
// (refusedcalls.h), and a share that holds a name busy.
#pragma once

#include <filesystem>
#include <string>

namespace kvt::os::prim {

// ---- Renames -----------------------------------------------------------
// Renames without replacing an existing target, also against a racing
// rename. File systems without RENAME_NOREPLACE fall back to link and
// unlink, which refuse an existing target just as well. 0 or the errno
// (EEXIST: the target is there).
int renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to);
// ---- Names a share holds busy --------------------------------------------
// SMB renames and removes no file that is open anywhere: a reader's on
// another machine, or for a moment the caller's own just closed (a FUSE
// close returns before the client's close reaches the server). It answers
// EBUSY, and a rename over a file that another client holds open EEXIST
// (which the FUSE SMB client answers too where the server refuses a
// write into the directory: there renameFile fails at once with the
// refusal's errno, EACCES).
// Nor does it rename or remove a directory with a file open in it through
// the same client (another process's of this machine, or the caller's own
// just closed), which the FUSE SMB client answers EACCES; that counts as
// busy where the caller may change the directory that holds it.
// Where other machines may reach the directory, such a call is made again
// with a growing pause up to kLockWaitLimit. 0 or the errno.
int renameFile(const std::filesystem::path &from, const std::filesystem::path &to);
int removeFile(const std::filesystem::path &path);
// The same for the entry name of the directory open on dirFd, reached
// through the descriptor; dir is that directory's path.
int removeFileAt(int dirFd, const std::string &name, const std::filesystem::path &dir);
// A directory removed when empty (a directory just closed is busy too).
int removeDirectory(const std::filesystem::path &path);
// Renames relative to the directory open on dirFd (an O_PATH descriptor
// reached by the resolver, resolver.h): both names are entries of that very
// directory, whatever its path names by now. dir is its path, for the
// sentences and the wait of a name a share holds busy.
int renameFileAt(int dirFd, const std::string &from, const std::string &to);
int renameNoReplaceAt(int dirFd, const std::string &from, const std::string &to);
// A directory's rename within the directory open on dirFd, onto a missing
// or empty one, with the wait of a source a share holds busy; dir is that
// directory's path.
int renameDirectoryAt(int dirFd, const std::string &from, const std::string &to, const std::filesystem::path &dir);
// An empty directory's removal within the directory open on dirFd, with
// the same wait; dir is that directory's path.
int removeDirectoryAt(int dirFd, const std::string &name, const std::filesystem::path &dir);

} // namespace kvt::os::prim
