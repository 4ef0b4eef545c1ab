// The exception lists over fuzzed files: each input is a master list, then
// after each NUL byte one media list. The master is read by the
// constructor, the media lists by read, and combine merges them and
// rewrites the master. The master written must read back to the result it
// was written from; a second combine runs over it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/aprofileobject.h"
#include "fuzz/fuzztarget.h"
#include "repository/mexceptionfile.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

class Directories {
public:
  Directories()
  {
    profile_ = std::make_unique<AProfileObject>(std::vector<IString>{"fuzz"});
    profile_->workDirectory = AVaskDirectory(work().string());
    profile_->cdromDirectory = AVaskDirectory(cd().string());
  }
  fs::path work() const { return dir_.path() / "work"; }
  fs::path cd() const { return dir_.path() / "cd"; }
  fs::path except() const { return cd() / "VASK" / "EXCEPT"; }
  void clear()
  {
    std::error_code ignored;
    fs::remove_all(work(), ignored);
    fs::remove_all(cd(), ignored);
    fs::create_directories(work());
    fs::create_directories(except());
    vaskProfile = profile_.get();
  }

private:
  kvt::test::TempDir dir_;
  std::unique_ptr<AProfileObject> profile_;
};

unsigned long use(const ListObjectSet &set)
{
  unsigned long sum = 0;
  for (const ListObject *entry : set) sum += entry->name().length() + entry->list().length() + entry->date().length();
  return sum;
}

}  // namespace

KVT_FUZZ_TARGET(exception_lists)
{
  static Directories directories;
  directories.clear();
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t nul = text.find('\0', at);
    parts.push_back(text.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
    if (nul == std::string::npos || parts.size() == 5) break;
    at = nul + 1;
  }
  const fs::path master = directories.work() / "mastexcp.fil";
  // An empty first part: no master file at all.
  if (!parts[0].empty()) std::ofstream(master, std::ios::binary) << parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i)
    std::ofstream(directories.except() / ("m" + std::to_string(i) + ".exc"), std::ios::binary) << parts[i];

  constexpr unsigned long today = 2461000;
  {
    MExceptionFile lists;
    use(*lists.fileListSet());
    lists.read();
    use(*lists.cdFileSet());
    lists.combine(today);
    use(*lists.exceptionFileSet());
    if (!lists.masterWritten()) return 0;
    // What was written reads back entry for entry.
    MExceptionFile back;
    for (const ListObject *entry : *back.fileListSet()) {
      const ListObject *was = lists.exceptionFileSet()->entryNamed(entry->name());
      if (!was || was->list() != entry->list() || was->date() != entry->date()) std::abort();
    }
  }
  // The same media once more, over the master just written.
  MExceptionFile again;
  again.read();
  again.combine(today);
  use(*again.exceptionFileSet());
  return 0;
}
