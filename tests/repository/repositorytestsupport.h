// A profile with a work and a temporary directory of the test's own, and the
// user's profile store (saved passwords) in the test's directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/aprofileobject.h"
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

} // namespace kvt::test
