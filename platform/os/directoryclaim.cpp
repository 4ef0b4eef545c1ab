#include "platform/os/directoryclaim.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/os/refusedcalls.h"

namespace kvt::os::prim {

namespace {

struct ClaimedDirectories {
  struct Slot {
    bool made = false;
    std::shared_ptr<void> kept;
  };
  std::mutex mutex;
  std::vector<std::string> directories;  // one entry a claim
  std::vector<std::array<Slot, kClaimSlots>> slots;  // beside directories, by index
  std::atomic<unsigned> count{0};        // spares the lock while there is none
  // Never destroyed: a forked child's exit leaves what its parent keeps
  // for a claim.
  static ClaimedDirectories &instance()
  {
    static ClaimedDirectories *const claimed = new ClaimedDirectories;
    return *claimed;
  }
};

// The text a file's directory is compared by: no trailing separator.
std::string_view directoryText(std::string_view dir)
{
  while (dir.size() > 1 && dir.back() == '/')
    dir.remove_suffix(1);
  return dir;
}

bool isEmptyDirectory(const std::string &dir)
{
  DIR *d = ::opendir(dir.c_str());
  if (!d)
    return false;
  bool empty = true;
  errno = 0;
  while (const dirent *entry = ::readdir(d))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  // A listing cut short by an error tells nothing.
  if (errno != 0)
    empty = false;
  ::closedir(d);
  return empty;
}

} // namespace

bool DirectoryClaim::claim(const std::string &dir)
{
  release();
  const std::string text(directoryText(dir));
  if (text.empty() || !isEmptyDirectory(text))
    return false;
  ClaimedDirectories &claimed = ClaimedDirectories::instance();
  const std::lock_guard<std::mutex> lock(claimed.mutex);
  claimed.directories.push_back(text);
  claimed.slots.emplace_back();
  claimed.count.fetch_add(1, std::memory_order_release);
  directory_ = text;
  return true;
}

void DirectoryClaim::release()
{
  if (directory_.empty())
    return;
  ClaimedDirectories &claimed = ClaimedDirectories::instance();
  std::array<ClaimedDirectories::Slot, kClaimSlots> kept;
  {
    const std::lock_guard<std::mutex> lock(claimed.mutex);
    const auto at = std::find(claimed.directories.begin(), claimed.directories.end(), directory_);
    if (at != claimed.directories.end()) {
      const auto index = at - claimed.directories.begin();
      kept = std::move(claimed.slots[static_cast<std::size_t>(index)]);
      claimed.slots.erase(claimed.slots.begin() + index);
      claimed.directories.erase(at);
      claimed.count.fetch_sub(1, std::memory_order_release);
    }
  }
  directory_.clear();
  // What was kept for the claim goes here, outside the lock (its removal
  // may take round trips on a share).
}

bool isClaimedDirectory(std::string_view dir)
{
  ClaimedDirectories &claimed = ClaimedDirectories::instance();
  if (claimed.count.load(std::memory_order_acquire) == 0)
    return false;
  dir = directoryText(dir);
  const std::lock_guard<std::mutex> lock(claimed.mutex);
  return std::find(claimed.directories.begin(), claimed.directories.end(), dir) != claimed.directories.end();
}

std::shared_ptr<void> claimedDirectorySlot(std::string_view dir, unsigned slot,
                                          const std::function<std::shared_ptr<void>()> &make)
{
  ClaimedDirectories &claimed = ClaimedDirectories::instance();
  if (claimed.count.load(std::memory_order_acquire) == 0 || slot >= kClaimSlots)
    return nullptr;
  dir = directoryText(dir);
  const std::lock_guard<std::mutex> lock(claimed.mutex);
  const auto at = std::find(claimed.directories.begin(), claimed.directories.end(), dir);
  if (at == claimed.directories.end())
    return nullptr;
  ClaimedDirectories::Slot &kept = claimed.slots[static_cast<std::size_t>(at - claimed.directories.begin())][slot];
  if (!kept.made) {
    // Made under the lock, once for each slot of a claim: a release
    // meanwhile would drop it unmade.
    kept.kept = make();
    kept.made = true;
  }
  return kept.kept;
}

bool renamesWithoutLooking(const std::string &directory)
{
  return isClaimedDirectory(directory) && isRefused(deviceOfDirectory(directory), Refused::RenameNoReplace);
}

} // namespace kvt::os::prim
