// The listing of a web site over fuzzed server replies: the input is the
// server's replies, one per request and separated by NUL bytes, given by a
// host on loopback in the order the requests come: the directory page
// first, then the HEAD (or GET) of each book, the shelves and the pages of
// the directories it links to. A request past the last reply gets a bare
// 404. The listing is read through DirectoriesOnInternetSite, as the
// descriptor program reads a site without a master; every file it listed
// is then read as a caller reads one.
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "descriptor/adescriptor.h"
#include "descriptor/descriptorservices.h"
#include "fuzz/fuzztarget.h"
#include "fuzz/replyhost.h"
#include "support/tempdir.h"

namespace httplisting_fuzz {

namespace fs = std::filesystem;

class NoProgress : public kvt::descriptor::ProgressReporter {
public:
  void updateIndicatorText(const IString &, int) override {}
  void restartIndicator(int) override {}
  void closeProgressWindow() override {}
};

// The temporary directory that shelves are downloaded to, and the host.
class Site {
public:
  Site()
  {
    fs::create_directories(temp());
    fs::create_directories(dir_.path() / "profile");
    ::setenv("KVT_PROFILE_DIR", (dir_.path() / "profile").c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  }
  fs::path temp() const { return dir_.path() / "temp"; }
  kvt::fuzz::ReplyHost &host() { return host_; }
  // The settings and answers of a run without windows, set for each input:
  // other harnesses of the same program set their own.
  void install()
  {
    kvt::descriptor::ProfileSettings settings;
    settings.usingInternet = 1;
    settings.tempDirectory = AVaskDirectory(temp().string());
    kvt::descriptor::setProfileSource([settings] { return settings; });
    kvt::descriptor::setProgressFactory([](double, int) { return std::make_unique<NoProgress>(); });
    kvt::descriptor::setMessageAsker([](IWindow *, const IString &, kvt::descriptor::MessageButtons,
                                        kvt::descriptor::MessageIcon) { return kvt::descriptor::MessageAnswer::Cancel; });
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(temp(), ec)) fs::remove_all(entry.path(), ec);
  }

private:
  kvt::test::TempDir dir_;
  kvt::fuzz::ReplyHost host_{AF_INET, kvt::fuzz::ReplyHost::Mode::Requests};
};


KVT_FUZZ_TARGET(http_listing)
{
  static Site site;
  site.install();
  std::deque<std::string> replies(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) replies.emplace_back();
    else replies.back() += static_cast<char>(data[i]);
  }
  site.host().setReplies(std::move(replies));
  ADescriptor descriptor(0, nullptr, 15000, nullptr, IRectangle(), ADescriptor::defaultStyle(),
                         ADescriptor::defaultTitle());
  descriptor.DirectoriesOnInternetSite("http://127.0.0.1:" + IString(site.host().port()) + "/");
  if (const auto *files = descriptor.pathStringSet()) {
    double sum = 0;
    for (const auto &file : *files)
      sum += file->softcopyFileSize() + file->softcopyFileName().length() + file->absoluteFilePath().length();
    (void)sum;
  }
  return 0;
}

}  // namespace httplisting_fuzz
