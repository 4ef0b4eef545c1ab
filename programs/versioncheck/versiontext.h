#pragma once

// The version text of the download location: its published level and the
// install package's digest, and how levels compare.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvt::programs {

// Longest version text read.
inline constexpr std::size_t maxVersionTextBytes = 64 * 1024;
// Longest published level.
inline constexpr std::size_t maxLevelLength = 32;

struct PublishedVersion {
  std::string level;   // may be empty ("VERSION=" alone)
  std::string sha256;  // 64 lower-case hex digits; empty when not given
};

// The text begins with "VERSION=" (any case); its first word after the tag
// is the level, which holds only letters, digits, "." and "-" and is at
// most maxLevelLength long. A line "SHA256=" (any case) followed by 64 hex
// digits gives the package's digest. Empty when the text does not qualify.
std::optional<PublishedVersion> parseVersionText(std::string_view text);

// Compares two levels segment by segment: runs of digits as numbers, other
// runs as text; a level that is the beginning of a longer one is the
// smaller. Negative, 0 or positive as a is below, equal to or above b.
int compareLevels(std::string_view a, std::string_view b);

} // namespace kvt::programs
