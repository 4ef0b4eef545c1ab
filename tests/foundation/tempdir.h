/*
 * Gives a test its own scratch directory and two helpers that write and read whole files as raw
 * bytes.
 */
#pragma once

// A fresh directory for one test, removed with everything in it afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/tempdir.h"

class TempDir {
public:
  TempDir()
  {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("foundation_") + (info ? info->test_suite_name() : "x") + "_" +
                       (info ? info->name() : "y");
    // Names of parameterised tests contain slashes, which would turn the name into a path through
    // directories that do not exist; mkdtemp creates only the last one.
    for (char &c : name)
      if (c == '/') c = '_';
    // Unique per run: the same test may run at once in another build tree.
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / (name + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data()))
      throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
  }
  ~TempDir() { kvt::test::removeTree(path_); }
  // A copy would remove the same directory a second time, perhaps while the other object still
  // uses it.
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::string operator/(const std::string &name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string &path, const std::string &bytes)
{
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string &path)
{
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
