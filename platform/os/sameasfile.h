// A text written piece by piece beside the file that may hold it already: a
// writer that finds the file's bytes under every piece has nothing to write,
// and leaves the file, its inode and its last write time, as they are.
#pragma once

#include "platform/os/uniquefd.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kvt::os {

class SameAsFile {
public:
  // Compares with the regular file at path as it is now (through
  // openRegularFileForReading): a file renamed over it later is not the one
  // compared. With no such file, or none that can be opened, nothing is
  // compared and same() is false from the start.
  explicit SameAsFile(const std::filesystem::path &path);

  // True while every piece given so far equals the file's bytes there.
  bool same() const { return file_.isValid(); }
  // Compares the next piece with the file's bytes at its place; false, and
  // no more comparing, when they differ, the file ends before the piece does
  // or the file cannot be read.
  bool follows(std::string_view piece);
  // follows for the last piece: true only when the file ends with it and
  // its path still names it.
  bool ends(std::string_view last);
  // Copies the bytes found equal so far to out, at out's offset, and stops
  // comparing: the writer goes on from there with the pieces that differ.
  // False with the cause in the last errno (oserror.h).
  [[nodiscard]] bool copyMatchedTo(int out);

private:
  std::filesystem::path path_;
  UniqueFd file_;
  std::uint64_t size_ = 0;
  std::uint64_t matched_ = 0;
  std::string buffer_;
};

} // namespace kvt::os
