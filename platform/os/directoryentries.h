// Directory entries by kind, and the removal of one entry of a directory
// that the caller has checked: what a scan of a repository and a deletion
// from it need where links may lead elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::os {

// The identity of a file system object: its device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The identity of the directory that path names, links followed. Empty when
// it is no directory (KVT_ERROR_PATH_NOT_FOUND, or KVT_ERROR_DIRECTORY for
// another kind of file).
std::optional<FileIdentity> directoryIdentity(const std::filesystem::path &path);

// The names of the regular files of a directory, links to regular files
// included; directories, links to them, dangling links and other kinds are
// left out. A name for which `wanted` returns false is left out before its
// kind is looked up, so a filter keeps a large directory cheap. Sorted by
// name. Empty when the directory cannot be read.
std::optional<std::vector<std::string>> regularFileNames(
    const std::filesystem::path &directory, const std::function<bool(std::string_view)> &wanted = {});

// Removes the entry `leaf` of `directory` without following it: a link goes,
// not what it names. Only when `directory`, opened with links followed, is
// one of `allowed`; a directory swapped for a link after the caller looked
// is never touched. Failures: KVT_ERROR_INVALID_NAME (leaf is no safe leaf
// name), KVT_ERROR_PATH_NOT_FOUND (no such directory),
// KVT_ERROR_ACCESS_DENIED (not an allowed directory, the entry is a
// directory, or the system refused; lastErrorText, else the errno, says
// which), and KVT_ERROR_FILE_NOT_FOUND only when the directory is right and
// the entry is not in it.
bool removeEntryIn(const std::filesystem::path &directory, std::string_view leaf,
                   const std::vector<FileIdentity> &allowed);

// What removeEntryIn does with a regular file this user may not write (a
// member's read-only book in a team's group-writable directory, which the
// directory's permission alone would let go).
enum class OthersReadOnly { Remove, Keep };
// Whether the entry goes now, or is only looked at as a removal would.
enum class RemovalStep { Remove, CheckOnly };
// removeEntryIn with both choices. Keep refuses such a file with
// KVT_ERROR_ACCESS_DENIED and a sentence that names its owner. CheckOnly
// removes nothing and fails as the removal would have (KVT_ERROR_FILE_NOT_FOUND
// when the entry is not there).
bool removeEntryIn(const std::filesystem::path &directory, std::string_view leaf,
                   const std::vector<FileIdentity> &allowed, OthersReadOnly othersReadOnly, RemovalStep step);

// A new directory of its own in parent, named prefix followed by random
// characters, mode 0700 (in a shared parent 2770 and the parent's group,
// filemode.h). Empty when it cannot be made.
std::optional<std::filesystem::path> createUniqueDirectory(const std::filesystem::path &parent,
                                                           std::string_view prefix);

// Creates `link` as a symbolic link to `target` (which need not exist). An
// existing entry at `link` is not replaced (KVT_ERROR_ALREADY_EXISTS).
bool createSymbolicLink(const std::filesystem::path &target, const std::filesystem::path &link);

} // namespace kvt::os
