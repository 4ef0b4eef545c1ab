/*
 * Normalises directory texts and works out which mount or network share holds them. The converting
 * and copying constructors and the assignment all store through setText, so the other methods can
 * rely on text_ having no trailing "/" except for the root. Network names are recognised by their
 * first two characters and answered from the text alone; other paths are looked up in the mount
 * table.
 */
#include "foundation/avaskdirectory.h"

#include <string>

#include "platform/os/mounttable.h"
#include "platform/os/paths.h"

namespace {

bool isUncName(const std::string &t)
{
  return t.size() >= 2 && ((t[0] == '/' && t[1] == '/') || (t[0] == '\\' && t[1] == '\\'));
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

struct Mount {
  std::string point;
  std::string type;
};

// The mount that holds the path; the root when the table cannot tell.
Mount mountOf(const std::string &path)
{
  if (auto m = kvt::os::MountTable::mountOf(path)) return {m->mountPoint.string(), m->type};
  return {"/", ""};
}

Mount mountOf(const std::string &path, const std::vector<kvt::os::MountEntry> &mounts)
{
  if (auto m = kvt::os::MountTable::mountOf(path, mounts)) return {m->mountPoint.string(), m->type};
  return {"/", ""};
}

// Server and share of a network name: the two components after the leading
// pair.
IString uncDrive(const std::string &t)
{
  // Starts after the leading pair: "//srv/share/dir" stops at index 5, steps over that separator
  // and ends at 11, which gives "//srv/share". A lone "//srv" is returned whole.
  std::size_t end = 2;
  while (end < t.size() && !isSeparator(t[end])) ++end;
  if (end < t.size()) {
    ++end;
    while (end < t.size() && !isSeparator(t[end])) ++end;
  }
  return IString(t.substr(0, end));
}

}  // namespace

AVaskDirectory::AVaskDirectory(const IString &text) { setText(text); }

AVaskDirectory::AVaskDirectory(const AVaskDirectory &other) { setText(other.text_); }

AVaskDirectory::~AVaskDirectory() = default;

AVaskDirectory &AVaskDirectory::setText(const IString &text)
{
  const std::string &t = text.str();
  // "/data//" has its last other character at index 4 and becomes "/data"; "///" has none and
  // becomes "/". A trailing backslash is kept.
  const std::size_t last = t.find_last_not_of('/');
  if (last != std::string::npos) text_ = IString(t.substr(0, last + 1));
  else text_ = IString(t.empty() ? "" : "/");  // only separators: the root
  return *this;
}

IString AVaskDirectory::textWithSlash() const
{
  if (text_.isEmpty() || text_.str() == "/") return text_;
  return text_ + "/";
}

AVaskDirectory AVaskDirectory::processTemporaryDirectory()
{
  const auto path = kvt::os::processTemporaryDirectory();
  return path ? AVaskDirectory(IString(path->string())) : AVaskDirectory();
}

IString AVaskDirectory::filePath(const IString &name) const
{
  if (text_.isEmpty()) return IString();
  return textWithSlash() + name;
}

int AVaskDirectory::isNetworkDrive() const
{
  const std::string &t = text_.str();
  if (t.empty()) return 0;
  if (isUncName(t)) return 1;
  return kvt::os::isNetworkFileSystem(mountOf(t).type) ? 1 : 0;
}

IString AVaskDirectory::drive() const
{
  const std::string &t = text_.str();
  if (t.empty()) return IString();
  if (isUncName(t)) return uncDrive(t);
  return IString(mountOf(t).point);
}

IString AVaskDirectory::drive(const std::vector<kvt::os::MountEntry> &mounts) const
{
  const std::string &t = text_.str();
  if (t.empty()) return IString();
  if (isUncName(t)) return uncDrive(t);
  return IString(mountOf(t, mounts).point);
}

IString AVaskDirectory::driveWithSlash() const
{
  // The mount point can be the root, which already ends in its slash; going through AVaskDirectory
  // keeps it from becoming "//".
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
