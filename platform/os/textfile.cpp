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

// Counted 64 bytes at a time into a small sum, which the compiler does
// with vector instructions (std::count goes byte by byte).
std::size_t countLineEnds(const char *at, const char *const end)
{
  constexpr std::size_t kChunk = 64;
  std::size_t n = 0;
  while (static_cast<std::size_t>(end - at) >= kChunk) {
    unsigned chunk = 0;
    for (std::size_t i = 0; i < kChunk; ++i)
      chunk += at[i] == '\n' ? 1u : 0u;
    n += chunk;
    at += kChunk;
  }
  for (; at < end; ++at)
    n += *at == '\n' ? 1u : 0u;
  return n;
}

namespace {

// Made only for a refusal: a file read whole costs no text.
std::string largerThan(std::uint64_t bytes) { return "it is larger than " + std::to_string(bytes) + " bytes"; }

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
  UniqueFd fd(openRegularFileToReadWhole(path, st));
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
  if (!S_ISREG(st.st_mode))
    return refuse(KVT_ERROR_BAD_FILE_TYPE, 0, "it is not a regular file", out, reason);
  if (static_cast<std::uint64_t>(st.st_size) > limits.file)
    return refuse(KVT_ERROR_FILE_TOO_LARGE, 0, largerThan(limits.file), out, reason);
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
    if (n < 0 && errno == EAGAIN && prim::clearNonBlocking(fd))
      continue;
    if (n < 0) {
      const int err = errno;
      return refuse(0, err, std::strerror(err), out, reason);
    }
    if (n == 0)
      break;
    const std::size_t got = static_cast<std::size_t>(n);
    if (size + got > limits.file)
      return refuse(KVT_ERROR_FILE_TOO_LARGE, 0, largerThan(limits.file), out, reason);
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

namespace kvt::os {

namespace {

// The room of each of a window's two buffers: some 30,000 catalogue
// records, few refills, and little memory however large the file.
constexpr std::size_t kWindowRoom = 8u << 20;

bool refuseWindow(unsigned long code, int err, std::string text, std::string *reason)
{
  if (reason)
    *reason = std::move(text);
  if (err != 0)
    return failWithErrno(err);
  return failWithCode(code);
}

} // namespace

TextWindow::TextWindow(const TextLimits &limits, std::size_t room)
    : limits_(limits), room_(room > 0 ? room : kWindowRoom)
{
}

TextWindow::~TextWindow()
{
  if (fd_ >= 0)
    ::close(fd_);
}

bool TextWindow::open(const std::filesystem::path &path, std::string *reason)
{
  struct stat st{};
  fd_ = openRegularFileForReading(path, st);
  if (fd_ < 0) {
    std::string ignored;
    return refuseOpen(ignored, reason);
  }
  if (static_cast<std::uint64_t>(st.st_size) > limits_.file)
    return refuseWindow(KVT_ERROR_FILE_TOO_LARGE, 0, largerThan(limits_.file), reason);
  fileSize_ = static_cast<std::uint64_t>(st.st_size);
  // A file smaller than the room is read into no more than its size and a
  // byte (to see its end): a buffer is zeroed whole when it is sized, 8 MB
  // for a catalogue of a few lines otherwise. One that grew meanwhile
  // grows the buffer as a long line does.
  room_ = static_cast<std::size_t>(std::min<std::uint64_t>(room_, static_cast<std::uint64_t>(st.st_size) + 1));
  return true;
}

bool TextWindow::holds(std::size_t from, std::size_t n) const
{
  // Many lines are counted a block at a time, not searched line by line: a
  // batch of a catalogue's records is some 90,000 lines. The last few are
  // searched, so that a hold of one record's lines, asked once a record,
  // reads no further than their end.
  constexpr std::size_t kBlock = 4096;
  constexpr std::size_t kFew = 64;
  const char *at = data_ + std::min(from, size_);
  const char *const end = data_ + size_;
  while (n > kFew && static_cast<std::size_t>(end - at) >= kBlock) {
    const std::size_t ends = countLineEnds(at, at + kBlock);
    if (ends >= n)
      return true;
    n -= ends;
    at += kBlock;
  }
  if (n > kFew)
    return countLineEnds(at, end) >= n;
  for (; n > 0; --n) {
    if (at == end)
      return false;
    const void *const lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (!lf)
      return false;
    at = static_cast<const char *>(lf) + 1;
  }
  return true;
}

bool TextWindow::hold(std::size_t from, std::size_t n, std::string *reason)
{
  if (!hasMore() || holds(from, n))
    return true;
  return fill(from, n, reason);
}

bool TextWindow::holdAll(std::size_t from, std::string *reason)
{
  return !hasMore() || fill(from, SIZE_MAX, reason);
}

bool TextWindow::readToEnd(std::string *reason)
{
  // Each refill drops every whole line and keeps a line not yet whole.
  while (hasMore())
    if (!fill(size_, 1, reason))
      return false;
  return true;
}

bool TextWindow::fill(std::size_t from, std::size_t n, std::string *reason)
{
  if (fd_ < 0)
    return refuseWindow(KVT_ERROR_INVALID_HANDLE, 0, "it is not open", reason);
  from = std::min(from, size_);
  // The kept lines and the line not yet whole go into the other buffer;
  // this one, with the bytes dropped, stays as it is until the next fill.
  const std::size_t wholeKept = size_ - from;
  const std::size_t kept = wholeKept + partial_;
  if (released)
    released(std::string_view(data_, from));
  std::vector<char> &target = buffers_[1 - current_];
  if (target.size() < std::max(room_, kept * 2)) {
    target.resize(std::max(room_, kept * 2));
    adviseHugePages(target.data(), target.size());
  }
  if (kept > 0)
    std::memcpy(target.data(), data_ + from, kept);
  current_ = 1 - current_;
  start_ += from;
  data_ = target.data();
  std::size_t filled = kept;
  size_ = wholeKept;
  for (;;) {
    if (filled == target.size()) {
      // Full without the lines asked for: a larger buffer.
      if (holds(0, n))
        break;
      target.resize(target.size() * 2);
      adviseHugePages(target.data(), target.size());
      data_ = target.data();
    }
    const ssize_t got = prim::readSome(fd_, target.data() + filled, target.size() - filled);
    if (got < 0) {
      const int err = errno;
      return refuseWindow(0, err, std::strerror(err), reason);
    }
    if (got == 0) {
      ended_ = true;
      size_ = filled;
      partial_ = 0;
      break;
    }
    const std::size_t count = static_cast<std::size_t>(got);
    if (read_ + count > limits_.file)
      return refuseWindow(KVT_ERROR_FILE_TOO_LARGE, 0, largerThan(limits_.file), reason);
    read_ += count;
    // A line passes its bound where the bytes its bound still allows and
    // one more hold no LF: only the last LF of each such stretch is looked
    // for, not every one.
    const char *const begin = target.data() + filled;
    const char *const end = begin + count;
    const char *lastLf = nullptr;
    for (const char *at = begin; at < end;) {
      const std::size_t allowed = limits_.line - lineLength_;
      const auto left = static_cast<std::size_t>(end - at);
      const char *const stretch = at + (allowed >= left ? left : allowed + 1);
      const char *const lf = static_cast<const char *>(::memrchr(at, '\n', static_cast<std::size_t>(stretch - at)));
      if (!lf) {
        lineLength_ += static_cast<std::size_t>(stretch - at);
        if (lineLength_ > limits_.line)
          return refuseWindow(KVT_ERROR_FILE_TOO_LARGE, 0,
                              "it holds a line longer than " + std::to_string(limits_.line) + " bytes", reason);
        at = stretch;
        continue;
      }
      lineLength_ = 0;
      lastLf = lf;
      at = lf + 1;
    }
    lineEnds_ += countLineEnds(begin, end);
    filled += count;
    lastByte_ = target[filled - 1];
    if (lastLf)
      size_ = static_cast<std::size_t>(lastLf + 1 - target.data());
    partial_ = filled - size_;
  }
  return succeed();
}

} // namespace kvt::os
