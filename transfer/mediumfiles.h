#pragma once

// MediumFiles: the local files that a descriptor's medium paths stand for
// under the source directory of a transfer (a CD, a local or LAN copy of
// one). A path is joined under the root by the descriptor's rules (no
// absolute path, no ".."), each component taken as it is or, when absent,
// looked up without regard to case; every directory is listed at most once
// per transfer. A file whose real place (symbolic links followed) lies
// outside the root is refused. find() may be called from several threads.

#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/istring.h"

namespace kvt::transfer {

class MediumFiles {
public:
  enum class Result { found, unsafeName, notFound, outside };

  MediumFiles() = default;
  explicit MediumFiles(const std::filesystem::path &root) { setRoot(root); }

  // A new root, or a new transfer: the listings are dropped.
  void setRoot(const std::filesystem::path &root);
  const std::filesystem::path &root() const { return root_; }

  // The file of mediumPath ("\BOOKS\X.BOO"); file is set when found.
  Result find(const IString &mediumPath, std::filesystem::path &file);

  // The reason shown for a file that was not found.
  static IString reason(Result result);
  // A medium path as the windows show it, "/" between its parts
  // ("\BOOKS\X.BOO" is "/BOOKS/X.BOO").
  static IString shownPath(const IString &mediumPath);

private:
  // Per directory: the exact names, the names that are links (or whose
  // kind the listing did not tell), whether the directory's real place lies
  // under the root, and, made at the first name not found as it is,
  // upper-cased name -> the first name in name order.
  struct Listing {
    std::unordered_set<std::string> names;
    std::unordered_set<std::string> links;
    bool insideRoot = false;
    bool byUpperNameMade = false;
    std::unordered_map<std::string, std::string> byUpperName;
  };
  Listing &listing(const std::string &directory);
  // Joins parts under the root into current; without fill, nothing when a
  // listing on the way is still to be made.
  std::optional<Result> walk(const std::vector<std::string_view> &parts, std::size_t size, std::string &current,
                             bool &link, std::filesystem::path &realRoot, bool fill);

  std::shared_mutex mutex_;  // for the listings, which find() fills
  std::filesystem::path root_;
  std::filesystem::path realRoot_;
  std::unordered_map<std::string, Listing> listings_;
};

}  // namespace kvt::transfer
