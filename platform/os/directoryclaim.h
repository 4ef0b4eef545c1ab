// Directories that one job writes alone while it holds a claim on them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kvt::os::prim {

// A job that holds what keeps every other writer out of a directory (an
// install under its repository's catalogue lock) claims the directory
// while it is empty. Until the claim ends, every name in it is one this
// process made, so a transfer copy lands there by a plain rename where the
// file system refuses RENAME_NOREPLACE (no hard link, its stat and the
// removal of the temporary), its temporary is closed by the thread that
// wrote it (no sweep needs its lock to tell that its maker lives), and each
// copying thread writes its temporaries in a staging directory of its own
// inside the claimed one (filecopy.cpp), gone when the claim ends; one that a
// killed process left is a temporary of the layer's rule, swept as such.
// Directories are named by their text as the files written into them name
// it; a claim of a directory that is not empty, or cannot be listed, does
// not hold and changes nothing.
class DirectoryClaim {
public:
  DirectoryClaim() = default;
  ~DirectoryClaim() { release(); }
  DirectoryClaim(const DirectoryClaim &) = delete;
  DirectoryClaim &operator=(const DirectoryClaim &) = delete;

  // True when dir was empty and is now claimed.
  bool claim(const std::string &dir);
  void release();

private:
  std::string directory_;
};
[[nodiscard]] bool isClaimedDirectory(std::string_view dir);
// What the layer keeps for a claimed directory while the claim holds (a
// staging directory made in it), one for each slot up to kClaimSlots: made
// by make on the first ask of its slot (make's null is kept too, so a
// failure is not tried again per file) and destroyed when the claim ends.
// Null where dir is not claimed.
inline constexpr unsigned kClaimSlots = 8;
[[nodiscard]] std::shared_ptr<void> claimedDirectorySlot(std::string_view dir, unsigned slot,
                                                        const std::function<std::shared_ptr<void>()> &make);
// Whether a file lands in directory by a plain rename: the directory is
// claimed and its file system refuses RENAME_NOREPLACE (elsewhere that
// costs no more than a rename, and is kept).
[[nodiscard]] bool renamesWithoutLooking(const std::string &directory);

} // namespace kvt::os::prim
