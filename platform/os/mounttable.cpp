#include "platform/os/mounttable.h"

#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/uniquefd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

const char *const kKernelTable = "/proc/self/mounts";

std::mutex gSourceMutex;
fs::path gSource = kKernelTable;

// The kernel's table as this process last looked at it: /proc/self/mountinfo
// polled, each change seen counted as a generation.
struct MountWatch {
  std::mutex mutex;
  int table = -1;   // /proc/self/mountinfo, polled for changes
  pid_t owner = 0;  // the process that opened it (a forked child opens its own)
  std::atomic<std::uint64_t> generation{0};
  // Never destroyed: a forked child's exit leaves what its parent keeps.
  static MountWatch &instance()
  {
    static MountWatch *const watch = new MountWatch;
    return *watch;
  }
};

// The kernel's table as last read, and the generation it was read in.
struct ReadTable {
  std::mutex mutex;
  bool held = false;
  std::uint64_t generation = 0;
  std::vector<MountEntry> entries;
  static ReadTable &instance()
  {
    static ReadTable *const table = new ReadTable;
    return *table;
  }
};

// The whole of a file of the kernel's (the table, a removable flag) or a
// test's, with the file layer's primitives; false with the cause set.
bool readWholeFile(const fs::path &path, std::string &out)
{
  out.clear();
  // A file of the kernel or of the test's own set-up, opened plainly: the
  // team rule's walk (resolver.h) sits above this unit. O_NONBLOCK keeps a
  // FIFO from waiting; only a regular file is read.
  struct stat status{};
  UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  if (!fd.isValid() || prim::retry([&] { return ::fstat(fd.get(), &status); }) != 0)
    return failWithErrno(errno);
  if (!S_ISREG(status.st_mode))
    return failWithErrno(S_ISDIR(status.st_mode) ? EISDIR : ENXIO);
  (void)prim::clearNonBlocking(fd.get());  // a regular file reads the same either way
  if (!prim::readAll(fd.get(), out))
    return failWithErrno(errno);
  return succeed();
}

// Decodes the kernel's octal escapes: \040 blank, \011 tab, \012 newline, \134 backslash.
std::string decodeField(std::string_view field)
{
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
  return s.substr(0, prefix.size()) == prefix;
}

// Whether mount point m holds path p (both absolute and normal).
bool holds(const fs::path &m, const fs::path &p)
{
  auto mi = m.begin(), pi = p.begin();
  for (; mi != m.end(); ++mi, ++pi) {
    if (mi->empty())
      continue;   // the trailing empty component of "/x/"
    if (pi == p.end() || *mi != *pi)
      return false;
  }
  return true;
}

size_t depth(const fs::path &p)
{
  size_t n = 0;
  for (const auto &part : p)
    if (!part.empty())
      ++n;
  return n;
}

} // namespace

void MountTable::setSource(const fs::path &file)
{
  std::lock_guard lock(gSourceMutex);
  gSource = file;
}

fs::path MountTable::source()
{
  std::lock_guard lock(gSourceMutex);
  return gSource;
}

std::vector<MountEntry> MountTable::parse(std::string_view text)
{
  std::vector<MountEntry> entries;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::array<std::string_view, 4> fields;
    size_t count = 0;
    size_t pos = 0;
    while (count < fields.size()) {
      pos = line.find_first_not_of(" \t", pos);
      if (pos == std::string_view::npos)
        break;
      size_t stop = line.find_first_of(" \t", pos);
      if (stop == std::string_view::npos)
        stop = line.size();
      fields[count++] = line.substr(pos, stop - pos);
      pos = stop;
    }
    if (count < 3 || fields[0].front() == '#')
      continue;
    MountEntry entry;
    entry.device = decodeField(fields[0]);
    entry.mountPoint = decodeField(fields[1]);
    entry.type = decodeField(fields[2]);
    entry.options = count > 3 ? decodeField(fields[3]) : std::string();
    if (!entry.mountPoint.is_absolute())
      continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool MountTable::lookForChange()
{
  MountWatch &watch = MountWatch::instance();
  const std::lock_guard<std::mutex> lock(watch.mutex);
  if (watch.owner != ::getpid()) {
    // The parent's description is left open: its number may name another
    // file in the child by now.
    watch.table = prim::retry([] { return ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); });
    watch.owner = ::getpid();
    watch.generation.fetch_add(1, std::memory_order_acq_rel);
    return watch.table >= 0;
  }
  pollfd changed{watch.table, POLLPRI, 0};
  if (watch.table >= 0 && ::poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR)) != 0)
    watch.generation.fetch_add(1, std::memory_order_acq_rel);
  return watch.table >= 0;
}

