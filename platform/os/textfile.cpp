#include "platform/os/textfile.h"
#include "platform/os/blockpool.h"

#include "platform/os/fileprimitives.h"
#include "platform/os/files.h"
#include "platform/os/oserror.h"
#include "platform/os/uniquefd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kvt::os {

namespace {

bool refuse(unsigned long code, int err, std::string text, std::string &out, std::string *reason)
{
  out.clear();
  out.shrink_to_fit();
  if (reason)
    *reason = std::move(text);
  if (err != 0)
    return failWithErrno(err);
  return failWithCode(code);
}

bool refuseOpen(std::string &out, std::string *reason)
{
  const unsigned long code = lastError();
  const int err = lastErrno();
  // The layer's own sentence (a torn file, a lock held too long) says the
  // cause and the remedy, and stays the thread's.
  if (std::string sentence = lastErrorText(); !sentence.empty()) {
    out.clear();
    out.shrink_to_fit();
    if (reason)
      *reason = sentence;
    return failWithText(code, std::move(sentence));
  }
  std::string text;
  if (code == KVT_ERROR_BAD_FILE_TYPE)
    text = "it is not a regular file";
  else if (code == KVT_ERROR_ACCESS_DENIED && err == 0)
    text = "it is a directory";
  else if (err != 0)
    text = std::strerror(err);
  else
    text = "system error " + std::to_string(code);
  return refuse(code, err, std::move(text), out, reason);
}

} // namespace

bool readTextFile(const std::filesystem::path &path, const TextLimits &limits, std::string &out,
                  std::string *reason)
{
  out.clear();
  struct stat st{};
  UniqueFd fd(openRegularFileForReading(path, st));
  if (!fd.isValid())
    return refuseOpen(out, reason);
  return readTextFrom(fd.get(), st, limits, out, reason);
}

bool readTextFrom(int fd, const TextLimits &limits, std::string &out, std::string *reason)
{
  out.clear();
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    return refuse(0, err, std::strerror(err), out, reason);
  }
  return readTextFrom(fd, st, limits, out, reason);
}

bool readTextFrom(int fd, const struct stat &st, const TextLimits &limits, std::string &out, std::string *reason)
{
  out.clear();
  const std::string tooLarge = "it is larger than " + std::to_string(limits.file) + " bytes";
  if (!S_ISREG(st.st_mode))
    return refuse(KVT_ERROR_BAD_FILE_TYPE, 0, "it is not a regular file", out, reason);
  if (static_cast<std::uint64_t>(st.st_size) > limits.file)
    return refuse(KVT_ERROR_FILE_TOO_LARGE, 0, tooLarge, out, reason);
  // Read straight into out, a piece at a time within room for the size
  // seen and one byte more (so the end is seen in the last read): memory
  // grows with what was read, and a line past its bound stops the reading
  // within a piece. A file that grows meanwhile is read on up to the bound.
  // A read that comes back short just where the file ended when it was
  // looked at is its end: no read more to be told so.
  constexpr std::size_t kPiece = 1 << 20;
  out.reserve(static_cast<std::size_t>(st.st_size) + 1);
  // A large text (a catalogue of 100,000 records is 24 MB) is filled
  // faster in huge pages than in some 6,000 small ones.
  adviseHugePages(out.data(), out.capacity());
  std::size_t size = 0;
  std::size_t lineLength = 0;  // bytes since the last LF
  for (;;) {
    const std::size_t room = out.capacity() > size ? std::min(kPiece, out.capacity() - size) : kPiece;
    out.resize(size + room);
    const ssize_t n = prim::readSome(fd, out.data() + size, room);
    if (n < 0) {
      const int err = errno;
      return refuse(0, err, std::strerror(err), out, reason);
    }
    if (n == 0)
      break;
    const std::size_t got = static_cast<std::size_t>(n);
    if (size + got > limits.file)
      return refuse(KVT_ERROR_FILE_TOO_LARGE, 0, tooLarge, out, reason);
    for (const char *at = out.data() + size, *end = at + got; at < end;) {
      const char *lf = static_cast<const char *>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      lineLength += static_cast<std::size_t>((lf ? lf : end) - at);
      if (lineLength > limits.line)
        return refuse(KVT_ERROR_FILE_TOO_LARGE, 0,
                      "it holds a line longer than " + std::to_string(limits.line) + " bytes", out, reason);
      if (!lf)
        break;
      lineLength = 0;
      at = lf + 1;
    }
    size += got;
    if (got < room && size == static_cast<std::uint64_t>(st.st_size))
      break;
  }
  out.resize(size);
  if (reason)
    reason->clear();
  return succeed();
}

} // namespace kvt::os
