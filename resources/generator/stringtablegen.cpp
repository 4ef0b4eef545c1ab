// Build-time generator: turns the string table data file into the C++
// source that a program compiles in.
//
//   kvt_stringtablegen --version <text 10000> --output <file.cpp> <strings.txt>

#include "resources/generator/stringtablefile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

int usage()
{
  std::cerr << "usage: kvt_stringtablegen --version <text> --output <file.cpp> <strings.txt>\n";
  return 2;
}

} // namespace

int main(int argc, char **argv)
{
  std::string version;
  std::string output;
  std::string input;
  bool haveVersion = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version" && i + 1 < argc) {
      version = argv[++i];
      haveVersion = true;
    } else if (arg == "--output" && i + 1 < argc) {
      output = argv[++i];
    } else if (!arg.starts_with("--") && input.empty()) {
      input = arg;
    } else {
      return usage();
    }
  }
  if (!haveVersion || output.empty() || input.empty())
    return usage();

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << input << ": cannot open\n";
    return 1;
  }
  std::vector<kvt::strgen::Entry> entries;
  std::string error;
  if (!kvt::strgen::readStringTable(in, entries, error)) {
    std::cerr << input << ": " << error << '\n';
    return 1;
  }

  // Written beside the target and renamed, so that a failed run never
  // leaves a half-written source for the next build to compile.
  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    kvt::strgen::writeStringTableSource(out, entries, version);
    out.close();
    if (!out) {
      std::cerr << temporary << ": cannot write\n";
      std::remove(temporary.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, output, ec);
  if (ec) {
    std::cerr << output << ": " << ec.message() << '\n';
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
