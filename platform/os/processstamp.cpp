#include "platform/os/processstamp.h"

#include "platform/os/uniquefd.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <atomic>

namespace kvt::os {

namespace {

std::string hostName()
{
  struct utsname names{};
  if (::uname(&names) != 0)
    return "unknown";
  return names.nodename;
}

std::string readSmallFile(const char *path)
{
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.isValid())
    return {};
  char buffer[1024];
  ssize_t n;
  do
    n = ::read(fd.get(), buffer, sizeof buffer);
  while (n < 0 && errno == EINTR);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Whether text is size digits of 0-9 and a-f.
bool isLowerHex(std::string_view text, std::size_t size)
{
  if (text.size() != size)
    return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  return true;
}

// The machine id: 32 hex digits, from the file systemd and D-Bus keep. Read
// every time (a test's second machine has its own file in its own mount
// namespace); empty where neither file holds one ("uninitialized" on a
// first boot, or a container without one).
std::string machineId()
{
  for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string text = readSmallFile(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
      text.pop_back();
    if (isLowerHex(text, 32))
      return text;
  }
  return {};
}

const std::string &bootId()
{
  static const std::string id = [] {
    std::string text = readSmallFile("/proc/sys/kernel/random/boot_id");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
      text.pop_back();
    return text;
  }();
  return id;
}

// Field 22 of /proc/PID/stat, counted after the command name, which may
// hold spaces and parentheses itself. Nothing for a process that is gone.
std::optional<std::uint64_t> startOf(pid_t pid)
{
  const std::string text = readSmallFile(("/proc/" + std::to_string(pid) + "/stat").c_str());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos)
    return std::nullopt;
  // After ") " come state (field 3) .. starttime (field 22).
  std::size_t at = close + 1;
  for (int field = 3; field <= 22; ++field) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string::npos)
      return std::nullopt;
    const std::size_t end = text.find(' ', at);
    if (field == 22) {
      std::uint64_t value = 0;
      const char *last = text.data() + (end == std::string::npos ? text.size() : end);
      if (std::from_chars(text.data() + at, last, value).ec != std::errc())
        return std::nullopt;
      return value;
    }
    if (end == std::string::npos)
      return std::nullopt;
    at = end;
  }
  return std::nullopt;
}

std::uint64_t ownStart()
{
  // Read once per process (a forked child has a start of its own); no
  // mutex, which a fork could leave locked in the child.
  static std::atomic<pid_t> readIn{0};
  static std::atomic<std::uint64_t> start{0};
  const pid_t self = ::getpid();
  if (readIn.load(std::memory_order_acquire) == self)
    return start.load(std::memory_order_relaxed);
  const std::uint64_t value = startOf(self).value_or(0);
  start.store(value, std::memory_order_relaxed);
  readIn.store(self, std::memory_order_release);
  return value;
}

std::uint32_t hashOf(std::string_view text)
{
  std::uint32_t h = 2166136261u;
  for (const unsigned char c : text)
    h = (h ^ c) * 16777619u;
  return h;
}

std::string hex8(std::uint32_t value)
{
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// How a maker's machine compares with this one.
enum class Machine { This, ThisBefore, Unknown };

// When this boot began, by the wall clock as it reads now; 0 where the
// clock cannot tell.
std::time_t bootStarted()
{
  timespec up{};
  if (::clock_gettime(CLOCK_BOOTTIME, &up) != 0)
    return 0;
  return std::time(nullptr) - up.tv_sec;
}

// Whether a stamp made at since may be from before this boot began. Its
// start is known to a second or two (the clock may have been set since),
// and a stamp that close to it counts as made in this boot.
bool madeBeforeThisBoot(std::time_t since)
{
  constexpr std::time_t kBootStartSlack = 5;   // seconds
  const std::time_t started = bootStarted();
  return started != 0 && since < started - kBootStartSlack;
}

// By machine id and host name where both sides have an id; otherwise by
// host name, and then only the same boot proves the same machine. Another
// boot of this machine id and host name is this machine before a restart
// only where the maker's mark may be from before this boot began
// (beforeBoot): a later one is a cloned machine's, which shares both.
Machine machineOf(bool idsKnown, bool sameId, bool sameHost, bool sameBoot, bool beforeBoot)
{
  if (!sameHost || (idsKnown && !sameId))
    return Machine::Unknown;
  if (sameBoot)
    return Machine::This;
  return idsKnown && beforeBoot ? Machine::ThisBefore : Machine::Unknown;
}

Liveness livenessOf(Machine machine, pid_t pid, std::uint64_t start)
{
  if (machine == Machine::Unknown)
    return Liveness::Unknown;
  if (machine == Machine::ThisBefore)
    return Liveness::Gone;
  const auto now = startOf(pid);
  return now && *now == start ? Liveness::Alive : Liveness::Gone;
}

// What the first part of a tag hashes: the machine id and host name, or
// the host name alone where there is no machine id.
std::string machineKey(const std::string &machine, const std::string &host)
{
  return machine.empty() ? host : machine + "/" + host;
}

template <typename Number>
bool parseNumber(std::string_view text, Number &out)
{
  return !text.empty() && std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc() &&
         std::from_chars(text.data(), text.data() + text.size(), out).ptr == text.data() + text.size();
}

// The four parts of a tag: machine hash, boot hash, pid, start.
std::optional<std::array<std::string_view, 4>> splitTag(std::string_view tag)
{
  std::array<std::string_view, 4> parts;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t dash = tag.find('-');
    if ((dash == std::string_view::npos) != (i == 3))
      return std::nullopt;
    parts[i] = tag.substr(0, dash);
    tag = dash == std::string_view::npos ? std::string_view() : tag.substr(dash + 1);
  }
  pid_t pid = 0;
  std::uint64_t start = 0;
  if (!isLowerHex(parts[0], 8) || !isLowerHex(parts[1], 8) || !parseNumber(parts[2], pid) || !parseNumber(parts[3], start))
    return std::nullopt;
  return parts;
}

} // namespace

