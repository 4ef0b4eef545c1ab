// The master list of a site over fuzzed texts: a byte choosing one of a few
// site addresses, then the text of the master descriptor. Every path the
// list offers is made into its address below the site as the site roads
// make it (siteFileUrl): that address, and the one read back from its
// text, keep the site's scheme, host, port and logon, and its path stays
// below the site's path. A path never leaves the site's host.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "descriptor/adescfilelistwindow.h"
#include "descriptor/sitefiles.h"
#include "fuzz/fuzztarget.h"
#include "platform/inet/interneturl.h"

namespace masterlist_fuzz {

const char *const sites[] = {
    "http://127.0.0.1:8080/",
    "http://softcopy.example/pub/books",
    "ftp://reader:pw@ftp.example.com:2121/a/b/",
    "http://[::1]:8000/x%20y/",
};

[[noreturn]] void fail(const char *what, const std::string &path, const std::string &address)
{
  std::fprintf(stderr, "master list: %s for \"%s\": %s\n", what, path.c_str(), address.c_str());
  std::abort();
}

void sameSite(const kvt::InternetUrl &site, const kvt::InternetUrl &url, const std::string &path)
{
  const std::string shown = url.displayText();
  if (!url.isValid()) fail("an invalid address", path, shown);
  if (url.scheme() != site.scheme() || url.host() != site.host() || url.port() != site.port())
    fail("another host", path, shown);
  if (url.user() != site.user() || url.password() != site.password()) fail("another logon", path, shown);
  std::string below = site.path();
  while (!below.empty() && below.back() == '/') below.pop_back();
  if (url.path() != below && url.path().compare(0, below.size() + 1, below + "/") != 0)
    fail("a path outside the site's", path, shown);
}


KVT_FUZZ_TARGET(master_list)
{
  if (size == 0) return 0;
  const kvt::InternetUrl site(sites[data[0] % std::size(sites)]);
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  for (const ADescFileListItem &item : ADescFileListWindow::parseMaster(IString(text))) {
    // As asked, and in lower case as a "not found" answer asks again.
    for (const std::string &path : {item.descriptorFile().str(), IString::lowerCase(item.descriptorFile()).str()}) {
      const auto url = kvt::descriptor::siteFileUrl(site, path);
      if (!url) continue;
      sameSite(site, *url, path);
      sameSite(site, kvt::InternetUrl(url->text()), path);
    }
  }
  return 0;
}

}  // namespace masterlist_fuzz
