// The program that the desktop associates with a type of file, and opening
// a document with it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::os {

// The MIME type that the shared MIME database ($XDG_DATA_HOME/mime/globs2,
// then those of $XDG_DATA_DIRS) or /etc/mime.types gives a file name by its
// extension, ignoring case. A bare extension such as ".htm" works as well.
std::optional<std::string> mimeTypeForName(std::string_view fileName);

// The desktop entry id (such as "viewer.desktop") of the default program for
// a MIME type, as "xdg-mime query default" tells it.
std::optional<std::string> defaultApplicationId(std::string_view mimeType);

// The desktop entry file of an id, searched in the "applications" folders of
// $XDG_DATA_HOME and $XDG_DATA_DIRS ("a-b.desktop" may also be "a/b.desktop").
std::optional<std::filesystem::path> findDesktopEntry(std::string_view desktopId);

// The argument vector that the entry's Exec key gives for opening file: the
// file takes the place of %f, %F, %u or %U, or is appended when the command
// has none of them; other field codes are dropped, "%%" is "%". The file is
// always one argument, whatever it holds. An entry with Terminal=true runs
// in a terminal emulator ($TERMINAL, else x-terminal-emulator, each with
// "-e"); empty when there is none.
std::optional<std::vector<std::string>> desktopEntryCommand(const std::filesystem::path &desktopFile,
                                                            const std::string &file);

// The whole look-up for a file: its MIME type, the default program and its
// command. Empty with KVT_ERROR_NO_ASSOCIATION when a step finds nothing.
std::optional<std::vector<std::string>> viewerCommand(const std::string &file);

// Opens a document with the desktop's default program ("xdg-open" with the
// document as its one argument). False when xdg-open cannot be started.
bool openDocument(const std::string &document);

} // namespace kvt::os
