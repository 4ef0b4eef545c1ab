// A file's bytes in and out, for tests that set up and inspect files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kvt::test {

// The whole file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Replaces the file's contents; the directory must exist.
inline void writeFile(const std::filesystem::path &path, const std::string &bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

} // namespace kvt::test
