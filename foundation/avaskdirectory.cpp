#include "foundation/avaskdirectory.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

bool isUncName(const std::string &t)
{
  return t.size() >= 2 && ((t[0] == '/' && t[1] == '/') || (t[0] == '\\' && t[1] == '\\'));
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// /proc/self/mounts writes blanks, tabs, newlines and backslashes in octal.
std::string unescapeMountField(const std::string &field)
{
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string oct = field.substr(i + 1, 3);
      if (oct.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(oct, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool isNetworkFileSystem(const std::string &type)
{
  static const char *const kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs",
                                       "afs", "9p", "ceph", "glusterfs", "fuse.sshfs",
                                       "fuse.glusterfs", "fuse.rclone", "davfs", "fuse.davfs2"};
  for (const char *t : kTypes)
    if (type == t) return true;
  return false;
}

struct Mount {
  std::string point;
  std::string type;
};

// The mount that holds path: the longest mount point that is a leading run of
// whole components of the path. Parts of the path that exist are resolved
// first, so a path through a symbolic link finds the mount it really lies on.
Mount mountOf(const std::string &path)
{
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) p = std::filesystem::path(path).lexically_normal();
  const std::string full = p.string();

  Mount best{"/", ""};
  std::ifstream in("/proc/self/mounts");
  std::string device, point, type, rest;
  while (in >> device >> point >> type) {
    std::getline(in, rest);
    point = unescapeMountField(point);
    const bool covers = point == "/" || full == point ||
                        (full.size() > point.size() && full.compare(0, point.size(), point) == 0 &&
                         full[point.size()] == '/');
    if (covers && point.size() >= best.point.size()) best = {point, type};
  }
  return best;
}

}  // namespace

AVaskDirectory::AVaskDirectory(const IString &text) { setText(text); }

AVaskDirectory::AVaskDirectory(const AVaskDirectory &other) { setText(other.text_); }

AVaskDirectory::~AVaskDirectory() = default;

AVaskDirectory &AVaskDirectory::setText(const IString &text)
{
  const std::string &t = text.str();
  const std::size_t last = t.find_last_not_of('/');
  if (last != std::string::npos) text_ = IString(t.substr(0, last + 1));
  else text_ = IString(t.empty() ? "" : "/");  // only separators: the root
  return *this;
}

IString AVaskDirectory::textWithSlash() const
{
  if (text_.str() == "/") return text_;
  return text_ + "/";
}

int AVaskDirectory::isNetworkDrive() const
{
  const std::string &t = text_.str();
  if (t.empty()) return 0;
  if (isUncName(t)) return 1;
  return isNetworkFileSystem(mountOf(t).type) ? 1 : 0;
}

IString AVaskDirectory::drive() const
{
  const std::string &t = text_.str();
  if (t.empty()) return IString();
  if (isUncName(t)) {
    // Server and share: the two components after the leading pair.
    std::size_t end = 2;
    while (end < t.size() && !isSeparator(t[end])) ++end;
    if (end < t.size()) {
      ++end;
      while (end < t.size() && !isSeparator(t[end])) ++end;
    }
    return IString(t.substr(0, end));
  }
  return IString(mountOf(t).point);
}

IString AVaskDirectory::driveWithSlash() const
{
  return AVaskDirectory(drive()).textWithSlash();
}

AVaskDirectory &AVaskDirectory::operator=(const AVaskDirectory &other)
{
  if (this != &other) setText(other.text_);
  return *this;
}

int AVaskDirectory::operator==(const AVaskDirectory &other) const
{
  return text_.str() == other.text_.str() ? 1 : 0;
}
