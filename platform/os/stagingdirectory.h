// Directories filled under a temporary name and then put in place.
#pragma once

#include "platform/os/resolver.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kvt::os {

// A directory that is filled and then takes the place of `target` (a
// missing or empty directory): made beside target under the layer's name
// and lock for temporaries (temporaries.h), so that one a killed process
// leaves is removed by the next writer into that directory, by whichever
// user. It has the file system and the group of target's directory, and
// target's group and mode where target is there (as a replaced file keeps
// them), else those of a new directory there. Gone with the files in it
// when discarded or destroyed, unless it took target's name.
class StagingDirectory {
public:
  StagingDirectory() = default;
  ~StagingDirectory();
  StagingDirectory(const StagingDirectory &) = delete;
  StagingDirectory &operator=(const StagingDirectory &) = delete;

  // False with the cause set; nothing is left then.
  [[nodiscard]] bool create(const std::filesystem::path &target);
  // The same beside the entry name of the directory open on dirFd (an
  // O_PATH descriptor the resolver reached, resolver.h, which is not walked
  // again); directoryText is that directory as the walk reached it.
  [[nodiscard]] bool createAt(int dirFd, const std::string &directoryText, const std::string &name);
  bool isCreated() const { return !path_.empty(); }
  const std::filesystem::path &path() const { return path_; }
  // A descriptor of the directory itself while it is created, for the
  // files put in it; -1 otherwise.
  int descriptor() const { return fd_; }
  // Renames it onto target with target's group and mode, when target is
  // missing or empty. False with the cause set (ENOTEMPTY: target holds
  // something), and the directory stays as it was.
  [[nodiscard]] bool takeTargetName();
  void discard();

private:
  // create's work in the directory where_ reached; sweep names it for the
  // sweep of its temporaries.
  [[nodiscard]] bool createInReached(const std::filesystem::path &target, const std::filesystem::path &sweep);

  int fd_ = -1;  // holds its lock while it has its temporary name
  std::filesystem::path path_;
  std::filesystem::path target_;
  ResolvedPath where_;  // the target's directory as the walk reached it, and the target's name there
  std::string name_;    // the staging directory's name in it
};

// The process's own directory in place (a temporary place the user set)
// for files of fixed names, such as a shelf's rewrite: a staging directory
// beside place/"rewrite" (mode 0700), made on first use after a sweep of
// place, locked while the process lives and gone with its files at the
// process's normal exit; one a killed process left goes with the next
// sweep of place. A forked child uses its parent's and leaves it. Nothing,
// with the cause set, when none can be made (no place given included).
[[nodiscard]] std::optional<std::filesystem::path> processRewriteDirectory(const std::filesystem::path &place);

} // namespace kvt::os
