// The entries of an FTP directory listing.
#pragma once

#include "platform/inet/internetdirentry.h"

#include <string>
#include <vector>

namespace kvt {

class InternetFind {
public:
  // A listing that was not made.
  InternetFind() = default;

  // True when the directory could be listed (an empty one too).
  bool isOpen() const { return open_; }
  // The directory's files and subdirectories in the server's order,
  // without "." and ".."; lines that are not entries are left out.
  const std::vector<InternetDirEntry> &entries() const { return entries_; }

  unsigned long error() const { return error_; }
  const std::string &errorText() const { return errorText_; }
  const std::string &lastResponse() const { return lastResponse_; }

private:
  friend class InternetSession;

  bool open_ = false;
  std::vector<InternetDirEntry> entries_;
  unsigned long error_ = 0;
  std::string errorText_;
  std::string lastResponse_;
};

} // namespace kvt
