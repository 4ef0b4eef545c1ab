#include "transfer/mediumfiles.h"

#include <algorithm>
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

MediumFiles::Listing &MediumFiles::listing(const fs::path &directory)
{
  auto [it, added] = listings_.try_emplace(directory.string());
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

MediumFiles::Result MediumFiles::find(const IString &mediumPath, fs::path &file)
{
  std::lock_guard lock(mutex_);
  const auto joined = kvt::descriptor::mediumFile(root_, mediumPath);
  if (!joined) return Result::unsafeName;
  fs::path current = root_;
  Listing *directory = nullptr;
  for (const fs::path &component : joined->lexically_relative(root_)) {
    directory = &listing(current);
    const std::string name = component.string();
    if (directory->names.count(name)) {
      // An exact name is taken as it is, even beside another case.
      current /= name;
      continue;
    }
    if (!directory->byUpperNameMade) {
      // Sorted by name: the first of several matching names wins.
      std::vector<const std::string *> sorted;
      sorted.reserve(directory->names.size());
      for (const std::string &entry : directory->names) sorted.push_back(&entry);
      std::sort(sorted.begin(), sorted.end(), [](const auto *a, const auto *b) { return *a < *b; });
      for (const std::string *entry : sorted) directory->byUpperName.try_emplace(upper(*entry), *entry);
      directory->byUpperNameMade = true;
    }
    auto match = directory->byUpperName.find(upper(name));
    if (match == directory->byUpperName.end()) return Result::notFound;
    current /= match->second;
  }
  if (!directory) return Result::notFound;
  if (!directory->insideRoot) return Result::outside;
  // The directories on the way are known; only a link as the file itself
  // needs its target looked at (a file gone since the listing fails to open).
  if (directory->links.count(current.filename().string())) {
    std::error_code ec;
    const fs::path real = fs::canonical(current, ec);
    if (ec) return Result::notFound;
    if (!lies_under(real, realRoot_)) return Result::outside;
  }
  file = current;
  return Result::found;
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
