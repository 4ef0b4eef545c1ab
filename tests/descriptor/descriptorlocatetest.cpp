// processDF: the descriptor's places on the medium, its creation when it is
// missing, a drive that is not ready, and the result codes.

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "descriptortestkit.h"
#include "platform/os/mounttable.h"
#include "platform/ui/imessagebox.h"
#include "platform/os/profilestore.h"
#include "tools/kvtmedium.h"

namespace {

using namespace descriptortest;
using kvt::testtools::makeMedium;

class DescriptorLocate : public DescriptorTest {
protected:
  void SetUp() override
  {
    DescriptorTest::SetUp();
    savedMounts_ = kvt::os::MountTable::source();
    kvt::testtools::MediumOptions options;
    options.nameCase = kvt::testtools::NameCase::Lower;  // vask/vaskw as media often show it
    makeMedium(cd, options);
    // A descriptor of the medium, made once and kept aside.
    auto maker = makeDescriptor();
    ASSERT_EQ(maker->CreateDescFile(tmp_.path().string(), cd.string()), 1);
    descriptorText = readFile(tmp_.path() / "kvtvask.des");
    fs::remove(tmp_.path() / "kvtvask.des");
    kvt::descriptor::setOpenFaultHook([this](const fs::path &file) {
      opened.push_back(file);
      if (notReadyOpens > 0) {
        --notReadyOpens;
        return faultErrno;
      }
      return 0;
    });
  }
  void TearDown() override
  {
    kvt::os::MountTable::setSource(savedMounts_);
    DescriptorTest::TearDown();
  }
  void useMountTable(const std::string &text)
  {
    writeFile(tmp_.path() / "mounts", text);
    kvt::os::MountTable::setSource(tmp_.path() / "mounts");
  }

  std::string descriptorText;
  std::vector<fs::path> opened;
  int notReadyOpens = 0;
  int faultErrno = ENOMEDIUM;
  fs::path savedMounts_;
};

TEST_F(DescriptorLocate, FindsTheDescriptorInEachOfItsPlaces)
{
  struct Case {
    const char *name;
    const char *place;  // relative to the CD, "" for none
    int created;
  };
  const Case cases[] = {
      {"CD directory", "KVTVASK.DES", 0},
      {"VASK/VASKW sub-directory", "vask/vaskw/kvtvask.des", 0},
      {"nowhere: created from the CD's shelves", "", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cd / "KVTVASK.DES");
    fs::remove(cd / "vask/vaskw/kvtvask.des");
    if (*c.place) writeFile(cd / c.place, descriptorText);
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(d->processDF(pkg.get()), 0);
    EXPECT_EQ(d->desFileCreated, c.created);
    EXPECT_EQ(d->GrpCnt, 2);
    EXPECT_EQ(d->ElmCnt, 8);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(fs::exists(temp / "kvtvask.des"), c.created == 1);
  }
  EXPECT_FALSE(fs::exists(cd / "kvtvask.des")) << "the medium is never written";
}

TEST_F(DescriptorLocate, EmptyFileInTheSecondPlaceIsResultFourWithoutCreation)
{
  writeFile(cd / "vask/vaskw/kvtvask.des", "");
  auto d = makeDescriptor();
  auto pkg = makePackage();
  EXPECT_EQ(d->processDF(pkg.get()), 4);
  EXPECT_EQ(d->desFileCreated, 0);
  EXPECT_FALSE(fs::exists(temp / "kvtvask.des"));
}

TEST_F(DescriptorLocate, NamedPipeInPlaceOfTheDescriptorFailsAtOnce)
{
  // Nobody writes to it: an open that waits would wait for ever.
  ASSERT_EQ(::mkfifo((cd / "KVTVASK.DES").c_str(), 0600), 0);
  auto d = makeDescriptor();
  auto pkg = makePackage();
  // Refused as no descriptor: one is made from the medium's shelves.
  EXPECT_EQ(d->processDF(pkg.get()), 0);
  EXPECT_EQ(d->desFileCreated, 1);
}

TEST_F(DescriptorLocate, RequestedCreationDoesNotOpenTheCdsFile)
{
  writeFile(cd / "kvtvask.des", descriptorText);
  settings.desFileCreate = 1;
  auto d = makeDescriptor();
  auto pkg = makePackage();
  EXPECT_EQ(d->processDF(pkg.get()), 0);
  EXPECT_EQ(d->desFileCreated, 1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], temp / "kvtvask.des");
}

TEST_F(DescriptorLocate, DriveNotReadyAsksRetryOrCancel)
{
  writeFile(cd / "kvtvask.des", descriptorText);
  {
    // Two answers Retry while the disc is missing, then it is there; the
    // window layer's message box asks.
    kvt::descriptor::setMessageAsker({});
    notReadyOpens = 2;
    kvt::uitest::answerMessageBox(IMessageBox::retry, "The device is not ready.");
    kvt::uitest::answerMessageBox(IMessageBox::retry, "The device is not ready.");
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(d->processDF(pkg.get()), 0);
    const auto boxes = kvt::uitest::messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].buttons, (std::vector<int>{IMessageBox::retry, IMessageBox::cancel}));
    EXPECT_EQ(boxes[0].icon, 3);
    EXPECT_EQ(boxes[0].text.str(), AVaskDirectory(cd.string()).driveWithSlash().str() +
                                       " is not accessible.\r\nThe device is not ready.");
    EXPECT_EQ(d->ElmCnt, 8);
  }
  {
    kvt::uitest::resetScripts();
    notReadyOpens = 100;
    kvt::uitest::answerMessageBox(IMessageBox::retry);
    kvt::uitest::answerMessageBox(IMessageBox::cancel);
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(d->processDF(pkg.get()), 1);
    EXPECT_EQ(kvt::uitest::messageBoxes().size(), 2u);
    EXPECT_EQ(d->desFileCreated, 0);
  }
}

