// Reading text files that a user or another program can put in place: lists,
// catalogues, shelves, descriptors, the profile store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace kvt::os {

// Bounds that no real file of a kind reaches; each reader names its own.
struct TextLimits {
  std::size_t line = 0;      // bytes of one line before its LF (a CR counts)
  std::uint64_t file = 0;    // bytes of the whole file
};

// Reads a whole text file into out. The file is opened through
// openRegularFileForReading, so a named pipe, a device or a directory is
// refused at once and never blocks. A file larger than limits.file is
// refused before it is read, one that grows past it while it is read is
// refused there, and one with a line longer than limits.line is refused at
// that line. On a refusal out is empty, the last-error word says why
// (KVT_ERROR_BAD_FILE_TYPE, KVT_ERROR_ACCESS_DENIED for a directory,
// KVT_ERROR_FILE_TOO_LARGE for either limit, else the system's cause) and
// reason, when given, receives the same in words for a message ("it is not
// a regular file", "it holds a line longer than 1048576 bytes", ...).
bool readTextFile(const std::filesystem::path &path, const TextLimits &limits, std::string &out,
                  std::string *reason = nullptr);

// The same over a descriptor the caller opened (and closes), read from its
// current offset; anything but a regular file is refused.
bool readTextFrom(int fd, const TextLimits &limits, std::string &out, std::string *reason = nullptr);
// The same with the descriptor's status (its fstat, as
// openRegularFileForReading gives it), which is then not asked again.
bool readTextFrom(int fd, const struct stat &status, const TextLimits &limits, std::string &out,
                  std::string *reason = nullptr);

// The LFs in [at, end).
std::size_t countLineEnds(const char *at, const char *end);

// A text file read through a window of whole lines, for a reader that
// parses a file too large to hold whole at once (a catalogue of a million
// records is some 300 MB): two buffers are filled in turn, so the memory
// read into stays the same few megabytes however large the file.
// The file is opened, and its size and lines bounded, as readTextFile does
// it; the descriptor (and so its shared lock) is held until the window is
// destroyed.
//
// text() is the window: whole lines (each with its LF) from the file's
// offset start(), and at the file's end also its last bytes without LF.
// hold(from, n) makes it hold at least n whole lines from from, or all
// that is left of the file; when it has to read for that, it drops the
// bytes before from first (from is then 0).
class TextWindow {
public:
  // room: the bytes of each of its two buffers at first (8 MB unless
  // given); a buffer grows when the lines asked for do not fit.
  explicit TextWindow(const TextLimits &limits, std::size_t room = 0);
  ~TextWindow();
  TextWindow(const TextWindow &) = delete;
  TextWindow &operator=(const TextWindow &) = delete;

  // False, with the last-error word and reason as readTextFile gives
  // them, when the file cannot be opened or is refused.
  bool open(const std::filesystem::path &path, std::string *reason = nullptr);
  std::string_view text() const { return {data_, size_}; }
  std::uint64_t start() const { return start_; }
  // The file's size when it was opened.
  std::uint64_t fileSize() const { return fileSize_; }
  // False when the file's end has been read into the window.
  bool hasMore() const { return !ended_; }
  // True when text() from from holds n whole lines, without reading.
  bool holds(std::size_t from, std::size_t n) const;
  // False on a read error or a bound passed (reason says which).
  bool hold(std::size_t from, std::size_t n, std::string *reason = nullptr);
  // The same for all the rest of the file.
  bool holdAll(std::size_t from, std::string *reason = nullptr);
  // Reads on to the file's end, keeping nothing: text() is then empty or
  // the file's last bytes without LF.
  bool readToEnd(std::string *reason = nullptr);
  // The bytes and LFs read so far, and the last byte read.
  std::uint64_t bytesRead() const { return read_; }
  std::uint64_t lineEnds() const { return lineEnds_; }
  char lastByte() const { return lastByte_; }
  // Called with the bytes each refill drops (possibly none), in the file's
  // order, before the refill writes anything: they stay as they are until
  // released is next called.
  std::function<void(std::string_view)> released;

private:
  bool fill(std::size_t from, std::size_t n, std::string *reason);

  TextLimits limits_;
  std::size_t room_;
  int fd_ = -1;
  // Two buffers taken in turn: a refill copies the window's kept lines into
  // the other one, so the bytes dropped stay as they were until the next.
  std::vector<char> buffers_[2];
  int current_ = 0;
  const char *data_ = nullptr;
  std::size_t size_ = 0;
  // Bytes read after the window's last LF (a line not yet whole).
  std::size_t partial_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t fileSize_ = 0;
  std::uint64_t read_ = 0;
  std::size_t lineLength_ = 0;  // bytes since the last LF read
  std::uint64_t lineEnds_ = 0;
  char lastByte_ = 0;
  bool ended_ = false;
};

} // namespace kvt::os