std::uint64_t MountTable::generation()
{
  return MountWatch::instance().generation.load(std::memory_order_acquire);
}

std::optional<std::vector<MountEntry>> MountTable::read()
{
  const fs::path from = source();
  // The kernel's table is read again only once a mount came or went; a
  // table that cannot be watched is read each time.
  const bool kept = from == kKernelTable && lookForChange();
  const std::uint64_t seen = kept ? generation() : 0;
  ReadTable &last = ReadTable::instance();
  if (kept) {
    const std::lock_guard<std::mutex> lock(last.mutex);
    if (last.held && last.generation == seen)
      return last.entries;
  }
  std::string text;
  if (!readWholeFile(from, text))
    return std::nullopt;
  std::vector<MountEntry> entries = parse(text);
  if (kept) {
    // Read after the generation was taken: a change meanwhile is seen by
    // the next look, and the table read again.
    const std::lock_guard<std::mutex> lock(last.mutex);
    last.entries = entries;
    last.generation = seen;
    last.held = true;
  }
  return entries;
}

std::vector<MountEntry> MountTable::drives()
{
  std::vector<MountEntry> result;
  const auto all = read();
  if (!all)
    return result;
  for (const MountEntry &entry : *all) {
    // A later mount on the same point hides the earlier one.
    std::erase_if(result, [&](const MountEntry &e) { return e.mountPoint == entry.mountPoint; });
    if (!isPseudoFileSystem(entry.type))
      result.push_back(entry);
  }
  return result;
}

namespace {

// The path made absolute with its links resolved; null with the error set.
std::optional<fs::path> canonicalTarget(const fs::path &path)
{
  std::error_code ec;
  fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) {
    failWithErrno(ec.value());
    return std::nullopt;
  }
  return target;
}

