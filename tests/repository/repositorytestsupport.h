// A profile with a work and a temporary directory of the test's own, and the
// user's profile store (saved passwords) in the test's directory; the
// definitions of the repositories the tests build catalogues of.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/aprofileobject.h"
#include "peers/peerprocess.h"
#include "platform/os/files.h"
#include "repository/arepository.h"
#include "platform/os/stagingdirectory.h"
#include "support/scopedenvironment.h"
#include "support/tempdir.h"

namespace kvt::test {

class RepositoryProfile {
public:
  RepositoryProfile() : RepositoryProfile(std::filesystem::temp_directory_path()) {}
  // One below parent (reachableTemporaryDirectory() for a test that acts
  // as another user).
  explicit RepositoryProfile(const std::filesystem::path &parent)
      : dir_(parent), profiles_("KVT_PROFILE_DIR", dir_ / "profiles"), data_("XDG_DATA_HOME", dir_ / "data"),
        home_("HOME", dir_ / "home")
  {
    std::filesystem::create_directories(work());
    std::filesystem::create_directories(temp());
    profile_ = std::make_unique<AProfileObject>(std::vector<IString>{"prog"});
    profile_->workDirectory = AVaskDirectory(work().string());
    profile_->tempDirectory = AVaskDirectory(temp().string());
    vaskProfile = profile_.get();
  }
  ~RepositoryProfile()
  {
    if (vaskProfile == profile_.get()) vaskProfile = nullptr;
  }
  RepositoryProfile(const RepositoryProfile &) = delete;
  RepositoryProfile &operator=(const RepositoryProfile &) = delete;

  std::filesystem::path work() const { return dir_ / "work"; }
  std::filesystem::path temp() const { return dir_ / "temp"; }
  // Where an install's shelf rewrites lie in the temporary place, which the
  // catalogue reads.
  std::filesystem::path rewrites() const { return kvt::os::processRewriteDirectory(temp()).value(); }
  std::filesystem::path base() const { return dir_.path(); }
  AProfileObject &profile() { return *profile_; }

private:
  TempDir dir_;
  ScopedEnvironment profiles_, data_, home_;
  std::unique_ptr<AProfileObject> profile_;
};

// A repository on this system's drives (PC, LOCAL) with its directories of
// books and of shelves, each a list of lines; a list not given is left as
// it is.
inline void describeLocal(ARepository &repository, const IString &title, const IString &books = IString(),
                          const IString &shelves = IString())
{
  repository.setTitle(title);
  repository.setHostType(ARepository::PC);
  repository.setAccessMethod(ARepository::LOCAL);
  if (!books.isEmpty()) repository.setSoftcopyDirectories(books);
  if (!shelves.isEmpty()) repository.setShelvesDirectories(shelves);
}

// A repository of this host type reached by FTP on the test's peer, logged
// on as the peer's user with the password taken as checked.
inline void describeOnPeer(ARepository &repository, const IString &title, ARepository::hostTypeEnum hostType,
                           const PeerProcess &peer)
{
  repository.setTitle(title);
  repository.setHostType(hostType);
  repository.setAccessMethod(ARepository::FTP);
  repository.setFtpHost(IString(peer.host()));
  repository.setFtpPort(IString(unsigned(peer.port())));
  repository.setFtpUserid(kPeerFtpUser);
  repository.setFtpPassword(kPeerFtpPassword);
  repository.setFtpPasswordVerified(1);
}

} // namespace kvt::test
