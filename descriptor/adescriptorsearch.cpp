// The searches of local and LAN directories for softcopy files, and the
// connected network disks through which a network name reaches its files.

#include <fnmatch.h>
#include <sys/stat.h>

#include "descriptor/adescriptor.h"
#include "descriptor/descriptorformat.h"
#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "platform/os/files.h"
#include "platform/os/mounttable.h"
#include "platform/os/paths.h"

namespace {

// Both leading characters must be the same separator: "\\srv\books" and "//srv/books" qualify,
// "/home" and "\/srv" do not. The length test comes first so that neither index is read from a
// shorter text.
bool isNetworkName(const IString &path)
{
  return path.length() >= 2 && (path[0] == '\\' || path[0] == '/') && path[1] == path[0];
}

// "\\server\share\dir" with "\" separators, upper-cased, for comparing.
std::string comparableNetworkName(const IString &path)
{
  // The result must keep the length of the original: localDirectory() measures a prefix here and
  // cuts the original text at that same position.
  std::string text = IString::upperCase(path).str();
  for (char &c : text)
    if (c == '/') c = '\\';
  return text;
}

}  // namespace

bool ADescriptor::firstVisit(std::unordered_set<std::string> &visited, const std::filesystem::path &directory)
{
  // A directory reached twice (through a symbolic link) is searched once, so
  // a link that loops cannot make a search endless.
  struct stat st {};
  // A directory that cannot be examined counts as new and leaves no key behind.
  if (::stat(directory.c_str(), &st) != 0) return true;
  return visited.insert(std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).second;
}

// Finds the first connected disk whose remote name is a prefix of the network name and puts its
// mount point in place of that prefix. With "\\SRV\BOOKS" mounted at /mnt/b, "//srv/books/New/a"
// leaves the rest "/New/a" in its original case, which is joined as "New/a" to /mnt/b. Other names
// pass through unchanged.
std::optional<std::filesystem::path> ADescriptor::localDirectory(const IString &directory)
{
  if (!isNetworkName(directory)) return std::filesystem::path(directory.str());
  if (networkDrives_.empty()) NetworkDrives(directory);
  const std::string wanted = comparableNetworkName(directory);
  for (const AFileEntry &disk : networkDrives_) {
    const std::string remote = comparableNetworkName(disk.name());
    if (wanted.compare(0, remote.size(), remote) != 0) continue;
    // The prefix must end at a whole component, so "\\SRV\BOOKS" does not claim "\\SRV\BOOKS2".
    if (wanted.size() > remote.size() && wanted[remote.size()] != '\\') continue;
    const std::string rest = directory.str().substr(remote.size());
    if (rest.find_first_not_of("\\/") == std::string::npos) return std::filesystem::path(disk.text().str());
    return kvt::os::joinRelativePath(disk.text().str(), rest.substr(rest.find_first_not_of("\\/")));
  }
  debug_file << "ADescriptor: no connected network disk for " << directory << std::endl;
  return std::nullopt;
}

// Adds the softcopy files of one directory to pathSet_ and calls itself for subdirectories.
// Returns 0 only when the directory cannot be resolved or listed; one already searched returns 1
// and adds nothing.
int ADescriptor::DirectoriesOnDrive(IString directory)
{
  debug_file << "ADescriptor::DirectoriesOnDrive() entry" << std::endl;
  debug_file << "ADescriptor::DirectoriesOnDrive() drive is \"" << directory << "\"" << std::endl;
  const auto local = localDirectory(directory);
  // An empty directory text names no medium: nothing is searched.
  const auto entries = local && !local->empty() ? kvt::os::listDirectory(*local) : std::nullopt;
  if (!entries) {
    searchFlag_ = 0;
    return 0;
  }
  if (!firstVisit(visitedDirectories_, *local)) {
    searchFlag_ = 1;
    return 1;
  }
  if (!pathSet_) pathSet_ = std::make_unique<std::vector<std::unique_ptr<APathObject>>>();

  // For the root the text becomes empty, so a child is "/books" and not "//books", which
  // localDirectory() would take for a network name on the recursive call.
  const IString dirText = local->string() == "/" ? IString("") : IString(local->string());
  for (const auto &entry : *entries) {
    // Dot files are the hidden files here.
    if (entry.isHidden) continue;
    if (entry.isDirectory) {
      // The search stays on the medium's file system and follows no link.
      if (searchFlag_ && searchSubDirectories_ && kvt::os::isSearchableSubdirectory(*local, entry))
        DirectoriesOnDrive(dirText + "/" + entry.name);
      // Overrides the 0 that an unlistable subdirectory leaves in searchFlag_; otherwise the
      // subdirectories after it would be skipped.
      searchFlag_ = 1;
      continue;
    }
    const IString name(entry.name);
    const IString type = kvt::descriptor::softcopyType(name);
    if (type.isEmpty()) continue;
    debug_file << "ADescriptor::DirectoriesOnDrive() Path: " << dirText << "/  Name: " << name << std::endl;
    debug_file << "                                  Type: " << type << "  fsize: " << entry.size << std::endl;
    pathSet_->push_back(
        std::make_unique<APathObject>(name, type, dirText + "/", static_cast<double>(entry.size)));
    if (type == "BKS") ++shelfCount_;
  }
  searchFlag_ = 1;
  debug_file << "ADescriptor::DirectoriesOnDrive() exit" << std::endl;
  return 1;
}

void ADescriptor::NetworkDrives(IString path)
{
  debug_file << "ADescriptor::NetworkDrives() entry" << std::endl;
  networkDrives_.clear();
  for (const auto &disk : kvt::os::MountTable::networkDisks()) {
    debug_file << "In NetworkDrives(): IDrivBuf=" << path << std::endl;
    debug_file << "In NetworkDrives(): lpnrDrv[i].lpRemoteName=" << disk.remoteName << std::endl;
    // localDirectory() depends on this layout: the remote name as the entry's name, the mount
    // point as its text.
    AFileEntry entry(disk.remoteName, 0, 0);
    entry.setText(disk.mountPoint.string());
    networkDrives_.push_back(entry);
  }
  debug_file << "ADescriptor::NetworkDrives() exit" << std::endl;
}

void ADescriptor::showSearchMessage()
{
  const IString text = "Searching directories on drive " + searchPath_ + " . . .";
  showErrorMessage("%s", text.str().c_str());
}

void ADescriptor::shelvesCount(IString pattern)
{
  const std::filesystem::path full(pattern.str());
  const std::string namePattern = full.filename().string();
  int count = 0;
  // A pattern without a directory part searches the current directory.
  if (const auto entries = kvt::os::listDirectory(full.has_parent_path() ? full.parent_path() : ".")) {
    for (const auto &entry : *entries)
      if (!entry.isDirectory && ::fnmatch(namePattern.c_str(), entry.name.c_str(), 0) == 0) ++count;
  }
  if (count == 0) debug_file << "ADescriptor::shelvesCount() Shelf Files " << pattern << " Not Found" << std::endl;
  shelfCount_ += count;
}
