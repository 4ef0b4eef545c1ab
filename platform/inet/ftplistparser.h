// Reads the lines of an FTP LIST reply, in the UNIX (ls -l) and the DOS form.
#pragma once

#include "platform/inet/internetdirentry.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kvt {

class FtpListParser {
public:
  // One line, with or without its line end. Nothing for lines that are not
  // entries ("total 12", headings, blank or unreadable lines). A UNIX date
  // shown with a time and no year lies within the year before
  // (currentYear, currentMonth), so at most a month ahead of it. A link's
  // name is the part before " -> ".
  static std::optional<InternetDirEntry> parseLine(std::string_view line, int currentYear, int currentMonth);

  // Every entry of a whole listing, in its order, without "." and "..".
  static std::vector<InternetDirEntry> parseListing(std::string_view text, int currentYear, int currentMonth);
};

} // namespace kvt
