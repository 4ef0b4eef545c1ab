#pragma once

// Shared parts of the programs' tests: a private environment for the whole
// run (profile store, data, runtime and temporary directories), the download
// location served by the FTP peer, and a recorder of status texts.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "peers/peerprocess.h"
#include "programs/versioncheck/aversioninetobject.h"
#include "programs/versioncheck/versiontrace.h"
#include "support/tempdir.h"

namespace programstest {

namespace fs = std::filesystem;

inline void writeFile(const fs::path &file, const std::string &bytes)
{
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readFile(const fs::path &file)
{
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Bytes that differ from one position to the next.
inline std::string packageBytes(std::size_t size)
{
  std::string bytes(size, '\0');
  unsigned value = 12345;
  for (char &b : bytes) {
    value = value * 1103515245u + 12345u;
    b = static_cast<char>(value >> 16);
  }
  return bytes;
}

// One private directory tree for the run: set before the first window is
// shown, so that the registry of open windows is the run's own.
class ProgramsEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    dir_ = std::make_unique<kvt::test::TempDir>();
    for (const char *name : {"profile", "home", "data", "runtime", "tmp"})
      fs::create_directories(dir_->path() / name);
    fs::permissions(dir_->path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("KVT_PROFILE_DIR", (dir_->path() / "profile").c_str(), 1);
    ::setenv("HOME", (dir_->path() / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_->path() / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir_->path() / "runtime").c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1,localhost,.invalid", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost,.invalid", 1);
  }
  void TearDown() override { dir_.reset(); }

private:
  std::unique_ptr<kvt::test::TempDir> dir_;
};

// What a client reported.
class RecordingOwner : public AVersionStatusOwner {
public:
  void setStatusText(const IString &text) override
  {
    std::lock_guard lock(mutex_);
    status_.push_back(text.str());
  }
  void setDetailText(const IString &text) override
  {
    std::lock_guard lock(mutex_);
    detail_.push_back(text.str());
  }
  std::vector<std::string> status() const
  {
    std::lock_guard lock(mutex_);
    return status_;
  }
  std::vector<std::string> detail() const
  {
    std::lock_guard lock(mutex_);
    return detail_;
  }
  std::string lastStatus() const
  {
    auto s = status();
    return s.empty() ? std::string() : s.back();
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> status_, detail_;
};

inline constexpr const char *toolsPath = "/ps/products/qvxreader/tools/";

// The download location on an anonymous FTP peer (UNIX dialect).
class DownloadSite {
public:
  explicit DownloadSite(const std::string &faults = {})
  {
    fs::create_directories(tools());
    peer_ = kvt::test::startFtpPeer(root_.path(), "unix", faults, {"--anonymous"});
  }
  fs::path tools() const { return root_.path() / "ps" / "products" / "qvxreader" / "tools"; }
  std::string location() const { return "ftp://" + peer_->hostAndPort() + toolsPath; }
  void put(const std::string &name, const std::string &bytes) const { writeFile(tools() / name, bytes); }
  std::vector<std::string> log() const { return peer_->logLines(); }

private:
  kvt::test::TempDir root_;
  std::unique_ptr<kvt::test::PeerProcess> peer_;
};

} // namespace programstest
