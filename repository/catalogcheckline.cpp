/*
 * Reads the check line from a catalogue file's end and, when asked, hashes everything before it to
 * see whether the two agree. Both public functions go through digestOf, which opens the file once,
 * so size, last line and hashed bytes come from one descriptor. A failed open or read, a malformed
 * line and a mismatch all give the same empty answer.
 */
#include "repository/catalogcheckline.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/os/fileprimitives.h"
#include "platform/os/files.h"
#include "platform/os/uniquefd.h"

namespace kvt::catalog {

namespace {

// "\n", the key, 64 hex digits, CR LF.
constexpr std::size_t kDigits = 64;

// The digest the file's last line names, and the bytes before that line;
// none when its last line is no check line.
std::optional<std::string> lastLineDigest(int fd, const struct stat &st, std::uint64_t &before)
{
  const std::size_t key = std::strlen(kCheckKey);
  const std::size_t line = key + kDigits + 2;
  // One byte more than the line, for the LF before it: with the 14-byte key the line is 80 bytes,
  // so a file under 81 has none.
  if (st.st_size < off_t(line + 1))
    return std::nullopt;
  std::string tail(line + 1, '\0');
  const off_t at = st.st_size - off_t(tail.size());
  std::size_t got = 0;
  while (got < tail.size()) {
    // pread leaves the file offset alone; digestOf's sequential reading relies on that to start at
    // the first byte.
    const ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, at + off_t(got));
    if (n <= 0)
      return std::nullopt;
    got += std::size_t(n);
  }
  if (tail[0] != '\n' || tail.compare(1, key, kCheckKey) != 0 || !tail.ends_with("\r\n"))
    return std::nullopt;
  std::string digest = tail.substr(1 + key, kDigits);
  for (const char c : digest)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return std::nullopt;
  // Counts the preceding LF too: a 1000-byte file gives 920.
  before = std::uint64_t(st.st_size) - line;
  return digest;
}

std::optional<std::string> digestOf(const std::filesystem::path &path, bool whole, const std::atomic<bool> *stop)
{
  struct stat st{};
  const kvt::os::UniqueFd fd(kvt::os::openRegularFileForReading(path, st));
  if (!fd.isValid())
    return std::nullopt;
  std::uint64_t before = 0;
  std::optional<std::string> named = lastLineDigest(fd.get(), st, before);
  if (!named || !whole)
    return named;
  kvt::os::Sha256 digest;
  std::vector<char> buffer(std::size_t(1) << 20);
  for (std::uint64_t left = before; left > 0;) {
    // Asked once per piece of at most 1 MiB.
    if (stop && stop->load(std::memory_order_relaxed))
      return std::nullopt;
    const ssize_t n = kvt::os::prim::readSome(fd.get(), buffer.data(), std::size_t(std::min<std::uint64_t>(left, buffer.size())));
    // An end of file here means the file shrank after its size was taken.
    if (n <= 0)
      return std::nullopt;
    digest.update(buffer.data(), std::size_t(n));
    left -= std::uint64_t(n);
  }
  if (digest.finish() != *named)
    return std::nullopt;
  return named;
}

} // namespace

std::optional<std::string> namedCheckDigest(const std::filesystem::path &path)
{
  return digestOf(path, false, nullptr);
}

std::optional<std::string> checkedDigest(const std::filesystem::path &path, const std::atomic<bool> *stop)
{
  return digestOf(path, true, stop);
}

} // namespace kvt::catalog
