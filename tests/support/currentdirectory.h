// Runs a scope in another current directory, made read-only for the scope,
// and tells afterwards whether anything in it was created, removed or
// changed.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace kvt::test {

class ScopedCurrentDirectory {
public:
  explicit ScopedCurrentDirectory(const std::filesystem::path &dir)
      : dir_(dir), old_(std::filesystem::current_path()), before_(contents())
  {
    struct stat st{};
    ::stat(dir_.c_str(), &st);
    mode_ = st.st_mode & 07777;
    ::chmod(dir_.c_str(), 0555);
    std::filesystem::current_path(dir_);
  }
  ~ScopedCurrentDirectory()
  {
    std::filesystem::current_path(old_);
    ::chmod(dir_.c_str(), mode_);
  }
  ScopedCurrentDirectory(const ScopedCurrentDirectory &) = delete;
  ScopedCurrentDirectory &operator=(const ScopedCurrentDirectory &) = delete;

  // The names and contents of the directory's entries as they were when the
  // scope began, and as they are now.
  const std::map<std::string, std::string> &before() const { return before_; }
  std::map<std::string, std::string> contents() const
  {
    std::map<std::string, std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir_)) {
      std::string text;
      if (e.is_regular_file()) {
        std::ifstream in(e.path(), std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      out[e.path().filename().string()] = text;
    }
    return out;
  }

private:
  std::filesystem::path dir_;
  std::filesystem::path old_;
  std::map<std::string, std::string> before_;
  mode_t mode_ = 0755;
};

}  // namespace kvt::test
