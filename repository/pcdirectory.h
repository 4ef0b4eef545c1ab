#pragma once

// Directory lines of a PC repository as local paths.
//
// A line is an absolute path ("/srv/books") or a network name
// "\\server\share\rest" (also "//server/share/rest"). A network name is
// resolved at each use through the mount table's network disks, server and
// share compared without case, to the mount point followed by the rest; so a
// shared repository list stays valid on machines that mount a share in
// different places. Build, deletion and copy all resolve lines here.

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/base/istring.h"

// The local path of one line; none for an unmounted share, a relative line
// or a drive letter (a directory that does not exist). Blanks around the
// line are ignored.
std::optional<std::filesystem::path> pcDirectoryPath(const IString &line);

// The lines that name no directory here (as given; a line that cannot be a
// local path counts as missing), each once, in order. A directory that
// cannot be checked is not missing; when cannotCheck is given, the first
// such is put there and the look ends, the thread's error words saying why.
std::vector<IString> missingPcDirectories(const std::vector<IString> &lines, IString *cannotCheck = nullptr);

// The one question that offers to create them all.
IString createDirectoriesQuestion(const std::vector<IString> &directories);

// Creates each with its missing parents: empty when all are there
// afterwards, else the message that names the first that is not and why.
IString createPcDirectories(const std::vector<IString> &directories);

// The lines of a CR LF separated list, empty lines left out.
std::vector<IString> directoryLines(const IString &text);
