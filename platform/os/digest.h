// Digests of files (OpenSSL's libcrypto).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kvt::os {

// The SHA-256 of the file's contents as 64 lower-case hex digits, read in
// pieces; empty when the file cannot be read (the cause in the last-error
// word).
std::optional<std::string> fileSha256(const std::filesystem::path &path);

} // namespace kvt::os
