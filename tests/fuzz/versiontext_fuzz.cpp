// The version check's parser of the version text over fuzzed texts: the
// published level and digest it finds must keep their promises, and the
// level comparison must order what it compares.
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzztarget.h"
#include "programs/versioncheck/versiontext.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

KVT_FUZZ_TARGET(version_text)
{
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const auto published = kvt::programs::parseVersionText(text);
  if (published) {
    const std::string &level = published->level;
    if (level.size() > kvt::programs::maxLevelLength) std::abort();
    for (unsigned char c : level)
      if (!(std::isalnum(c) || c == '.' || c == '-')) std::abort();
    if (!published->sha256.empty() && published->sha256.size() != 64) std::abort();
    for (unsigned char c : published->sha256)
      if (!std::isxdigit(c) || std::isupper(c)) std::abort();
  }
  // Levels: the first line's halves, and a fixed one.
  const std::size_t cut = text.find('\n');
  const std::string_view a = text.substr(0, cut == std::string_view::npos ? text.size() / 2 : cut);
  const std::string_view b = cut == std::string_view::npos ? text.substr(text.size() / 2) : text.substr(cut + 1);
  for (const std::string_view level : {a, b, std::string_view("5.2.10")}) {
    if (kvt::programs::compareLevels(level, level) != 0) std::abort();
  }
  if (sign(kvt::programs::compareLevels(a, b)) != -sign(kvt::programs::compareLevels(b, a))) std::abort();
  return 0;
}
