// Permission bits of files.
#pragma once

#include <filesystem>

namespace kvt::os {

// Lets the file's owner run it (adds the owner's execute bit, nothing else).
// False with the cause in the last-error word.
bool allowOwnerToRun(const std::filesystem::path &path);

} // namespace kvt::os