TEST_F(DescriptorLocate, IoErrorIsNotReadyOnlyOnARemovableDrive)
{
  writeFile(cd / "kvtvask.des", descriptorText);
  faultErrno = EIO;
  // A CD drive: EIO while the disc spins up.
  useMountTable("/dev/sr0 " + cd.string() + " iso9660 ro 0 0\n");
  notReadyOpens = 1;
  answers = {MessageAnswer::Retry};
  {
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(d->processDF(pkg.get()), 0);
    EXPECT_EQ(questions.size(), 1u);
  }
  // A fixed disk: EIO is a file that cannot be read; the second place and
  // then a new descriptor follow.
  useMountTable("/dev/sda1 / ext4 rw 0 0\n");
  questions.clear();
  notReadyOpens = 1;
  auto d = makeDescriptor();
  auto pkg = makePackage();
  EXPECT_EQ(d->processDF(pkg.get()), 0);
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(d->desFileCreated, 1);
}

TEST_F(DescriptorLocate, NetworkNameReachesTheMediumThroughItsMount)
{
  // The CD directory is a share's sub-directory, named as the network names it.
  const fs::path mount = tmp_.path();
  useMountTable("//srv/share " + mount.string() + " cifs rw 0 0\n");
  writeFile(cd / "kvtvask.des", descriptorText);
  settings.cdromDirectory = AVaskDirectory("\\\\srv\\share\\cd");
  auto d = makeDescriptor();
  auto pkg = makePackage();
  EXPECT_EQ(d->processDF(pkg.get()), 0);
  EXPECT_EQ(d->ElmCnt, 8);
  EXPECT_TRUE(messages().empty());

  // The same with no descriptor: the share's shelves are searched.
  fs::remove(cd / "kvtvask.des");
  auto again = makeDescriptor();
  EXPECT_EQ(again->processDF(pkg.get()), 0);
  EXPECT_EQ(again->desFileCreated, 1);
  EXPECT_EQ(again->GrpCnt, 2);

  // A share that no mount stands for.
  settings.cdromDirectory = AVaskDirectory("\\\\other\\share");
  auto missing = makeDescriptor();
  EXPECT_EQ(missing->processDF(pkg.get()), 2);
  EXPECT_EQ(messages(), std::vector<std::string>{"Softcopy files not found in any of the filepaths: \\\\other\\share/"});
}

TEST_F(DescriptorLocate, InternetSourceWithoutInternetAccess)
{
  settings.usingInternet = 1;
  struct Case {
    const char *address;
    std::vector<std::string> expectedMessages;
  };
  const Case cases[] = {
      // The address tried and the reason.
      {"http://example.invalid/softcopy", {"http://example.invalid/softcopy/kvtvask.des: Internet name not resolved"}},
      {"ftp://example.invalid/softcopy",
       {"ftp://example.invalid/softcopy/df/kvtvask.des: Internet name not resolved"}},
      {"example.invalid/softcopy",
       {"The internet address example.invalid/softcopy does not begin with a scheme and \"://\""}},
      {"gopher://example.invalid/softcopy",
       {"The internet address gopher://example.invalid/softcopy begins with gopher://, not http:// or ftp://"}},
      // Typos around a password: it is masked, and the fault is named.
      {"ftp//user:Secret1@example.invalid/",
       {"The internet address ftp//user:***@example.invalid does not begin with a scheme and \"://\""}},
      {"ftp://u:Secret1@@example.invalid/",
       {"The internet address ftp://u:***@example.invalid has more than one \"@\" before its host (an \"@\" in a "
        "user id or password is written %40)"}},
      {"ftp://user:Secret1@bad host/",
       {"The internet address ftp://user:***@bad host has a host name that is not valid (a blank or a sign that a "
        "host name cannot hold)"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    clearMessages();
    settings.lastInternetAddress = AVaskDirectory(c.address);
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(d->processDF(pkg.get()), 1);
    EXPECT_EQ(messages(), c.expectedMessages);
    EXPECT_EQ(d->desFileCreated, 0);
  }
}

TEST_F(DescriptorLocate, LibraryManagementDeletesTheTreeWithTheDescriptor)
{
  settings.usingLibraryManagement = 1;
  writeFile(cd / "kvtvask.des", descriptorText);
  auto d = makeDescriptor();
  auto pkg = makePackage();
  EXPECT_EQ(d->processDF(pkg.get()), 0);
  EXPECT_EQ(d->ElmCnt, 8);
  // The destructor deletes the objects; the leak checker sees the rest.
}

TEST_F(DescriptorLocate, PackageDefaultsComeFromTheProfile)
{
  auto d = makeDescriptor();
  EXPECT_EQ(d->packageName().str(), "Unknown");
  EXPECT_EQ(d->packageNumber().str(), "Unknown");
  EXPECT_EQ(d->packageDate().str(), "Unknown");
  const std::string stored = readFile(kvt::os::ProfileStore("QVX").filePath());
  for (const char *key : {"PKG_NAME", "PKG_NUM", "PKG_TIMESTAMP"})
    EXPECT_NE(stored.find(key), std::string::npos) << key;
}

}  // namespace
