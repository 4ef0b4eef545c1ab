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

// The group of a directory the caller does not belong to (neither its
// effective nor a supplementary group): its name from the group database,
// else the number. Nothing when the caller is a member or path cannot be
// looked at. Says why a member of another team cannot write there.
std::optional<std::string> foreignGroupName(const std::filesystem::path &path);

// userName of the owner of path (a link itself, not what it names); nothing
// when it cannot be looked at (the error words say why).
std::optional<std::string> ownerName(const std::filesystem::path &path);

} // namespace kvt::os
