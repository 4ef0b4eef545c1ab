/*
 * Turns the directory lines of a repository into local paths and uses them to check for and create
 * directories. The path of a network name comes from the mount table at each call, with nothing
 * cached, so the answer follows what is mounted at that moment. The list of missing lines can be
 * put to the user as one question and then passed on for creation, where each line is resolved
 * again.
 */
#include "repository/pcdirectory.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/filehelpers.h"
#include "platform/os/oserror.h"
#include "platform/os/mounttable.h"

namespace {

// Both kinds of slash separate, and empty parts are dropped, so "srv\share//b/" gives "srv",
// "share" and "b".
std::vector<std::string> components(std::string_view text)
{
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = text.find_first_of("/\\", start);
    if (stop == std::string_view::npos) stop = text.size();
    if (stop > start) parts.emplace_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return parts;
}

bool sameWithoutCase(const std::string &a, const std::string &b)
{
  return IString::upperCase(a) == IString::upperCase(b);
}

} // namespace

std::optional<std::filesystem::path> pcDirectoryPath(const IString &line)
{
  const std::string text = IString::stripBlanks(line).str();
  // Needs a third character: a bare "//" is no network name and is returned as an absolute path
  // below.
  const bool network = text.size() > 2 && ((text[0] == '\\' && text[1] == '\\') || (text[0] == '/' && text[1] == '/'));
  if (!network) {
    if (!text.empty() && text[0] == '/') return std::filesystem::path(text);
    return std::nullopt;
  }
  const std::vector<std::string> wanted = components(std::string_view(text).substr(2));
  // A server without a share cannot be matched to a disk.
  if (wanted.size() < 2) return std::nullopt;
  // The disk whose remote name is the longest prefix of the line: server and
  // share without case, deeper parts of an NFS export exactly.
  std::optional<std::filesystem::path> best;
  std::size_t bestLength = 0;
  for (const kvt::os::NetworkDisk &disk : kvt::os::MountTable::networkDisks()) {
    const std::vector<std::string> remote = components(std::string_view(disk.remoteName).substr(2));
    // Only a strictly longer remote name can replace the best so far, so between equals the first
    // disk stays. For "//srv/exp/a/b", a disk "//srv/exp/a" on "/m2" wins over "//srv/exp" on
    // "/m1" and gives "/m2/b".
    if (remote.size() < 2 || remote.size() > wanted.size() || remote.size() <= bestLength) continue;
    bool match = true;
    for (std::size_t i = 0; i < remote.size() && match; ++i)
      match = i < 2 ? sameWithoutCase(remote[i], wanted[i]) : remote[i] == wanted[i];
    if (!match) continue;
    std::filesystem::path path = disk.mountPoint;
    // The parts beyond the remote name are appended as written in the line.
    for (std::size_t i = remote.size(); i < wanted.size(); ++i) path /= wanted[i];
    best = path;
    bestLength = remote.size();
  }
  return best;
}

std::vector<IString> directoryLines(const IString &text)
{
  std::vector<IString> lines;
  const std::string &all = text.str();
  std::size_t start = 0;
  while (start < all.size()) {
    // CR and LF each end a line; the empty piece between them in a CR LF pair is dropped below.
    std::size_t stop = all.find_first_of("\r\n", start);
    if (stop == std::string::npos) stop = all.size();
    IString line = IString::stripBlanks(all.substr(start, stop - start));
    if (!line.isEmpty()) lines.push_back(line);
    start = stop + 1;
  }
  return lines;
}

std::vector<IString> missingPcDirectories(const std::vector<IString> &lines, IString *cannotCheck)
{
  std::vector<IString> missing;
  for (const IString &line : lines) {
    const auto local = pcDirectoryPath(line);
    if (local) {
      const IString directory(local->string());
      const Existence there = directoryExistence(directory);
      // Returns at once so that no later check overwrites the error words; missing then holds only
      // the lines before this one. Without cannotCheck the line is passed over.
      if (there == Existence::CannotTell && cannotCheck) {
        *cannotCheck = directory;
        return missing;
      }
      // One that cannot be checked is not said to be missing.
      if (there != Existence::No) continue;
    }
    const IString shown = IString::stripBlanks(line);
    // Duplicates are found by the stripped text, not by the path: two spellings of one directory
    // are both listed.
    if (std::find(missing.begin(), missing.end(), shown) == missing.end()) missing.push_back(shown);
  }
  return missing;
}

IString createDirectoriesQuestion(const std::vector<IString> &directories)
{
  IString text = directories.size() == 1 ? "This directory does not exist:\n\n" : "These directories do not exist:\n\n";
  for (const IString &directory : directories) text += directory + "\n";
  return text + (directories.size() == 1 ? "\nDo you want to create it?" : "\nDo you want to create them?");
}

IString createPcDirectories(const std::vector<IString> &directories)
{
  // Stops at the first failure; directories created before it stay.
  for (const IString &line : directories) {
    const auto local = pcDirectoryPath(line);
    if (!local) {
      // Sets the error itself, since no system call has failed here that would have left one.
      twdSetLastError(KVT_ERROR_PATH_NOT_FOUND);
      return "The directory " + line + " could not be created: it is no path on this system.";
    }
    if (!createDirectory(IString(local->string())))
      return "The directory " + line + " could not be created: " + IString(std::strerror(static_cast<int>(twdGetLastError()))) + ".";
  }
  return IString();
}
