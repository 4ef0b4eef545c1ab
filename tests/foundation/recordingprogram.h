#pragma once

// A program for the viewer tests: it writes its arguments, each ended by a
// NUL, to the file that $KVT_RECORD names (complete once it is there).

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/uitest.h"
#include "tempdir.h"
#include "support/deadline.h"

inline constexpr const char *recorderScript =
    "#!/bin/sh\n"
    "out=\"$KVT_RECORD\"\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
    "mv \"$out.tmp\" \"$out\"\n";

inline void writeRecorder(const std::string &path)
{
  writeFile(path, recorderScript);
  ::chmod(path.c_str(), 0755);
}

// The arguments recorded into file, once they are there; the file is
// removed for the next run.
inline std::vector<std::string> recordedArguments(const std::string &file)
{
  if (!kvt::uitest::waitUntil([&] { return std::filesystem::exists(file); }, kvt::test::eventDeadlineMs)) return {"(nothing recorded)"};
  std::vector<std::string> args;
  const std::string text = readFile(file);
  for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    args.push_back(text.substr(start, end - start));
  std::filesystem::remove(file);
  return args;
}
