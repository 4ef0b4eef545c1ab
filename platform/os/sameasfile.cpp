/*
 * Compares a text, given in pieces, with an open file, reading only as many bytes as each piece
 * holds. size_ starts as the length seen at opening, and matched_ is the prefix found equal, never
 * past size_. follows advances matched_ and ends closes the comparison; after a mismatch
 * copyMatchedTo hands that prefix to the writer's output and drops the descriptor.
 */
#include "platform/os/sameasfile.h"

#include "platform/os/fileprimitives.h"
#include "platform/os/files.h"
#include "platform/os/oserror.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvt::os {

SameAsFile::SameAsFile(const std::filesystem::path &path) : path_(path)
{
  struct stat st{};
  file_.reset(openRegularFileForReading(path, st));
  if (file_.isValid())
    size_ = static_cast<std::uint64_t>(st.st_size);
}

bool SameAsFile::follows(std::string_view piece)
{
  if (!same())
    return false;
  // size_ - matched_ cannot wrap, since matched_ never exceeds size_. With size_ 10 and matched_
  // 8, a 3-byte piece fails here without a read.
  bool equal = piece.size() <= size_ - matched_;
  if (equal) {
    buffer_.resize(piece.size());
    std::size_t got = 0;
    while (got < piece.size()) {
      const ssize_t n = prim::retry(
          [&] { return ::pread(file_.get(), buffer_.data() + got, piece.size() - got, off_t(matched_ + got)); });
      if (n <= 0)
        break;
      got += std::size_t(n);
    }
    equal = got == piece.size() && std::memcmp(buffer_.data(), piece.data(), piece.size()) == 0;
  }
  if (!equal) {
    // What was found equal stays for copyMatchedTo.
    std::string().swap(buffer_);
    // With no room left, a later non-empty piece fails the length check at once.
    size_ = matched_;
    return false;
  }
  matched_ += piece.size();
  return true;
}

bool SameAsFile::ends(std::string_view last)
{
  if (same() && size_ - matched_ != last.size()) {
    size_ = matched_;
    return false;
  }
  if (!follows(last))
    return false;
  // The name must still be the file's: one renamed over it meanwhile is
  // another text.
  struct stat now{}, compared{};
  if (::stat(path_.c_str(), &now) == 0 && ::fstat(file_.get(), &compared) == 0 && now.st_dev == compared.st_dev &&
      now.st_ino == compared.st_ino)
    return true;
  // follows already counted last; taking it back out makes copyMatchedTo stop before it, so the
  // writer must write last itself.
  matched_ -= last.size();
  size_ = matched_;
  return false;
}

bool SameAsFile::copyMatchedTo(int out)
{
  if (!file_.isValid())
    return succeed();
  // Both loops share this offset, so the second resumes where the first stopped, and file_'s own
  // position is never used.
  off_t from = 0;
  const off_t end = off_t(matched_);
  while (from < end) {
    const ssize_t n = ::copy_file_range(file_.get(), &from, out, nullptr, std::size_t(end - from), 0);
    if (n > 0)
      continue;
    if (n < 0 && errno == EINTR)
      continue;
    break;
  }
  // Read and write where the system copies no range (or stopped short).
  char chunk[1 << 16];
  while (from < end) {
    const ssize_t n = prim::retry(
        [&] { return ::pread(file_.get(), chunk, std::min<std::size_t>(sizeof chunk, std::size_t(end - from)), from); });
    if (n <= 0) {
      file_.reset();
      return failWithErrno(n == 0 ? EIO : errno);
    }
    if (!prim::writeAll(out, chunk, std::size_t(n))) {
      file_.reset();
      return failWithErrno(errno);
    }
    from += n;
  }
  file_.reset();
  return succeed();
}

} // namespace kvt::os
