// Paths built from outside names, names that differ in case on media, and the
// user's own directories.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::os {

// A name that can stand as one path component: not empty, not "." or "..",
// without "/", "\", NUL or another control character.
bool isSafeLeafName(std::string_view name);

// base / name when name is a safe leaf name (KVT_ERROR_INVALID_NAME otherwise).
std::optional<std::filesystem::path> joinLeafName(const std::filesystem::path &base,
                                                  std::string_view name);

// base / relative for a relative path from outside (a descriptor, a shelf,
// a host listing). "/" and "\" both separate components; empty and "."
// components are dropped. Refused (KVT_ERROR_INVALID_NAME): an absolute path,
// a drive prefix such as "C:", a ".." component, a component that is not a
// safe leaf name, or nothing left to join. The result lies under base.
std::optional<std::filesystem::path> joinRelativePath(const std::filesystem::path &base,
                                                      std::string_view relative);
// The components that joinRelativePath joins, appended to names (views into
// relative); false, names left as they were, where it refuses.
bool relativePathNames(std::string_view relative, std::vector<std::string_view> &names);

// The existing path whose components equal those of path apart from the case
// of ASCII letters: an exact component is taken as it is, a missing one is
// looked up in its directory (the first match in name order). Empty when
// some component has no match (KVT_ERROR_FILE_NOT_FOUND for the last,
// KVT_ERROR_PATH_NOT_FOUND for a directory on the way).
std::optional<std::filesystem::path> resolveCaseInsensitive(const std::filesystem::path &path);

// The name of the suite's folder in the per-user directories.
inline constexpr const char *kSuiteFolderName = "vask";

// $XDG_CONFIG_HOME/vask, or ~/.config/vask (not created here).
std::filesystem::path userConfigDirectory();
// $XDG_DATA_HOME/vask, or ~/.local/share/vask (not created here).
std::filesystem::path userDataDirectory();
// $XDG_STATE_HOME/vask, or ~/.local/state/vask (not created here).
std::filesystem::path userStateDirectory();

// Where files the user downloads go and stay: the download directory of the
// user's XDG_CONFIG_HOME/user-dirs.dirs (XDG_DOWNLOAD_DIR, "$HOME/..." or an
// absolute path; one that is $HOME itself counts as none), else ~/Downloads,
// each when it is a directory; else userDataDirectory(), created (0700) when
// missing. Empty when none of them can be had.
std::optional<std::filesystem::path> userDownloadDirectory();

// The value of key ("XDG_DOWNLOAD_DIR") in the text of a user-dirs.dirs, read
// as the xdg-user-dirs format defines it: lines `KEY="value"` (blanks
// around "=" allowed, "#" lines are comments), the value "$HOME/..." (or
// "$HOME") or an absolute path, a backslash taking the next character as
// it is; the last valid assignment of key wins. "$HOME" becomes home. Empty
// when no line assigns key a valid value.
std::string userDirsValue(std::string_view text, std::string_view key, const std::string &home);

// A temporary directory of the user's own, mode 0700, created when missing:
// $TMPDIR (or /tmp) / "vask-<uid>". When that name is taken by something that
// is not the user's own directory, a fresh directory of a random name is made
// for the process instead (locked as the one below). Empty when neither can
// be made.
std::optional<std::filesystem::path> privateTemporaryDirectory();
// The user's name of it, $TMPDIR (or /tmp) / "vask-<uid>", neither made nor
// checked.
std::filesystem::path userTemporaryDirectoryName();

// Whether dir is a directory that the user owns and no one else may write
// (no group or other write bit; links followed): a place where the suite's
// temporaries meet no other user's. False when it cannot be looked at.
bool isUnsharedDirectory(const std::filesystem::path &dir);

// The process's own temporary directory, mode 0700, made on first use under
// $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp, and removed with its contents
// when the process exits normally. The same path for the whole process
// (a new one only when it was removed). The process holds a lock on it for
// its whole life; on its first call a process removes the directories there
// of the same user whose lock is free, that is whose process was killed or
// crashed.
// Empty when it cannot be made.
std::optional<std::filesystem::path> processTemporaryDirectory();

// A new file holding data in the process's own temporary directory, under
// the layer's temporary name for `leaf` (temporaries.h), made
// exclusively: a snapshot that no other user can plant or reach, removed
// with the directory. Its path, or nothing with the cause set.
std::optional<std::filesystem::path> writeProcessTemporaryFile(std::string_view leaf, std::string_view data);

} // namespace kvt::os
