// The rollback journal's reading over damaged journals. A writer in a child
// process journals a target of 100 bytes, writes 150 new ones in its place
// and dies before it finishes: the journal it leaves is the input's base.
// Each input damages that journal (the first byte chooses: replace it whole
// with the rest, or cut it at a length and change bytes at offsets), the
// target is given the dead writer's new bytes again, and the next opener's
// recoverInterruptedWrite reads the journal. Whatever the journal holds,
// the target is then old or new, never a mix, and no journal is left.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzztarget.h"
#include "platform/os/oserror.h"
#include "platform/os/rollbackjournal.h"
#include "support/tempdir.h"

namespace rollbackjournal_fuzz {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string &what)
{
  std::fprintf(stderr, "rollback journal: %s\n", what.c_str());
  std::abort();
}

std::string readWhole(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes bytes over the file at path in place (its inode stays).
void overwrite(const fs::path &path, const std::string &bytes)
{
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
      ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
    fail("cannot put the target back");
  ::close(fd);
}

// The journal directory of the run (the user's state directory points into
// the run's own directory), the target, and the journal a dead writer left.
class DeadWriter {
public:
  DeadWriter()
  {
    ::setenv("XDG_STATE_HOME", (dir_.path() / "state").c_str(), 1);
    std::ofstream(target(), std::ios::binary) << oldBytes;
    const pid_t child = ::fork();
    if (child == 0) {
      // A failed step is named with its cause before the child ends.
      const auto stop = [](const char *step, const std::string &cause) {
        std::fprintf(stderr, "rollback journal: the writer's %s failed: %s\n", step, cause.c_str());
        ::_exit(1);
      };
      const int fd = ::open(target().c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) stop("open", std::strerror(errno));
      kvt::os::RollbackJournal journal;
      if (!journal.begin(fd, target()))
        stop("journal", "error " + std::to_string(kvt::os::lastError()) + ", " + kvt::os::lastErrorText());
      if (::pwrite(fd, newBytes.data(), newBytes.size(), 0) != static_cast<ssize_t>(newBytes.size()))
        stop("write", std::strerror(errno));
      if (::fsync(fd) != 0) stop("sync", std::strerror(errno));
      ::_exit(0);  // dies with the journal active
    }
    int status = 0;
    if (child < 0) fail(std::string("the writer could not start: ") + std::strerror(errno));
    while (::waitpid(child, &status, 0) < 0)
      if (errno != EINTR) fail(std::string("the writer could not be waited for: ") + std::strerror(errno));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      fail("the writer could not journal the target (" +
           (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                              : "signal " + std::to_string(WTERMSIG(status))) +
           ")");
    std::error_code ec;
    for (const auto &entry : fs::recursive_directory_iterator(dir_.path() / "state", ec))
      if (entry.is_regular_file()) journal_ = entry.path();
    if (journal_.empty()) fail("the writer left no journal");
    base_ = readWhole(journal_);
  }

  fs::path target() const { return dir_.path() / "target"; }
  const fs::path &journal() const { return journal_; }
  const std::string &base() const { return base_; }

  static inline const std::string oldBytes = std::string(100, 'o');
  static inline const std::string newBytes = std::string(150, 'n');

private:
  kvt::test::TempDir dir_;
  fs::path journal_;
  std::string base_;
};

KVT_FUZZ_TARGET(rollback_journal)
{
  static DeadWriter writer;
  std::string journal = writer.base();
  if (size > 0 && data[0] % 2 == 0) {
    journal.assign(reinterpret_cast<const char *>(data + 1), size - 1);
  } else if (size >= 3) {
    // A length to cut at (none past the journal's end), then offset and
    // value pairs.
    const std::size_t cut = static_cast<std::size_t>(data[1] | data[2] << 8);
    if (cut < journal.size()) journal.resize(cut);
    for (std::size_t i = 3; i + 2 < size && !journal.empty(); i += 3)
      journal[static_cast<std::size_t>(data[i] | data[i + 1] << 8) % journal.size()] ^= static_cast<char>(data[i + 2]);
  }
  overwrite(writer.target(), DeadWriter::newBytes);
  // The target as its writer died: marked as written in place.
  struct stat st{};
  if (::stat(writer.target().c_str(), &st) != 0 || ::chmod(writer.target().c_str(), (st.st_mode & 07777) | S_ISVTX) != 0)
    fail("cannot mark the target");
  {
    std::ofstream out(writer.journal(), std::ios::binary | std::ios::trunc);
    out << journal;
  }
  ::chmod(writer.journal().c_str(), 0600);

  const bool settled = kvt::os::recoverInterruptedWrite(writer.target());
  const std::string after = readWhole(writer.target());
  if (journal == writer.base() && !settled) fail("a whole journal was not settled");
  if (settled) {
    if (after != DeadWriter::oldBytes && after != DeadWriter::newBytes) fail("the target holds a mix");
    if (journal == writer.base() && after != DeadWriter::oldBytes) fail("a whole journal was not written back");
    if (fs::exists(writer.journal())) fail("the journal was left");
  } else if (::stat(writer.target().c_str(), &st) != 0 || !kvt::os::isMarkedInFlight(st)) {
    // A journal that cannot be used leaves the file marked: refused as
    // torn, never taken as whole.
    fail("a torn target lost its mark");
  }
  return 0;
}

}  // namespace rollbackjournal_fuzz
