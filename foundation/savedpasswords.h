#pragma once

// Passwords that a user asked to save for a repository's FTP host. They are
// kept in that user's own profile store (owner-only), never in the shared
// repository list file, keyed by host, port and user id.

#include <optional>
#include <string>

#include "platform/base/istring.h"

std::optional<IString> savedFtpPassword(const IString &host, const IString &port, const IString &userid);
bool saveFtpPassword(const IString &host, const IString &port, const IString &userid, const IString &password);
// The store's key of a logon: host in lower case, port (21 when empty), user id.
std::string savedPasswordKey(const IString &host, const IString &port, const IString &userid);
bool forgetFtpPassword(const IString &host, const IString &port, const IString &userid);
