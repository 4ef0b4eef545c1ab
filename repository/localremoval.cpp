/*
 * Removes single files of a local repository and turns local paths back into the configured line
 * form. Lines reach a directory only through the resolver the caller supplies. LocalRemoval
 * collects the identities of the repository's directories at construction; a record's name then
 * leads straight to its directory or, without a slash, to a search, and both ways hand those
 * identities to removeEntryIn. Its result becomes a RemovalResult through outcomeOf.
 */
#include "repository/localremoval.h"

#include <algorithm>

#include "foundation/filehelpers.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "repository/cataloglistings.h"

namespace kvt::catalog {

namespace fs = std::filesystem;

namespace {

// Reads the layer's last error when removed is false, so it belongs straight after the removal,
// before another call can replace that error.
RemovalResult outcomeOf(bool removed, const fs::path &path)
{
  if (removed)
    return {RemovalOutcome::Removed, IString(path.string())};
  const unsigned long error = kvt::os::lastError();
  // A file that has already vanished counts as Gone; any other code becomes an Error.
  if (error == KVT_ERROR_FILE_NOT_FOUND)
    return {RemovalOutcome::Gone, IString(path.string())};
  // The layer's reason, not one guessed from its code: a refused unlink and
  // a directory outside the repository share code 5.
  return {RemovalOutcome::Error, IString(path.string()) + ": " + layerFailureText() + " (" + IString(error) + ")"};
}

// The directory part and the last part of a name that holds "/".
std::optional<std::pair<IString, std::string>> splitAtLastSlash(const IString &name)
{
  const std::string &text = name.str();
  const auto slash = text.rfind('/');
  if (slash == std::string::npos)
    return std::nullopt;
  // For "/a.boo" the slash is at 0 and the directory stays "/", where the plain substr would give
  // an empty one; "/srv/b/a.boo" gives "/srv/b" and "a.boo".
  return std::pair{IString(slash == 0 ? std::string("/") : text.substr(0, slash)), text.substr(slash + 1)};
}

}  // namespace

std::optional<fs::path> localPathOf(const IString &nameInRepository, const LineResolver &resolve)
{
  const auto parts = splitAtLastSlash(nameInRepository);
  if (!parts || !kvt::os::isSafeLeafName(parts->second))
    return std::nullopt;
  const auto directory = resolve(parts->first);
  if (!directory)
    return std::nullopt;
  return *directory / parts->second;
}

LineNames::LineNames(const IString &softcopyDirectories, const IString &shelvesDirectories,
                     const LineResolver &resolve)
{
  for (const IString &line : scanLines(softcopyDirectories, shelvesDirectories, DirectoryLineKind::Path))
    if (const auto directory = resolve(line)) {
      // Normalizing is purely textual and keeps a last slash, so the loop cuts it off, but leaves
      // the root "/" whole.
      std::string path = directory->lexically_normal().string();
      while (path.size() > 1 && path.back() == '/')
        path.pop_back();
      // The form ends with a slash so that a file name can be appended directly: a line
      // "//srv/share/b" resolved to "/mnt/b" is stored as "/mnt/b" with "//srv/share/b/".
      std::string form = line.str();
      if (form.empty() || form.back() != '/')
        form += '/';
      // A line that names itself (an absolute path) has nothing to map.
      if (form != path + (path == "/" ? "" : "/"))
        lines_.emplace_back(std::move(path), std::move(form));
    }
}

std::optional<std::string> LineNames::lineDirectory(std::string_view directoryWithSlash) const
{
  if (lines_.empty() || directoryWithSlash.empty() || directoryWithSlash.front() != '/')
    return std::nullopt;
  // Brought to the same shape as the stored paths, because the comparison is by text:
  // "/mnt/x/../b/" becomes "/mnt/b".
  std::string path = fs::path(directoryWithSlash).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  // When two lines lead to the same path, the one scanned first gives the form.
  for (const auto &[local, form] : lines_)
    if (local == path)
      return form;
  return std::nullopt;
}

IString LineNames::lineName(const IString &nameInRepository) const
{
  const std::string &text = nameInRepository.str();
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos)
    return nameInRepository;
  const auto form = lineDirectory(std::string_view(text).substr(0, slash + 1));
  return form ? IString(*form + text.substr(slash + 1)) : nameInRepository;
}

