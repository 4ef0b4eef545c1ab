// A private temporary directory for one test, removed with everything in it
// when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kvt::test {

// Removes a tree that a test made. Read-only files and directories the test
// left behind must not stop the clean-up; other errors are ignored.
inline void removeTree(const std::filesystem::path &root)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

class TempDir {
public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // One in another directory than the temporary one.
  explicit TempDir(const std::filesystem::path &parent)
  {
    std::string pattern = (parent / "kvt-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
  }
  ~TempDir() { removeTree(path_); }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

} // namespace kvt::test
