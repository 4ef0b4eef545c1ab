#pragma once

// What the work files window decides with: whether two texts name one
// directory, which work files a tree holds, and which of them did not
// arrive in another tree after a copy or a move.

#include <functional>
#include <string>
#include <vector>

#include "platform/base/istring.h"

namespace kvt::foundation {

// One directory: the same device and inode when both exist, else the same
// normalised path (trailing separators, "." and ".." folded). Letter case
// counts.
bool isSameDirectory(const IString &a, const IString &b);

// The records a catalogue build keeps beside a cache directory (the
// shelves' stamps, the build record) are named by the cache directory and
// these suffixes; they are work files as the cache's copies are.
inline constexpr const char *stampsRecordSuffix = ".stamps";
inline constexpr const char *buildRecordSuffix = ".build";

// Whether a file name (or a path's last part) has a work file's type: FIL,
// CAT or BKS, any case, or a build record's suffix.
bool isWorkFileName(const std::string &name);

// Walks the tree below root (a path that ends in a separator), each
// directory before what it holds; symbolic links to directories are not
// followed. enter(path) says whether a directory is walked; file(path,
// relative) is called for every entry that is not a directory;
// unreadable(relative, reason) for a directory that cannot be listed ("" for
// root) and for an entry that cannot be looked at (its lstat failed with
// another error than ENOENT: an entry gone since the listing is not
// there), with the reason for a message and its code in twdLastError.
// Relative paths are below root, directories with a trailing separator.
void walkTree(const std::string &root, const std::function<bool(const std::string &path)> &enter,
              const std::function<void(const std::string &path, const std::string &relative)> &file,
              const std::function<void(const std::string &relative, const std::string &reason)> &unreadable);

// "name (reason)": how a work file that did not arrive is named, with why.
std::string withReason(const std::string &name, const std::string &reason);

// The work files (isWorkFileName) under a
// directory, as paths relative to it, sorted. Symbolic links to directories
// are not followed, nor is the directory excluded (a target that lies
// inside the tree). unreadable, when given, receives the directories that
// cannot be listed, with a trailing separator (directory itself by its
// whole path), and the entries that cannot be looked at, each with the
// reason (withReason).
std::vector<std::string> workFilesBelow(const IString &directory, const IString &excluded = IString(),
                                        std::vector<std::string> *unreadable = nullptr);

// Those of the relative paths that are not a regular file under directory;
// one that cannot be looked at (an error other than its absence) with the
// reason (withReason). Interrupted calls are made again.
std::vector<std::string> missingBelow(const IString &directory, const std::vector<std::string> &relativePaths);

// The message for work files that did not arrive in directory: the
// directory and the first 20 names.
IString workFilesNotCopiedText(const IString &directory, const std::vector<std::string> &missing);
// The message for work files that a move left in the old directory.
IString workFilesNotRemovedText(const IString &oldDirectory, const IString &newDirectory,
                                const std::vector<std::string> &left);

}  // namespace kvt::foundation
