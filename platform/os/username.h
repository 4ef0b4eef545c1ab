// Names of users for messages that say who owns or holds a file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kvt::os {

// The login name of uid from the user database, else the number itself
// ("4711"): a user id from another system or container has no entry here.
std::string userName(uid_t uid);

// userName of the owner of path (a link itself, not what it names); nothing
// when it cannot be looked at (the error words say why).
std::optional<std::string> ownerName(const std::filesystem::path &path);

} // namespace kvt::os
