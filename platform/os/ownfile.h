// Files of the user's own that the suite trusts for what they say (records
// that name files to remove or put back): never reached through a link,
// and nobody else can have made, replaced or linked them elsewhere.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/os/uniquefd.h"

struct stat;

namespace kvt::os::prim {

// A regular file of the user's own (fileSystemUid; root has no exemption)
// with one link and no write permission for group or others.
bool isOwnSingleLinkFile(const struct stat &st);

// Opens name in the directory open on dirFd (which the caller checked, as
// openOwnDirectory does) without following a link, when it is such a file.
// Invalid with errno otherwise: ENOENT when there is none, ELOOP for a
// link, EACCES for any other file; `why` then names the file and the rule.
UniqueFd openOwnFileAt(int dirFd, const std::string &name, int flags, std::string *why = nullptr);

} // namespace kvt::os::prim