// The deepest (of equal depth, the last) mount point of the table that
// holds target.
std::optional<MountEntry> holdingMount(const fs::path &target, const std::vector<MountEntry> &table)
{
  const MountEntry *best = nullptr;
  size_t bestDepth = 0;
  for (const MountEntry &entry : table) {
    const fs::path point = entry.mountPoint.lexically_normal();
    if (!holds(point, target))
      continue;
    const size_t d = depth(point);
    if (!best || d >= bestDepth) {
      best = &entry;
      bestDepth = d;
    }
  }
  if (!best) {
    failWithCode(KVT_ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  succeed();
  return *best;
}

} // namespace

std::optional<MountEntry> MountTable::mountOf(const fs::path &path)
{
  const auto target = canonicalTarget(path);
  if (!target)
    return std::nullopt;
  const auto all = read();
  if (!all)
    return std::nullopt;
  return holdingMount(*target, *all);
}

std::optional<MountEntry> MountTable::mountOf(const fs::path &path, const std::vector<MountEntry> &table)
{
  const auto target = canonicalTarget(path);
  if (!target)
    return std::nullopt;
  return holdingMount(*target, table);
}

std::vector<NetworkDisk> MountTable::networkDisks()
{
  std::vector<NetworkDisk> disks;
  for (const MountEntry &entry : drives()) {
    if (!isNetworkFileSystem(entry.type))
      continue;
    std::string name = remoteName(entry);
    if (!name.empty())
      disks.push_back({std::move(name), entry.mountPoint});
  }
  return disks;
}

bool isPseudoFileSystem(std::string_view type)
{
  static constexpr std::string_view pseudo[] = {
      "proc",       "sysfs",      "devtmpfs",   "devpts",     "tmpfs",      "ramfs",
      "cgroup",     "cgroup2",    "securityfs", "pstore",     "bpf",        "debugfs",
      "tracefs",    "configfs",   "fusectl",    "mqueue",     "hugetlbfs",  "autofs",
      "binfmt_misc", "rpc_pipefs", "nsfs",      "efivarfs",   "selinuxfs",  "nfsd",
      "sockfs",     "pipefs",     "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs"};
  return std::find(std::begin(pseudo), std::end(pseudo), type) != std::end(pseudo);
}

bool isNetworkFileSystem(std::string_view type)
{
  static constexpr std::string_view network[] = {
      "nfs",  "nfs4",     "cifs",       "smb3",   "smbfs",     "fuse.sshfs",
      "sshfs", "9p",      "afs",        "ncpfs",  "coda",      "ceph",
      "glusterfs", "fuse.glusterfs", "lustre", "davfs", "fuse.davfs2", "fuse.rclone"};
  return std::find(std::begin(network), std::end(network), type) != std::end(network);
}

std::string remoteName(const MountEntry &entry)
{
  std::string_view source = entry.device;
  std::string server, rest;
  if (startsWith(source, "//") || startsWith(source, "\\\\")) {
    source.remove_prefix(2);
    size_t slash = source.find_first_of("/\\");
    server = std::string(source.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string() : std::string(source.substr(slash + 1));
  } else {
    // server:/path, [v6address]:/path, user@server:path
    size_t colon;
    if (startsWith(source, "[")) {
      const size_t close = source.find(']');
      if (close == std::string_view::npos)
        return {};
      server = std::string(source.substr(1, close - 1));
      colon = close + 1;
      if (colon >= source.size() || source[colon] != ':')
        return {};
    } else {
      colon = source.find(':');
      if (colon == std::string_view::npos)
        return {};
      server = std::string(source.substr(0, colon));
    }
    if (const size_t at = server.rfind('@'); at != std::string::npos)
      server.erase(0, at + 1);
    rest = std::string(source.substr(colon + 1));
  }
  if (server.empty())
    return {};
  std::string name = "\\\\" + server;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t stop = rest.find_first_of("/\\", start);
    if (stop == std::string::npos)
      stop = rest.size();
    if (stop > start)
      name += "\\" + rest.substr(start, stop - start);
    start = stop + 1;
  }
  return name;
}

DriveType driveType(const MountEntry &entry, const fs::path &sysBlockDirectory)
{
  const std::string &type = entry.type;
  if (type == "iso9660" || type == "udf")
    return DriveType::CdRom;
  if (isNetworkFileSystem(type))
    return DriveType::Remote;
  if (type == "tmpfs" || type == "ramfs")
    return DriveType::RamDisk;
  // A block device: removable when the kernel says so of the disk (a
  // partition's parent carries the flag).
  if (startsWith(entry.device, "/dev/")) {
    const std::string devName = fs::path(entry.device).filename().string();
    if (startsWith(devName, "sr"))
      return DriveType::CdRom;
    std::error_code ec;
    fs::path node = fs::canonical(sysBlockDirectory / devName, ec);
    for (int level = 0; !ec && level < 2; ++level, node = node.parent_path()) {
      std::string flag;
      if (readWholeFile(node / "removable", flag))
        return (!flag.empty() && flag[0] == '1') ? DriveType::Removable : DriveType::Fixed;
    }
  }
  return DriveType::Fixed;
}

std::optional<DiskSpace> diskSpace(const fs::path &path)
{
  struct statvfs vfs{};
  if (::statvfs(path.c_str(), &vfs) != 0) {
    failWithPathErrno(errno);
    return std::nullopt;
  }
  succeed();
  const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  return DiskSpace{static_cast<std::uint64_t>(vfs.f_bavail) * unit,
                   static_cast<std::uint64_t>(vfs.f_blocks) * unit};
}

} // namespace kvt::os
