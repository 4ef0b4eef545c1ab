// Reading text files that a user or another program can put in place: lists,
// catalogues, shelves, descriptors, the profile store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

struct stat;

namespace kvt::os {

// Bounds that no real file of a kind reaches; each reader names its own.
struct TextLimits {
  std::size_t line = 0;      // bytes of one line before its LF (a CR counts)
  std::uint64_t file = 0;    // bytes of the whole file
};

// Reads a whole text file into out. The file is opened through
// openRegularFileForReading, so a named pipe, a device or a directory is
// refused at once and never blocks. A file larger than limits.file is
// refused before it is read, one that grows past it while it is read is
// refused there, and one with a line longer than limits.line is refused at
// that line. On a refusal out is empty, the last-error word says why
// (KVT_ERROR_BAD_FILE_TYPE, KVT_ERROR_ACCESS_DENIED for a directory,
// KVT_ERROR_FILE_TOO_LARGE for either limit, else the system's cause) and
// reason, when given, receives the same in words for a message ("it is not
// a regular file", "it holds a line longer than 1048576 bytes", ...).
bool readTextFile(const std::filesystem::path &path, const TextLimits &limits, std::string &out,
                  std::string *reason = nullptr);

// The same over a descriptor the caller opened (and closes), read from its
// current offset; anything but a regular file is refused.
bool readTextFrom(int fd, const TextLimits &limits, std::string &out, std::string *reason = nullptr);
// The same with the descriptor's status (its fstat, as
// openRegularFileForReading gives it), which is then not asked again.
bool readTextFrom(int fd, const struct stat &status, const TextLimits &limits, std::string &out,
                  std::string *reason = nullptr);

} // namespace kvt::os
