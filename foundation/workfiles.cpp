#include "foundation/workfiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "foundation/texts.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t namesShown = 20;

bool isWorkFile(const std::string &name)
{
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const IString type = IString::upperCase(name.substr(dot + 1));
  return type == "FIL" || type == "CAT" || type == "BKS";
}

std::string normalised(const IString &path)
{
  std::string p = fs::path(path.str()).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

namespace kvt::foundation {

bool isSameDirectory(const IString &a, const IString &b)
{
  struct stat sa {}, sb {};
  if (::stat(a.str().c_str(), &sa) == 0 && ::stat(b.str().c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return normalised(a) == normalised(b);
}

std::vector<std::string> workFilesBelow(const IString &directory, const IString &excluded)
{
  std::vector<std::string> files;
  std::error_code ec;
  const fs::path root(directory.str());
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (it->is_symlink(typeError) && it->is_directory(typeError)) continue;
    if (it->is_directory(typeError)) {
      if (!excluded.isEmpty() && isSameDirectory(it->path().string(), excluded)) it.disable_recursion_pending();
      continue;
    }
    if (isWorkFile(it->path().filename().string()))
      files.push_back(it->path().lexically_relative(root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> missingBelow(const IString &directory, const std::vector<std::string> &relativePaths)
{
  std::vector<std::string> missing;
  const fs::path root(directory.str());
  for (const std::string &relative : relativePaths) {
    std::error_code ec;
    if (!fs::is_regular_file(root / relative, ec)) missing.push_back(relative);
  }
  return missing;
}

IString workFilesNotCopiedText(const IString &directory, const std::vector<std::string> &missing)
{
  std::string text = formatMessage("Work files could not be copied to %s", directory.str().c_str()).str();
  text += "\n";
  for (size_t i = 0; i < missing.size() && i < namesShown; ++i) text += "\n" + missing[i];
  if (missing.size() > namesShown) text += "\n...";
  return IString(std::move(text));
}

}  // namespace kvt::foundation
