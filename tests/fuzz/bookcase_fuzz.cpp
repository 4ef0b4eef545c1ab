// The managed bookshelf list over fuzzed catalogues: each input is the
// catalogue file of a repository, read through ACatalog::read; the list is
// made from the shelves read (names, data-set names and titles come from
// hosts and media). Each line must begin "SHELF ", end with CR LF, hold no
// other line end and stay within the host's line length.
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/aprofileobject.h"
#include "fuzz/fuzztarget.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogbookcase.h"
#include "repository/catalogfile.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

class Repository {
public:
  Repository()
  {
    fs::create_directories(dir_.path() / "work");
    fs::create_directories(dir_.path() / "temp");
    fs::create_directories(dir_.path() / "profile");
    ::setenv("KVT_PROFILE_DIR", (dir_.path() / "profile").c_str(), 1);
    profile_ = std::make_unique<AProfileObject>(std::vector<IString>{"fuzz"});
    profile_->workDirectory = AVaskDirectory((dir_.path() / "work").string());
    profile_->tempDirectory = AVaskDirectory((dir_.path() / "temp").string());
    repository_.setHostType(ARepository::DPX);
    repository_.setAccessMethod(ARepository::FTP);
    repository_.setTitle("Fuzz");
  }
  ARepository &repository()
  {
    vaskProfile = profile_.get();
    return repository_;
  }

private:
  kvt::test::TempDir dir_;
  std::unique_ptr<AProfileObject> profile_;
  ARepository repository_;
};

unsigned long headerCount(const std::string &text, const std::string &key)
{
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  return std::strtoul(text.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace

KVT_FUZZ_TARGET(bookcase)
{
  static Repository fixture;
  ARepository &repository = fixture.repository();
  const std::string text(reinterpret_cast<const char *>(data), size);
  // Above 100 records the reader opens its progress window: not here.
  const unsigned long files = headerCount(text, "[numberFiles]"), shelves = headerCount(text, "[numberGroups]");
  if (files >= 100 || shelves >= 100 || files + shelves >= 100) return 0;
  std::ofstream(repository.catalogFilename().str(), std::ios::binary | std::ios::trunc) << text;

  ACatalog catalog(&repository, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  // A text cut short is read once: no other machine is writing it.
  catalogFile.setRereadWait(std::chrono::milliseconds(0));
  catalogFile.read();
  const std::string list = kvt::catalog::bookCaseText(catalog);
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = list.find("\r\n", at);
    if (end == std::string::npos) std::abort();
    const std::string line = list.substr(at, end - at);
    if (line.compare(0, 6, "SHELF ") != 0 || line.size() > 1023) std::abort();
    if (line.find_first_of("\r\n") != std::string::npos) std::abort();
    at = end + 2;
  }
  return 0;
}