LocalRemoval::LocalRemoval(const IString &softcopyDirectories, const IString &shelvesDirectories,
                           LineResolver resolve)
    : softcopyLines_(scanLines(softcopyDirectories, "", DirectoryLineKind::Path)),
      shelvesLines_(scanLines("", shelvesDirectories, DirectoryLineKind::Path)),
      resolve_(std::move(resolve))
{
  // Identities are taken once here, while lines are resolved anew at each removal. A line that
  // does not resolve, or whose directory has no identity now, adds nothing to the allowed
  // directories.
  for (const auto *lines : {&softcopyLines_, &shelvesLines_})
    for (const IString &line : *lines)
      if (const auto directory = resolve_(line))
        if (const auto id = kvt::os::directoryIdentity(*directory))
          allowed_.push_back(*id);
}

RemovalResult LocalRemoval::removeRecordFile(const IString &nameInRepository, const IString &fileNameType,
                                             bool isShelfFile, kvt::os::RemovalStep step) const
{
  if (nameInRepository.includes("/"))
    return removeByPath(nameInRepository, step);
  return search(fileNameType, isShelfFile, step);
}

RemovalResult LocalRemoval::removeByPath(const IString &nameInRepository, kvt::os::RemovalStep step) const
{
  // The caller has made sure that the name holds a slash, so parts is set.
  const auto parts = splitAtLastSlash(nameInRepository);
  const auto directory = resolve_(parts->first);
  if (!directory)
    return {RemovalOutcome::Error, nameInRepository + " is not in a directory of this system"};
  return outcomeOf(kvt::os::removeEntryIn(*directory, parts->second, allowed_, kvt::os::OthersReadOnly::Keep, step),
                   *directory / parts->second);
}

RemovalResult LocalRemoval::search(const IString &fileNameType, bool isShelfFile, kvt::os::RemovalStep step) const
{
  if (!kvt::os::isSafeLeafName(fileNameType.str()))
    return {RemovalOutcome::Error, fileNameType + " is not a valid file name"};
  // Points into the member vectors, which stay unchanged during this const call.
  std::vector<const IString *> lines;
  if (isShelfFile)
    for (const IString &line : shelvesLines_)
      lines.push_back(&line);
  for (const IString &line : softcopyLines_)
    lines.push_back(&line);

  bool looked = false;
  // Stays an Error until a directory has really been looked in; the first one without the file
  // turns it into Gone with that path, and later misses keep it.
  RemovalResult gone{RemovalOutcome::Error, fileNameType + " was looked for in no existing directory"};
  for (const IString *line : lines) {
    const auto directory = resolve_(*line);
    if (!directory || !kvt::os::directoryIdentity(*directory))
      continue;
    // The path found carries the spelling on disk, so the removal below uses its parts and not
    // fileNameType.
    const auto found = kvt::os::resolveCaseInsensitive(*directory / fileNameType.str());
    if (!found) {
      if (!looked)
        gone = {RemovalOutcome::Gone, IString((*directory / fileNameType.str()).string())};
      looked = true;
      continue;
    }
    // The first match ends the search, even when its removal is refused; a file of the same name
    // in a later directory is not touched.
    return outcomeOf(kvt::os::removeEntryIn(found->parent_path(), found->filename().string(), allowed_,
                                            kvt::os::OthersReadOnly::Keep, step),
                     *found);
  }
  return gone;
}

RemovalResult LocalRemoval::removeCachedCopy(const fs::path &cacheDirectory, const IString &leaf)
{
  // The cache directory is its own and only allowed directory here. Without an identity there is
  // nothing to look in, which counts as Gone.
  const auto id = kvt::os::directoryIdentity(cacheDirectory);
  if (!id)
    return {RemovalOutcome::Gone, IString(cacheDirectory.string())};
  return outcomeOf(kvt::os::removeEntryIn(cacheDirectory, leaf.str(), {*id}), cacheDirectory / leaf.str());
}

}  // namespace kvt::catalog
