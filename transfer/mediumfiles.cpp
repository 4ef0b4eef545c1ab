#include "transfer/mediumfiles.h"

#include <algorithm>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include "descriptor/descriptorformat.h"
#include "platform/os/files.h"

namespace kvt::transfer {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string text)
{
  for (char &c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool lies_under(const fs::path &path, const fs::path &root)
{
  const fs::path rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

void MediumFiles::setRoot(const fs::path &root)
{
  std::lock_guard lock(mutex_);
  root_ = root;
  std::error_code ec;
  realRoot_ = fs::canonical(root, ec);
  if (ec) realRoot_ = root.lexically_normal();
  listings_.clear();
}

MediumFiles::Listing &MediumFiles::listing(const std::string &directory)
{
  auto [it, added] = listings_.try_emplace(directory);
  if (added) {
    Listing &listing = it->second;
    if (auto entries = kvt::os::listDirectoryNames(directory)) {
      listing.names.reserve(entries->size());
      for (auto &entry : *entries) {
        if (entry.isLink) listing.links.insert(entry.name);
        listing.names.insert(std::move(entry.name));
      }
    }
    std::error_code ec;
    const fs::path real = fs::canonical(directory, ec);
    listing.insideRoot = !ec && (real == realRoot_ || lies_under(real, realRoot_));
  }
  return it->second;
}

std::optional<MediumFiles::Result> MediumFiles::walk(const std::vector<std::string_view> &parts, std::size_t size,
                                                     std::string &current, bool &link, fs::path &realRoot, bool fill)
{
  current = root_.native();
  current.reserve(current.size() + size + 1);
  Listing *directory = nullptr;
  for (const std::string_view part : parts) {
    if (fill) {
      directory = &listing(current);
    } else {
      const auto listed = listings_.find(current);
      if (listed == listings_.end()) return std::nullopt;
      directory = &listed->second;
    }
    if (!current.empty() && current.back() != '/') current += '/';
    // An exact name is taken as it is, even beside another case.
    if (directory->names.count(std::string(part))) {
      current += part;
      continue;
    }
    if (!directory->byUpperNameMade) {
      if (!fill) return std::nullopt;
      // Sorted by name: the first of several matching names wins.
      std::vector<const std::string *> sorted;
      sorted.reserve(directory->names.size());
      for (const std::string &entry : directory->names) sorted.push_back(&entry);
      std::sort(sorted.begin(), sorted.end(), [](const auto *a, const auto *b) { return *a < *b; });
      for (const std::string *entry : sorted) directory->byUpperName.try_emplace(upper(*entry), *entry);
      directory->byUpperNameMade = true;
    }
    auto match = directory->byUpperName.find(upper(std::string(part)));
    if (match == directory->byUpperName.end()) return Result::notFound;
    current += match->second;
  }
  if (!directory->insideRoot) return Result::outside;
  // The directories on the way are known; only a link as the file itself
  // needs its target looked at (a file gone since the listing fails to open).
  link = directory->links.count(current.substr(current.rfind('/') + 1)) != 0;
  if (link) realRoot = realRoot_;
  return Result::found;
}

MediumFiles::Result MediumFiles::find(const IString &mediumPath, fs::path &file)
{
  // Called for every file, from the copying threads at once: the name is
  // taken apart before the lock, and the path is built as one string. The
  // listings are read under a shared lock; only a directory not listed yet
  // (or a name first looked up without regard to case) takes the lock
  // alone.
  std::vector<std::string_view> parts;
  parts.reserve(4);
  if (!kvt::descriptor::mediumPathNames(mediumPath, parts)) return Result::unsafeName;
  std::string current;
  bool link = false;
  fs::path realRoot;
  std::optional<Result> result;
  {
    std::shared_lock lock(mutex_);
    result = walk(parts, mediumPath.str().size(), current, link, realRoot, false);
  }
  if (!result) {
    std::lock_guard lock(mutex_);
    result = walk(parts, mediumPath.str().size(), current, link, realRoot, true);
  }
  if (*result != Result::found) return *result;
  fs::path found(std::move(current));
  if (link) {
    std::error_code ec;
    const fs::path real = fs::canonical(found, ec);
    if (ec) return Result::notFound;
    if (!lies_under(real, realRoot)) return Result::outside;
  }
  file = std::move(found);
  return Result::found;
}

IString MediumFiles::shownPath(const IString &mediumPath)
{
  std::string path = mediumPath.str();
  for (char &c : path)
    if (c == '\\') c = '/';
  return IString(path);
}

IString MediumFiles::reason(Result result)
{
  switch (result) {
    case Result::found: return IString();
    case Result::unsafeName: return "The name leads out of the source directory.";
    case Result::notFound: return "Source file not found.";
    case Result::outside: return "The source is a link that leads out of the source directory.";
  }
  return IString();
}

}  // namespace kvt::transfer
