#pragma once

// Where a LOCAL repository's files lie and how one of them is removed.
//
// A record's nameInRepository is a directory line (as configured) joined to
// the file's name with "/". Such a name is removed only when its last part
// is a safe leaf name and its directory, links resolved, is one of the
// repository's softcopy or shelves directories; the entry itself is
// unlinked, never followed. A name without "/" (a record of another origin)
// is looked for, without regard to case, in the directories where files of
// its kind are kept. Nothing outside those directories is ever removed.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/istring.h"
#include "platform/os/directoryentries.h"

namespace kvt::catalog {

// The local directory of a configured directory line; none when it names no
// directory here.
using LineResolver = std::function<std::optional<std::filesystem::path>(const IString &line)>;

// The local path of a nameInRepository of the joined form: the resolved
// directory part and the last part. None when the name holds no "/", its
// directory does not resolve or its last part is no safe leaf name.
std::optional<std::filesystem::path> localPathOf(const IString &nameInRepository, const LineResolver &resolve);

// The form a build gives a file's nameInRepository, for names made from a
// local path (an install's target, a record written by an earlier version):
// a name whose directory is this machine's path for one of the
// repository's directory lines becomes that line joined to the last part.
// Such a name reads the same on every machine of a team, wherever each
// mounts the share; any other name is left as it is.
class LineNames {
public:
  LineNames(const IString &softcopyDirectories, const IString &shelvesDirectories, const LineResolver &resolve);

  // The directory part of a name in the build's form ("<line>/", or the
  // line itself where it ends with "/") for a directory part given with its
  // last "/"; none when the directory is no line's path here, or is a line
  // already.
  std::optional<std::string> lineDirectory(std::string_view directoryWithSlash) const;
  // nameInRepository in the build's form, or as it is.
  IString lineName(const IString &nameInRepository) const;
  bool isEmpty() const { return lines_.empty(); }

private:
  // Each line's path here, lexically normal and without a last "/", with
  // the directory part of the line form.
  std::vector<std::pair<std::string, std::string>> lines_;
};

enum class RemovalOutcome {
  Removed,  // the file was there and is gone
  Gone,     // it was not there any more
  Error,    // left alone: not a file of this repository, or the system refused
};

struct RemovalResult {
  RemovalOutcome outcome = RemovalOutcome::Error;
  IString detail;  // the path removed or looked at, or why nothing was done
};

class LocalRemoval {
public:
  LocalRemoval(const IString &softcopyDirectories, const IString &shelvesDirectories, LineResolver resolve);

  // Removes the file of a record. `fileNameType` and `isShelfFile` serve the
  // search for a name without "/": shelf files are looked for in the shelves
  // directories, then the softcopy directories; other files in the softcopy
  // directories. A regular file this user may not write (another member's
  // read-only book) is kept: an Error naming its owner. With CheckOnly nothing is removed:
  // the result is what the removal would give, Removed meaning "may go".
  RemovalResult removeRecordFile(const IString &nameInRepository, const IString &fileNameType, bool isShelfFile,
                                 kvt::os::RemovalStep step = kvt::os::RemovalStep::Remove) const;

  // Removes cacheDirectory / leaf when leaf is a safe leaf name.
  static RemovalResult removeCachedCopy(const std::filesystem::path &cacheDirectory, const IString &leaf);

private:
  RemovalResult removeByPath(const IString &nameInRepository, kvt::os::RemovalStep step) const;
  RemovalResult search(const IString &fileNameType, bool isShelfFile, kvt::os::RemovalStep step) const;

  std::vector<IString> softcopyLines_;
  std::vector<IString> shelvesLines_;
  LineResolver resolve_;
  std::vector<kvt::os::FileIdentity> allowed_;
};

}  // namespace kvt::catalog
