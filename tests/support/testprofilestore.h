// Every test program runs with a profile store of its own: the test mains
// point KVT_PROFILE_DIR at a private directory (0700) made for the run and
// remove it when the tests end, so that no test reads or writes the user's
// own store (~/.config/vask). A test that needs another store still sets
// the variable itself. A test program started by a test (a child run of its
// own binary) keeps the store it inherits and leaves its removal to the
// program that made it.
#pragma once

#include "support/tempdir.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kvt::test {

class TestProfileStore {
public:
  TestProfileStore()
  {
    if (std::getenv(ownerVariable)) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "kvt-test-profile-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    path_ = pattern;
    setenv("KVT_PROFILE_DIR", pattern.c_str(), 1);
    setenv(ownerVariable, pattern.c_str(), 1);
  }
  ~TestProfileStore() { remove(); }
  TestProfileStore(const TestProfileStore &) = delete;
  TestProfileStore &operator=(const TestProfileStore &) = delete;

  // Removes the store made for the run; a program whose end runs no
  // destructors calls it after its tests.
  void remove()
  {
    if (path_.empty()) return;
    removeTree(path_);
    path_.clear();
  }

private:
  // Names the store of the outermost test program, for its children.
  static constexpr const char *ownerVariable = "KVT_TEST_PROFILE_DIR";
  std::filesystem::path path_;
};

} // namespace kvt::test
