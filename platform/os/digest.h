// SHA-256 digests (OpenSSL's libcrypto).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kvt::os {

// A digest over data given piece by piece, so that a stream is digested as
// it passes.
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;

  void update(const void *data, std::size_t size);
  // The digest of everything given since construction or the last finish,
  // as 64 lower-case hex digits; the object then starts again.
  std::string finish();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The SHA-256 of the file's contents, read in pieces; empty when the file
// cannot be read (the cause in the last-error word).
std::optional<std::string> fileSha256(const std::filesystem::path &path);

} // namespace kvt::os
