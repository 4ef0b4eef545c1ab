#include "transfer/mediumfiles.h"

#include <system_error>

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
  root_ = root;
  std::error_code ec;
  realRoot_ = fs::canonical(root, ec);
  if (ec) realRoot_ = root.lexically_normal();
  listings_.clear();
}

const MediumFiles::Listing &MediumFiles::listing(const fs::path &directory)
{
  auto [it, added] = listings_.try_emplace(directory.string());
  if (added) {
    if (auto entries = kvt::os::listDirectory(directory)) {
      // Sorted by name: the first of several matching names wins.
      for (const auto &entry : *entries) it->second.try_emplace(upper(entry.name), entry.name);
    }
  }
  return it->second;
}

MediumFiles::Result MediumFiles::find(const IString &mediumPath, fs::path &file)
{
  const auto joined = kvt::descriptor::mediumFile(root_, mediumPath);
  if (!joined) return Result::unsafeName;
  fs::path current = root_;
  for (const fs::path &component : joined->lexically_relative(root_)) {
    const Listing &names = listing(current);
    const std::string name = component.string();
    auto match = names.find(upper(name));
    if (match == names.end()) return Result::notFound;
    // An exact name that exists is taken as it is, even beside another case.
    current /= kvt::os::pathExists(current / name) ? name : match->second;
  }
  std::error_code ec;
  const fs::path real = fs::canonical(current, ec);
  if (ec) return Result::notFound;
  if (!lies_under(real, realRoot_)) return Result::outside;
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
