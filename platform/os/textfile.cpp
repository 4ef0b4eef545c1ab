#include "platform/os/textfile.h"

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
  std::string text;
  if (code == KVT_ERROR_BAD_FILE_TYPE)
    text = "it is not a regular file";
  else if (code == KVT_ERROR_ACCESS_DENIED && err == 0)
    text = "it is a directory";
  else
    text = std::strerror(err);
  return refuse(code, err, std::move(text), out, reason);
}

} // namespace

bool readTextFile(const std::filesystem::path &path, const TextLimits &limits, std::string &out,
                  std::string *reason)
{
  out.clear();
  UniqueFd fd(openRegularFileForReading(path));
  if (!fd.isValid())
    return refuseOpen(out, reason);
  return readTextFrom(fd.get(), limits, out, reason);
}

bool readTextFrom(int fd, const TextLimits &limits, std::string &out, std::string *reason)
{
  out.clear();
  const std::string tooLarge = "it is larger than " + std::to_string(limits.file) + " bytes";
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    return refuse(0, err, std::strerror(err), out, reason);
  }
  if (!S_ISREG(st.st_mode))
    return refuse(KVT_ERROR_BAD_FILE_TYPE, 0, "it is not a regular file", out, reason);
  if (static_cast<std::uint64_t>(st.st_size) > limits.file)
    return refuse(KVT_ERROR_FILE_TOO_LARGE, 0, tooLarge, out, reason);
  // Read straight into out: the size seen and one byte more, so that the
  // end is seen in the same read; a file that grows meanwhile is read on
  // in pieces up to the bound.
  constexpr std::size_t kPiece = 1 << 16;
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t size = 0;
  for (;;) {
    if (size == out.size())
      out.resize(size + kPiece);
    const ssize_t n = ::read(fd, out.data() + size, out.size() - size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      const int err = errno;
      return refuse(0, err, std::strerror(err), out, reason);
    }
    if (n == 0)
      break;
    size += static_cast<std::size_t>(n);
    if (size > limits.file)
      return refuse(KVT_ERROR_FILE_TOO_LARGE, 0, tooLarge, out, reason);
  }
  out.resize(size);

  for (std::size_t lineStart = 0;;) {
    const char *lf = static_cast<const char *>(std::memchr(out.data() + lineStart, '\n', size - lineStart));
    const std::size_t lineEnd = lf ? static_cast<std::size_t>(lf - out.data()) : size;
    if (lineEnd - lineStart > limits.line)
      return refuse(KVT_ERROR_FILE_TOO_LARGE, 0,
                    "it holds a line longer than " + std::to_string(limits.line) + " bytes", out, reason);
    if (!lf)
      break;
    lineStart = lineEnd + 1;
  }
  if (reason)
    reason->clear();
  return succeed();
}

} // namespace kvt::os
