// The version check's download client against the FTP peer.

#include <sys/stat.h>

#include <algorithm>

#include "platform/inet/interneterror.h"
#include "platform/inet/inettestsupport.h"
#include "platform/os/digest.h"
#include "platform/os/iprofile.h"
#include "platform/os/profilestore.h"
#include "programstestkit.h"
#include "support/plainuser.h"

namespace programstest {
namespace {

const auto *const environment = ::testing::AddGlobalTestEnvironment(new ProgramsEnvironment);

const std::string digest(64, 'a');
const std::string upperDigest = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

class VersionClient : public ::testing::Test {
protected:
  void SetUp() override { kvt::programs::versionTrace.open((tmp_.path() / "version.txt").string()); }
  void TearDown() override { kvt::programs::versionTrace.close(); }

  std::string trace() const { return readFile(tmp_.path() / "version.txt"); }
  std::vector<std::string> entries(const fs::path &dir) const
  {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    return names;
  }

  kvt::test::TempDir tmp_;
  RecordingOwner owner_;
};

TEST_F(VersionClient, ReadsTheLevelAndTheDigestOfTheVersionText)
{
  struct Case {
    const char *name;
    std::string text;
    bool ok;
    std::string level;
    std::string digest;
  };
  const Case cases[] = {
      {"lower-case tag", "version=3.6c\r\n", true, "3.6c", ""},
      {"level, blank and more text", "VERSION=3.6c more text\r\nnotes\r\n", true, "3.6c", ""},
      {"the tag alone", "VERSION=", true, "", ""},
      {"digest line", "VERSION=3.6c\r\nSHA256=" + digest + "\r\n", true, "3.6c", digest},
      {"digest tag in any case, hex in capitals", "VERSION=3.6c\nsha256=" + upperDigest + "\n", true, "3.6c",
       "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"digest one digit short", "VERSION=3.6c\r\nSHA256=" + digest.substr(1) + "\r\n", true, "3.6c", ""},
      {"digest not hex", "VERSION=3.6c\r\nSHA256=" + std::string(64, 'g') + "\r\n", true, "3.6c", ""},
      {"fewer than 8 bytes", "VERS", false, "", ""},
      {"another tag", "LEVEL=3.6c\r\n", false, "", ""},
      {"empty text", "", false, "", ""},
      {"odd character in the level", "VERSION=3.6c;x\r\n", false, "", ""},
      {"level over 32 characters", "VERSION=" + std::string(33, '1') + "\r\n", false, "", ""},
      {"level of 32 characters", "VERSION=" + std::string(32, '1') + "\r\n", true, std::string(32, '1'), ""},
      {"text over 64 KiB", "VERSION=3.6c\r\n" + std::string(64 * 1024, 'x'), false, "", ""},
  };
  DownloadSite site;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    site.put(AVersionInetObject::versionFileName, c.text);
    RecordingOwner owner;
    AVersionInetObject client(&owner);
    client.setLocation(site.location());
    EXPECT_EQ(client.URLDirectConnect(AVersionInetObject::versionFileName, ""), c.ok);
    EXPECT_EQ(client.installedVersion().str(), "3.5f");
    if (c.ok) {
      EXPECT_EQ(client.availableVersion().str(), c.level);
      EXPECT_EQ(client.packageDigest(), c.digest);
      EXPECT_EQ(client.versionText(), c.text);
      EXPECT_EQ(owner.lastStatus(), "Checking the version number ...");
    } else {
      EXPECT_EQ(owner.lastStatus(), "Error reading version number");
    }
  }
}

TEST_F(VersionClient, ConnectionFailuresAreNamedInTheStatusLine)
{
  DownloadSite site;  // holds no version text: the server answers 550
  DownloadSite silent(R"({"faults": [{"command": "CONNECT", "delay": 30}]})");
  struct Case {
    const char *name;
    std::string location;
    std::string status;  // empty: the status line is left as it was
    std::string traced;
    // The limit on a silent connection: short only where it is under test.
    std::chrono::milliseconds idle = kvt::test::eventDeadline;
  };
  const Case cases[] = {
      {"unknown name", "ftp://kvt-no-such-host.invalid/ps/", "Server name not resolved: kvt-no-such-host.invalid",
       "Error Connecting - 12007"},
      {"closed port", "ftp://127.0.0.1:" + std::to_string(kvt::test::closedLoopbackPort()) + "/ps/",
       "Not able to connect to server, try later", "Error Connecting - 12029"},
      {"file refused (550)", site.location(), "The server 127.0.0.1 could not give kvttwdw.txt:\n550 ",
       "InternetOpenURL error 12003"},
      // The server accepts and then says nothing for 30 s.
      {"silent server", silent.location(), "Connect Timeout Error", "Error Connecting - 12002",
       std::chrono::milliseconds(500)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOwner owner;
    {
      AVersionInetObject client(&owner);
      client.setLocation(c.location);
      kvt::InternetOptions options;
      options.connectTimeout = kvt::test::eventDeadline;
      options.idleTimeout = c.idle;
      client.setOptions(options);
      EXPECT_FALSE(client.URLDirectConnect(AVersionInetObject::versionFileName, ""));
    }
    EXPECT_EQ(owner.lastStatus().substr(0, c.status.size()), c.status);
    EXPECT_NE(trace().find(c.traced), std::string::npos) << trace();
  }
  EXPECT_NE(trace().find("550"), std::string::npos) << "the server's reply is traced";
}

// What the server refused reaches the status line and failure() with the
// server's own reply, whether the connection worked or not.
TEST_F(VersionClient, RefusalsOfTheServerAreShownWithItsReply)
{
  struct Case {
    const char *name;
    std::string faults;
    bool package;  // else the version text
    std::string failure;
  };
  const Case cases[] = {
      {"no version text", "", false, "The server 127.0.0.1 could not give kvttwdw.txt:\n550 /ps/products/qvxreader/tools/kvttwdw.txt is not retrievable."},
      {"no package", "", true, "The server 127.0.0.1 could not give kvttwdw.exe:\n550 /ps/products/qvxreader/tools/kvttwdw.exe is not retrievable."},
      {"logon refused", R"({"faults": [{"command": "PASS", "reply": "530 Login incorrect."}]})", false,
       "The server 127.0.0.1 refused the logon:\n530 Login incorrect."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DownloadSite site(c.faults);
    if (c.package)
      site.put(AVersionInetObject::versionFileName, "VERSION=3.6c\r\n");
    RecordingOwner owner;
    AVersionInetObject client(&owner);
    client.setLocation(site.location());
    const fs::path target = tmp_.path() / "kvttwdw.exe";
    EXPECT_FALSE(client.URLDirectConnect(c.package ? AVersionInetObject::packageFileName
                                                   : AVersionInetObject::versionFileName,
                                         c.package ? IString(target.string()) : IString()));
    EXPECT_EQ(client.failure().str(), c.failure);
    EXPECT_EQ(owner.lastStatus(), c.failure);
    EXPECT_FALSE(fs::exists(target));
  }
}

TEST_F(VersionClient, TheLocationComesFromTheProfile)
{
  struct Case {
    const char *stored;  // null: no key
    std::string location;
  };
  const Case cases[] = {
      {nullptr, ""},
      {"  ", ""},
      {"ftp://updates.example/tools", "ftp://updates.example/tools/"},
      {"ftp://updates.example/tools/", "ftp://updates.example/tools/"},
      {"http://updates.example/tools/", ""},
      {"not an address", ""},
  };
  for (const Case &c : cases) {
    IProfile profile("QVX");
    if (c.stored)
      profile.addOrReplaceElementWithKey(AVersionInetObject::locationKey, c.stored, "Vaskline");
    else
      profile.deleteElementWithKey(AVersionInetObject::locationKey, "Vaskline");
    std::string refusal;
    EXPECT_EQ(AVersionInetObject::downloadLocation(&refusal), c.location) << (c.stored ? c.stored : "(none)");
    if (c.location.empty() && IString::stripBlanks(c.stored ? c.stored : "").isEmpty()) {
      // None set: the message names the setting and the profile's file.
      EXPECT_EQ(refusal, AVersionInetObject::noLocationText());
      EXPECT_NE(refusal.find("No update site is set."), std::string::npos);
      EXPECT_NE(refusal.find("versionCheckUrl in section [Vaskline] of\r\n" +
                             kvt::os::ProfileStore("QVX").filePath().string()),
                std::string::npos);
    } else if (c.location.empty())
      EXPECT_EQ(refusal, "The download location " + std::string(c.stored) +
                             " cannot be used: the version check takes ftp:// addresses only");
    else
      EXPECT_TRUE(refusal.empty());
    if (c.location.empty()) {
      // The client made from this profile says why it does not connect.
      RecordingOwner owner;
      AVersionInetObject client(&owner);
      EXPECT_FALSE(client.URLDirectConnect(AVersionInetObject::versionFileName, ""));
      EXPECT_EQ(owner.lastStatus(), refusal);
    }
  }
  IProfile("QVX").deleteElementWithKey(AVersionInetObject::locationKey, "Vaskline");
  EXPECT_EQ(AVersionInetObject::hostOf("ftp://updates.example/tools/"), "updates.example");
}

// A client whose listing is that of another directory.
class ListingElsewhere : public AVersionInetObject {
public:
  ListingElsewhere(AVersionStatusOwner *owner, std::string listing) : AVersionInetObject(owner), listing_(std::move(listing)) {}
  bool getFileTime(const IString &) override { return AVersionInetObject::getFileTime(IString(listing_)); }

private:
  std::string listing_;
};

TEST_F(VersionClient, DownloadsThePackageWholeOrLeavesNoFile)
{
  const std::string package = packageBytes(10240);
  const std::string pkg = AVersionInetObject::packageFileName;
  struct Case {
    const char *name;
    std::string faults;
    bool capitalsListing;
    bool ok;
    std::vector<std::string> progress;  // detail texts that must be among those shown
    int retrievals = 1;                 // RETR commands the server saw
  };
  const Case cases[] = {
      {"whole at once", "", false, true, {"10 KBytes of 10 KBytes transferred"}},
      {"dropped after 5000 bytes, resumed",
       R"({"faults": [{"command": "RETR", "match": "kvttwdw.exe", "drop": "data", "after_bytes": 5000, "times": 1}]})",
       false, true, {"4 KBytes of 10 KBytes transferred", "10 KBytes of 10 KBytes transferred"}, 2},
      {"listed in capitals: expected size 0", "", true, true, {"10 KBytes of 0 KBytes transferred"}},
      {"dropped on every try",
       R"({"faults": [{"command": "RETR", "match": "kvttwdw.exe", "drop": "data", "after_bytes": 1000, "times": 1},
                      {"command": "RETR", "match": "kvttwdw.exe", "drop": "data", "after_bytes": 0}]})",
       false, false, {"0 KBytes of 10 KBytes transferred"}, 1 + AVersionInetObject::maxResumes},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DownloadSite site(c.faults);
    site.put(pkg, package);
    site.put("capitals/KVTTWDW.EXE", package);
    const fs::path dir = tmp_.path() / c.name;
    fs::create_directories(dir);
    const fs::path target = dir / pkg;
    RecordingOwner owner;
    ListingElsewhere client(&owner, c.capitalsListing ? site.location() + "capitals/" : site.location());
    client.setLocation(site.location());
    EXPECT_EQ(client.URLDirectConnect(pkg.c_str(), target.c_str()), c.ok);
    EXPECT_EQ(client.fileSize(), c.capitalsListing ? 0u : package.size());
    if (c.ok) {
      EXPECT_EQ(owner.status().back(), "Downloading to " + target.string());
    } else {
      // The last word is what failed.
      EXPECT_EQ(owner.status().back().rfind("The transfer from 127.0.0.1 broke off: ", 0), 0u) << owner.status().back();
      EXPECT_EQ(client.failure().str(), owner.status().back());
    }
    const auto detail = owner.detail();
    for (const std::string &text : c.progress)
      EXPECT_NE(std::find(detail.begin(), detail.end(), text), detail.end()) << text;
    if (c.ok) {
      EXPECT_TRUE(readFile(target) == package);
      EXPECT_EQ(client.receivedDigest(), kvt::os::fileSha256(target).value_or("(unreadable)"));
      struct stat info {};
      ASSERT_EQ(::stat(target.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u) << "not executable before it is verified";
    }
    EXPECT_EQ(entries(dir), c.ok ? std::vector<std::string>{pkg} : std::vector<std::string>{}) << "no partial file";
    const auto log = site.log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string &line) { return line.rfind("RETR", 0) == 0; }),
              c.retrievals);
    if (c.retrievals > 1) {
      EXPECT_NE(std::find(log.begin(), log.end(), c.ok ? "REST 5000" : "REST 1000"), log.end());
    }
  }
}

TEST_F(VersionClient, ATargetDirectoryThatRefusesWritingFailsTheDownload)
{
  DownloadSite site;
  site.put(AVersionInetObject::packageFileName, packageBytes(3000));
  const fs::path dir = tmp_.path() / "locked";
  fs::create_directories(dir);
  kvt::test::openForPlainUser(tmp_.path());
  ::chmod(dir.c_str(), 0555);
  RecordingOwner owner;
  AVersionInetObject client(&owner);
  client.setLocation(site.location());
  {
    kvt::test::AsPlainUser plain(tmp_.path());
    if (!plain.active()) {
      ::chmod(dir.c_str(), 0755);
      GTEST_SKIP() << plain.whyNot();
    }
    EXPECT_FALSE(client.URLDirectConnect(AVersionInetObject::packageFileName,
                                         (dir / AVersionInetObject::packageFileName).c_str()));
  }
  EXPECT_TRUE(fs::is_empty(dir));
  ::chmod(dir.c_str(), 0755);
}

} // namespace
} // namespace programstest
