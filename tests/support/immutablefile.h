// A file made immutable for as long as this object lives: it can be read,
// but not replaced, renamed over or removed, by root either. Where the file
// system or the user cannot set the flag, made() is false.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace kvt::test {

class ImmutableFile {
public:
  explicit ImmutableFile(std::filesystem::path path) : path_(std::move(path)) { made_ = flip(true); }
  ~ImmutableFile()
  {
    if (made_) flip(false);
  }
  ImmutableFile(const ImmutableFile &) = delete;
  ImmutableFile &operator=(const ImmutableFile &) = delete;
  bool made() const { return made_; }

private:
  bool flip(bool on) const
  {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  std::filesystem::path path_;
  bool made_ = false;
};

}  // namespace kvt::test
