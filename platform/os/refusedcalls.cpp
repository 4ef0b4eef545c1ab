#include "platform/os/refusedcalls.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/fileprimitives.h"
#include "platform/os/mounttable.h"
#include "platform/os/processstamp.h"

namespace kvt::os::prim {

namespace {

// The file system that has device number device now, as the mount table
// names it ("type source"); empty where no mount shows it.
std::string fileSystemOf(dev_t device)
{
  std::FILE *table = std::fopen("/proc/self/mountinfo", "re");
  if (!table)
    return {};
  std::string found;
  char *line = nullptr;
  std::size_t room = 0;
  while (found.empty() && ::getline(&line, &room, table) > 0) {
    // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE ..."
    unsigned major = 0, minor = 0;
    if (std::sscanf(line, "%*u %*u %u:%u", &major, &minor) != 2 || makedev(major, minor) != device)
      continue;
    const char *rest = std::strstr(line, " - ");
    if (!rest)
      continue;
    std::string_view tail(rest + 3);
    const std::size_t type = tail.find(' ');
    const std::size_t source = type == std::string_view::npos ? type : tail.find(' ', type + 1);
    found = std::string(tail.substr(0, source));
  }
  std::free(line);
  std::fclose(table);
  return found;
}

// What was learned of a few file systems, by device. The number of an
// unmounted file system is given to the next one: once the mount table
// changed, what was learned of a device that another file system has now
// is forgotten.
template <class Value> class ByDevice {
public:
  // Under its owner's mutex, as the rest.
  Value *find(dev_t device)
  {
    forgetAfterMountChange();
    for (Entry &entry : entries_)
      if (entry.device == device)
        return &entry.value;
    return nullptr;
  }
  void add(dev_t device, Value value) { entries_.push_back({device, value, fileSystemOf(device)}); }

private:
  struct Entry {
    dev_t device;
    Value value;
    std::string fileSystem;  // as learned
  };
  void forgetAfterMountChange()
  {
    const std::uint64_t now = MountTable::generation();
    if (generation_ == now)
      return;
    generation_ = now;
    std::erase_if(entries_, [](const Entry &entry) { return fileSystemOf(entry.device) != entry.fileSystem; });
  }
  std::vector<Entry> entries_;  // a few file systems at most
  std::uint64_t generation_ = 0;
};

// What a device refuses to everyone, and to some users only.
struct Refusals {
  unsigned all = 0;
  std::vector<std::pair<uid_t, unsigned>> byUser;  // a few users at most
};

struct RefusedCalls {
  std::mutex mutex;
  ByDevice<Refusals> byDevice;
  static RefusedCalls &instance()
  {
    static RefusedCalls calls;
    return calls;
  }
};

} // namespace

bool isRefused(dev_t device, Refused call)
{
  if (device == 0)
    return false;
  RefusedCalls &calls = RefusedCalls::instance();
  const std::lock_guard<std::mutex> lock(calls.mutex);
  const Refusals *refused = calls.byDevice.find(device);
  return refused && (refused->all & static_cast<unsigned>(call)) != 0;
}

bool isRefusedTo(dev_t device, uid_t user, Refused call)
{
  if (device == 0)
    return false;
  RefusedCalls &calls = RefusedCalls::instance();
  const std::lock_guard<std::mutex> lock(calls.mutex);
  const Refusals *refused = calls.byDevice.find(device);
  if (!refused)
    return false;
  for (const auto &[who, bits] : refused->byUser)
    if (who == user)
      return (bits & static_cast<unsigned>(call)) != 0;
  return false;
}

namespace {

void note(dev_t device, const std::function<void(Refusals &)> &add)
{
  if (device == 0)
    return;
  // Learned of the file systems mounted now.
  MountTable::lookForChange();
  RefusedCalls &calls = RefusedCalls::instance();
  const std::lock_guard<std::mutex> lock(calls.mutex);
  if (Refusals *refused = calls.byDevice.find(device)) {
    add(*refused);
    return;
  }
  Refusals fresh;
  add(fresh);
  calls.byDevice.add(device, fresh);
}

} // namespace

void noteRefused(dev_t device, Refused call)
{
  note(device, [&](Refusals &refused) { refused.all |= static_cast<unsigned>(call); });
}

void noteRefusedTo(dev_t device, uid_t user, Refused call)
{
  note(device, [&](Refusals &refused) {
    for (auto &[who, bits] : refused.byUser)
      if (who == user) {
        bits |= static_cast<unsigned>(call);
        return;
      }
    refused.byUser.emplace_back(user, static_cast<unsigned>(call));
  });
}

dev_t deviceOfDirectory(const std::string &dir)
{
  // 1 s: a new mount on the directory (a share mounted again, another file
  // system mounted over it) shows in the next second, and the answer never
  // carries one file system's refusals over to another's. A clock read per
  // file, no system call.
  constexpr std::chrono::seconds kFresh{1};
  thread_local std::string lastAsked;
  thread_local dev_t lastDevice = 0;
  thread_local std::chrono::steady_clock::time_point askedAt;
  const auto now = std::chrono::steady_clock::now();
  // A /proc/self/fd path names whatever its descriptor holds now: another
  // directory once the number is reused, so it is never answered from memory.
  const bool throughDescriptor = dir.starts_with("/proc/self/fd/");
  if (lastDevice != 0 && lastAsked == dir && now - askedAt < kFresh && !throughDescriptor)
    return lastDevice;
  struct stat st{};
  if (retry([&] { return ::stat(dir.empty() ? "." : dir.c_str(), &st); }) != 0)
    return 0;
  // A device asked for again: what was learned of another file system
  // with its number is forgotten here.
  MountTable::lookForChange();
  lastAsked = dir;
  lastDevice = st.st_dev;
  askedAt = now;
  return lastDevice;
}

bool onFuseSmbClient(const std::string &dir)
{
  if (!mayBeSharedBetweenMachines(std::filesystem::path(dir)))
    return false;
  const auto mount = MountTable::mountOf(dir);
  return mount && mount->type == "fuse.smbnetfs";
}

namespace {

struct FileSystemKinds {
  std::mutex mutex;
  ByDevice<bool> keepsTimes;
  static FileSystemKinds &instance()
  {
    static FileSystemKinds *kinds = new FileSystemKinds;
    return *kinds;
  }
};

} // namespace

bool keepsTimesSetWhileOpen(dev_t device, const std::string &dir)
{
  if (device == 0)
    return true;
  MountTable::lookForChange();
  FileSystemKinds &kinds = FileSystemKinds::instance();
  {
    const std::lock_guard<std::mutex> lock(kinds.mutex);
    if (const bool *keeps = kinds.keepsTimes.find(device))
      return *keeps;
  }
  const bool keeps = !onFuseSmbClient(dir);
  const std::lock_guard<std::mutex> lock(kinds.mutex);
  kinds.keepsTimes.add(device, keeps);
  return keeps;
}

} // namespace kvt::os::prim
