#include "repository/cachefill.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/aleafmarkshelf.h"
#include "foundation/aprofileobject.h"
#include "platform/os/clock.h"
#include "platform/os/filecopy.h"
#include "platform/os/files.h"
#include "platform/os/filestamp.h"
#include "platform/os/resolver.h"
#include "platform/os/textfile.h"
#include "platform/os/uniquefd.h"
#include "repository/shelfcache.h"

namespace fs = std::filesystem;

namespace kvt::catalog {
namespace {

// The fills' nice value: the copies take a core only where nothing else
// wants it.
constexpr int kFillNice = 19;

using Committed = std::function<void(const IString &, const std::string &)>;

struct Running {
  std::string directory;
  // Shared with the thread, which may outlive the entry, and with one who
  // waits for the fill and makes the copies left.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CacheFill> fill;
  std::shared_ptr<const Committed> committed;
  std::thread thread;
};

// One who waits for a fill makes the copies left on its own thread, at its
// own priority, beside the fill's: beside busy work a thread at nice 19 may
// get no core for minutes.
void helpAndJoin(Running &running)
{
  if (!running.thread.joinable())
    return;
  if (running.fill)
    running.fill->run(*running.stop, *running.committed);
  running.thread.join();
}

class Fills {
public:
  ~Fills() { stopAll(); }

  void start(std::unique_ptr<CacheFill> fill,
             std::function<void(const IString &, const std::string &)> committed)
  {
    const std::string directory = fill->directory().string();
    wait(directory);
    const std::lock_guard<std::mutex> lock(mutex_);
    Running &running = running_.emplace_back();
    running.directory = directory;
    running.fill = std::move(fill);
    running.committed = std::make_shared<const Committed>(std::move(committed));
    const auto body = [fill = running.fill, committed = running.committed, stop = running.stop] {
      // Linux gives each thread its own nice value.
      (void)::setpriority(PRIO_PROCESS, id_t(::gettid()), kFillNice);
      fill->run(*stop, *committed);
    };
    try {
      running.thread = std::thread(body);
    } catch (const std::system_error &) {
      // No thread to be had: the copies are not made, the cache stays.
      running_.pop_back();
    }
  }

  void stop(const std::string &directory)
  {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (Running &running : running_)
        if (running.directory == directory)
          *running.stop = true;
    }
    wait(directory);
  }

  bool wait(const std::string &directory)
  {
    std::list<Running> waited;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = running_.begin(); it != running_.end(); ++it)
        if (it->directory == directory) {
          waited.splice(waited.end(), running_, it);
          break;
        }
    }
    if (waited.empty())
      return false;
    helpAndJoin(waited.front());
    return true;
  }

  void waitAll()
  {
    std::list<Running> waiting;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      waiting.splice(waiting.end(), running_);
    }
    for (Running &running : waiting)
      helpAndJoin(running);
  }

  void stopAll()
  {
    std::list<Running> stopping;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (Running &running : running_)
        *running.stop = true;
      stopping.splice(stopping.end(), running_);
    }
    for (Running &running : stopping)
      if (running.thread.joinable())
        running.thread.join();
  }

private:
  std::mutex mutex_;
  std::list<Running> running_;
};

Fills &fills()
{
  static Fills all;
  return all;
}

}  // namespace

CacheFill::CacheFill(std::unique_ptr<ShelfCache> cache, std::vector<Copy> copies)
    : cache_(std::move(cache)), copies_(std::move(copies)), count_(copies_.size()), staged_(cache_->staging().has_value())
{
}

CacheFill::~CacheFill() = default;

const fs::path &CacheFill::directory() const { return *cache_->directory(); }

bool CacheFill::copy(const Copy &copy) const
{
  // The shelf's file as the build opened it, and only while it is the file
  // the build read: the copy then holds what the catalogue was built from.
  struct stat st{};
  const kvt::os::UniqueFd in(kvt::os::openRegularFileToReadWhole(copy.source, st));
  if (!in.isValid() || !(kvt::os::fileStampOf(st) == copy.stamp.stamp))
    return false;
  std::string text;
  if (!kvt::os::readTextFrom(in.get(), st, ALeafmarkShelf::fileLimits(), text))
    return false;
  // The same new file of the cache as the build's copy (0666 less the
  // umask, the directory's rule, the shelf's last write time).
  return kvt::os::writeNewFile(*cache_->staging() / copy.leaf, text, 0666,
                               kvt::os::fileTimeFromTimespec(st.st_mtim));
}

void CacheFill::run(const std::atomic<bool> &stop,
                    const std::function<void(const IString &, const std::string &)> &committed)
{
  if (!staged_)
    return;
  active_.fetch_add(1);
  {
    // The shelves' directories and the staging directory's descriptors
    // are kept while the copies are made: one walk a directory.
    const kvt::os::KeptDirectories kept;
    while (!stop) {
      const std::size_t k = next_.fetch_add(1);
      if (k >= count_)
        break;
      const Copy &c = copies_[k];
      if (copy(c)) {
        const std::lock_guard<std::mutex> lock(copiedMutex_);
        cache_->copied(c.index, c.leaf, c.stamp);
      } else {
        whole_ = false;
      }
      made_.fetch_add(1);
    }
  }
  // The last one out ends the fill, once: every copy made, it commits;
  // stopped before that, the staging directory goes.
  if (active_.fetch_sub(1) != 1 || ended_.exchange(true))
    return;
  if (made_.load() != count_) {
    cache_->discard();
    return;
  }
  std::vector<Copy>().swap(copies_);
  const IString failure = cache_->commit();
  if (committed)
    committed(failure, whole_ ? cache_->committedStampsDigest() : std::string());
}

void startCacheFill(std::unique_ptr<CacheFill> fill,
                    std::function<void(const IString &, const std::string &)> committed)
{
  fills().start(std::move(fill), std::move(committed));
}

bool waitForCacheFill(const fs::path &cacheDirectory)
{
  return fills().wait(cacheDirectory.string());
}

void stopCacheFill(const fs::path &cacheDirectory)
{
  fills().stop(cacheDirectory.string());
}

void waitForCacheFills()
{
  fills().waitAll();
}

void stopCacheFills()
{
  fills().stopAll();
}

}  // namespace kvt::catalog
