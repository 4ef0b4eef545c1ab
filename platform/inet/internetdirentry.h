// One entry of an FTP directory listing.
#pragma once

#include <cstdint>
#include <string>

namespace kvt {

struct InternetDirEntry {
  std::string name;
  bool isDirectory = false;
  std::uint64_t size = 0;
  // Time of the last change as the listing shows it, on the host's clock;
  // year 0 when the line has no date.
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;

  bool operator==(const InternetDirEntry &) const = default;
};

} // namespace kvt
