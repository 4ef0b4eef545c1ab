/*
 * Finds work files in a directory tree, checks which of them are present in another tree, and
 * words the messages about those that are not. A recursive walk reports files and unreadable
 * places through callbacks, and the listing function filters what it reports by name. The relative
 * paths it returns are what the check takes, and the check's result can go straight into a
 * message. Failures are collected as names with a reason instead of ending the work.
 */
#include "foundation/workfiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/files.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t namesShown = 20;

// Works on the text alone, without asking the file system: "/a/b/../c//" becomes "/a/c". The loop
// stops at one character so that "/" itself is kept.
std::string normalised(const IString &path)
{
  std::string p = fs::path(path.str()).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

namespace kvt::foundation {

bool isSameDirectory(const IString &a, const IString &b)
{
  // Both there: the layer's comparison; otherwise by their names.
  if (kvt::os::pathExists(a.str()) && kvt::os::pathExists(b.str()))
    return kvt::os::prim::sameFile(fs::path(a.str()), fs::path(b.str()));
  return normalised(a) == normalised(b);
}

bool isWorkFileName(const std::string &name)
{
  const size_t dot = name.rfind('.');
  // A slash after the last dot means the dot is in a directory's name, so "old.fil/readme" has no
  // type.
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
  const IString type = IString::upperCase(name.substr(dot + 1));
  const std::string_view suffix = std::string_view(name).substr(dot);
  // The type is compared in upper case, but the record suffixes as written: "x.Fil" is a work
  // file, "x.STAMPS" is not.
  return type == "FIL" || type == "CAT" || type == "BKS" || suffix == stampsRecordSuffix ||
         suffix == buildRecordSuffix;
}

namespace {

// Both dir and relative must end in a separator or, for relative, be empty, because entry names
// are appended to them directly.
void walkBelow(const std::string &dir, const std::string &relative,
               const std::function<bool(const std::string &)> &enter,
               const std::function<void(const std::string &, const std::string &)> &file,
               const std::function<void(const std::string &, const std::string &)> &unreadable)
{
  // The names alone: each entry is looked at below, and one that cannot be
  // is named, never left out.
  auto entries = kvt::os::listDirectoryNames(dir);
  if (!entries) {
    // The code goes into twdLastError before the callback runs, so that the callback can read it
    // there.
    twdSetLastError(kvt::os::lastError());
    const IString reason = layerFailureText();
    unreadable(relative, reason.str());
    return;
  }
  // Sorting the names makes the order of the callbacks repeatable.
  std::sort(entries->begin(), entries->end(),
            [](const kvt::os::DirectoryName &a, const kvt::os::DirectoryName &b) { return a.name < b.name; });
  for (const auto &entry : *entries) {
    const std::string path = dir + entry.name;
    struct stat st {};
    switch (entryExistence(path, st)) {
    case Existence::No: continue;  // gone since the listing
    case Existence::CannotTell: unreadable(relative + entry.name, systemErrorText(twdGetLastError()).str()); continue;
    case Existence::Yes: break;
    }
    // The status describes a link itself, not its target, so a link to a directory is never
    // entered and cannot lead the walk in a circle.
    if (S_ISDIR(st.st_mode)) {
      if (enter(path)) walkBelow(path + "/", relative + entry.name + "/", enter, file, unreadable);
    } else if (!S_ISLNK(st.st_mode) || directoryExistence(path) != Existence::Yes) {
      // Reached by plain files, and by links unless their target is known to be a directory; a
      // dangling link is therefore reported as a file.
      file(path, relative + entry.name);
    }
  }
}

}  // namespace

void walkTree(const std::string &root, const std::function<bool(const std::string &path)> &enter,
              const std::function<void(const std::string &path, const std::string &relative)> &file,
              const std::function<void(const std::string &relative, const std::string &reason)> &unreadable)
{
  // The root is walked without asking enter, which decides only about directories below it.
  walkBelow(root, "", enter, file, unreadable);
}

std::string withReason(const std::string &name, const std::string &reason) { return name + " (" + reason + ")"; }

std::vector<std::string> workFilesBelow(const IString &directory, const IString &excluded,
                                        std::vector<std::string> *unreadable)
{
  std::vector<std::string> files;
  std::string dir = directory.str();
  if (dir.empty()) return files;  // "none", never the current directory
  if (dir.back() != '/') dir += '/';
  walkTree(
      dir, [&](const std::string &path) { return excluded.isEmpty() || !isSameDirectory(path, excluded); },
      [&](const std::string &, const std::string &relative) {
        if (isWorkFileName(relative)) files.push_back(relative);
      },
      [&](const std::string &relative, const std::string &reason) {
        // Only the root has an empty relative path, so its full path is named instead.
        if (unreadable) unreadable->push_back(withReason(relative.empty() ? dir : relative, reason));
      });
  // The walk sorts within one directory only: it meets "a/x.fil" before "a.fil", while as whole
  // paths "a.fil" comes first.
  std::sort(files.begin(), files.end());
  if (unreadable) std::sort(unreadable->begin(), unreadable->end());
  return files;
}

std::vector<std::string> missingBelow(const IString &directory, const std::vector<std::string> &relativePaths)
{
  std::vector<std::string> missing;
  const fs::path root(directory.str());
  for (const std::string &relative : relativePaths) {
    // An interrupted look is made again: a file that arrived is never
    // named as not copied. One that cannot be looked at is named with why.
    struct stat st {};
    const fs::path path = root / relative;
    // This call follows links, so a link to a regular file counts as present.
    if (kvt::os::prim::retry([&] { return ::stat(path.c_str(), &st); }) == 0) {
      // Something of another kind under that name, such as a directory, does not count as the
      // file.
      if (!S_ISREG(st.st_mode)) missing.push_back(relative);
    } else if (errno == ENOENT || errno == ENOTDIR) {
      // ENOTDIR means that a part of the path is no directory, so the file cannot be there either.
      missing.push_back(relative);
    } else {
      missing.push_back(withReason(relative, std::strerror(errno)));
    }
  }
  return missing;
}

namespace {

void appendNames(std::string &text, const std::vector<std::string> &names)
{
  text += "\n";
  // With 25 names the first 20 are listed and "..." follows; with exactly 20 there are no dots.
  for (size_t i = 0; i < names.size() && i < namesShown; ++i) text += "\n" + names[i];
  if (names.size() > namesShown) text += "\n...";
}

}  // namespace

IString workFilesNotCopiedText(const IString &directory, const std::vector<std::string> &missing)
{
  std::string text = formatMessage("Work files could not be copied to %s", directory.str().c_str()).str();
  // The names are added after formatting, so the message buffer's 1023 characters do not limit the
  // list and a "%" in a name stays plain text.
  appendNames(text, missing);
  return IString(std::move(text));
}

IString workFilesNotRemovedText(const IString &oldDirectory, const IString &newDirectory,
                                const std::vector<std::string> &left)
{
  std::string text = formatMessage("The work files were moved to\n%s\nbut these could not be removed from\n%s",
                                   newDirectory.str().c_str(), oldDirectory.str().c_str())
                         .str();
  appendNames(text, left);
  return IString(std::move(text));
}

}  // namespace kvt::foundation