ProcessStamp thisProcess()
{
  ProcessStamp stamp;
  stamp.host = hostName();
  stamp.machine = machineId();
  stamp.boot = bootId();
  stamp.pid = ::getpid();
  stamp.start = ownStart();
  stamp.uid = ::geteuid();
  stamp.since = std::time(nullptr);
  return stamp;
}

Liveness liveness(const ProcessStamp &maker)
{
  const std::string machine = machineId();
  const bool idsKnown = !machine.empty() && !maker.machine.empty();
  return livenessOf(machineOf(idsKnown, maker.machine == machine, maker.host == hostName(), maker.boot == bootId(),
                              madeBeforeThisBoot(maker.since)),
                    maker.pid, maker.start);
}

std::string stampText(const ProcessStamp &stamp)
{
  // The machine line only where there is an id: a stamp without one reads
  // as an earlier version's.
  return "host=" + stamp.host + (stamp.machine.empty() ? std::string() : "\nmachine=" + stamp.machine) +
         "\nboot=" + stamp.boot + "\nuser=" + stamp.user + "\nuid=" +
         std::to_string(stamp.uid) + "\npid=" + std::to_string(stamp.pid) + "\nstart=" +
         std::to_string(stamp.start) + "\nsince=" + std::to_string(stamp.since) + "\nend\n";
}

std::optional<ProcessStamp> parseStamp(std::string_view text)
{
  ProcessStamp stamp;
  unsigned seen = 0;
  bool ended = false;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    // A last line without its line end was still being written.
    if (eol == std::string_view::npos)
      return std::nullopt;
    const std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol + 1);
    if (line == "end") {
      ended = true;
      break;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    bool ok = true;
    if (key == "host")
      stamp.host = value, seen |= 1;
    else if (key == "machine")
      stamp.machine = value;
    else if (key == "boot")
      stamp.boot = value, seen |= 2;
    else if (key == "user")
      stamp.user = value, seen |= 4;
    else if (key == "uid")
      ok = parseNumber(value, stamp.uid), seen |= 8;
    else if (key == "pid")
      ok = parseNumber(value, stamp.pid), seen |= 16;
    else if (key == "start")
      ok = parseNumber(value, stamp.start), seen |= 32;
    else if (key == "since")
      ok = parseNumber(value, stamp.since), seen |= 64;
    if (!ok)
      return std::nullopt;
  }
  if (!ended || seen != 127 || stamp.host.empty())
    return std::nullopt;
  return stamp;
}

std::string describeHolder(const ProcessStamp &stamp)
{
  std::tm local{};
  char since[32] = "";
  if (::localtime_r(&stamp.since, &local))
    std::strftime(since, sizeof since, "%Y-%m-%d %H:%M:%S", &local);
  return stamp.user + " on " + stamp.host + " since " + since;
}

std::string makerTag()
{
  return hex8(hashOf(machineKey(machineId(), hostName()))) + "-" + hex8(hashOf(bootId())) + "-" +
         std::to_string(::getpid()) + "-" + std::to_string(ownStart());
}

bool isMakerTag(std::string_view tag) { return splitTag(tag).has_value(); }

Liveness livenessOfTag(std::string_view tag)
{
  const auto parts = splitTag(tag);
  if (!parts)
    return Liveness::Unknown;
  pid_t pid = 0;
  std::uint64_t start = 0;
  (void)parseNumber((*parts)[2], pid);
  (void)parseNumber((*parts)[3], start);
  // A tag made with a machine id matches this machine's key; one made
  // without (an earlier version's, or a machine without an id) matches the
  // host name alone, and is this machine's only in this boot.
  const std::string host = hostName(), machine = machineId();
  const bool sameBoot = (*parts)[1] == hex8(hashOf(bootId()));
  const bool withId = !machine.empty() && (*parts)[0] == hex8(hashOf(machineKey(machine, host)));
  const bool hostAlone = (*parts)[0] == hex8(hashOf(host));
  // A tag carries no time: another boot counts as before it.
  return livenessOf(machineOf(withId, withId, withId || hostAlone, sameBoot, true), pid, start);
}

namespace {

bool isSharedType(unsigned long type)
{
  // NFS, SMB (three generations), FUSE (sshfs, smbnetfs), AFS, Ceph, Coda,
  // 9P, OCFS2, GFS2, Lustre, GPFS.
  static constexpr std::array<unsigned long, 13> kShared{
      0x6969,     0x517B,     0xFF534D42, 0xFE534D42, 0x65735546, 0x5346414F, 0x00C36400,
      0x73757245, 0x01021997, 0x7461636F, 0x01161970, 0x0BD00BD0, 0x47504653};
  for (const unsigned long shared : kShared)
    if (type == shared)
      return true;
  return false;
}

} // namespace

bool mayBeSharedBetweenMachines(const std::filesystem::path &path)
{
  struct statfs st{};
  if (::statfs(path.empty() ? "." : path.c_str(), &st) != 0)
    return true;
  return isSharedType(static_cast<unsigned long>(st.f_type));
}

bool mayBeSharedBetweenMachines(int fd)
{
  struct statfs st{};
  if (::fstatfs(fd, &st) != 0)
    return true;
  return isSharedType(static_cast<unsigned long>(st.f_type));
}

} // namespace kvt::os
