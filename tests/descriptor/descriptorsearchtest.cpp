// The search of local and LAN directories for softcopy files.

#include <string>

#include "descriptortestkit.h"
#include "platform/os/mounttable.h"

namespace {

using namespace descriptortest;

// Runs ADescriptor's directory search over a small tree built anew for each test and checks which
// files it lists. The tree mixes names that must be found with names that must be passed over, so
// most expectations are either the three matches at the top or all five with sub-directories.
// Results are read through found(), which flattens the descriptor's path set into "type path"
// strings. One test also replaces the process-wide mount table source, which is why the fixture
// saves it before and puts it back after.
class DescriptorSearch : public DescriptorTest {
protected:
  void SetUp() override
  {
    DescriptorTest::SetUp();
    savedMounts_ = kvt::os::MountTable::source();
    for (const char *f : {"A.BKS", "B.bki", "C.BOO", "D.TXT", "a.b.boo", "noext", ".E.BKS", ".hidden/F.BKS",
                          "sub/G.BOO", "sub/deeper/H.BKS"})
      writeFile(cd / f, "x");
  }
  void TearDown() override
  {
    kvt::os::MountTable::setSource(savedMounts_);
    DescriptorTest::TearDown();
  }
  // Gives an empty list when the descriptor has no path set, so tests of failed searches can call
  // it too. Order is kept, and a entry looks like "BKS /dir/A.BKS".
  std::vector<std::string> found(const ADescriptor &d)
  {
    std::vector<std::string> names;
    if (d.pathStringSet())
      for (const auto &p : *d.pathStringSet()) names.push_back(p->softcopyFileType().str() + " " + p->fullFileName().str());
    return names;
  }
  fs::path savedMounts_;
};

TEST_F(DescriptorSearch, FindsShelvesIndexesAndBooks)
{
  const std::string dir = cd.string();
  struct Case {
    int subDirectories;
    std::vector<std::string> expected;
    int shelves;
  };
  // D.TXT, noext, a.b.boo, .E.BKS and everything under .hidden are in the tree but in neither
  // list. The shelf count covers BKS files only: B.bki adds nothing, and H.BKS raises it from 1 to
  // 2.
  const Case cases[] = {
      {0, {"BKS " + dir + "/A.BKS", "BKI " + dir + "/B.bki", "BOO " + dir + "/C.BOO"}, 1},
      {1,
       {"BKS " + dir + "/A.BKS", "BKI " + dir + "/B.bki", "BOO " + dir + "/C.BOO", "BOO " + dir + "/sub/G.BOO",
        "BKS " + dir + "/sub/deeper/H.BKS"},
       2},
  };
  for (const auto &c : cases) {
    auto d = makeDescriptor();
    d->setSearchSubDirectories(c.subDirectories);
    EXPECT_EQ(d->DirectoriesOnDrive(dir), 1);
    EXPECT_EQ(found(*d), c.expected) << "sub-directories " << c.subDirectories;
    EXPECT_EQ(d->shelfCount(), c.shelves);
    EXPECT_EQ(d->searchFlag(), 1);
  }
}

TEST_F(DescriptorSearch, MissingDirectoryIsNotListed)
{
  auto d = makeDescriptor();
  EXPECT_EQ(d->DirectoriesOnDrive((cd / "missing").string()), 0);
  EXPECT_EQ(d->searchFlag(), 0);
  EXPECT_TRUE(found(*d).empty());
}

TEST_F(DescriptorSearch, LinkThatLoopsIsSearchedOnce)
{
  // The link points back to the top of the tree, so following it would list the same files again
  // under sub/loop.
  fs::create_directory_symlink(cd, cd / "sub/loop");
  auto d = makeDescriptor();
  EXPECT_EQ(d->DirectoriesOnDrive(cd.string()), 1);
  EXPECT_EQ(found(*d).size(), 5u);
}

TEST_F(DescriptorSearch, StaysInsideTheTreeAndFollowsNoLink)
{
  // Links to the root, to a tree beside this one and to /proc: none is
  // entered; an empty directory text searches nothing.
  writeFile(tmp_.path() / "beside/I.BKS", "x");
  fs::create_directory_symlink("/", cd / "sub/root");
  fs::create_directory_symlink(tmp_.path() / "beside", cd / "sub/beside");
  fs::create_directory_symlink("/proc", cd / "proc");
  auto d = makeDescriptor();
  EXPECT_EQ(d->DirectoriesOnDrive(cd.string()), 1);
  // The type and its blank take four characters, so position 4 means the path itself starts inside
  // cd.
  for (const auto &name : found(*d)) EXPECT_EQ(name.find(cd.string() + "/"), 4u) << name;
  EXPECT_EQ(found(*d).size(), 5u);

  auto none = makeDescriptor();
  EXPECT_EQ(none->DirectoriesOnDrive(""), 0);
  EXPECT_TRUE(found(*none).empty());
}

TEST_F(DescriptorSearch, LargeFileKeepsItsSize)
{
  const fs::path big = cd / "BIG.BOO";
  writeFile(big, "");
  // The size is above 4,294,967,295, so a 32-bit count anywhere on the way would change it.
  fs::resize_file(big, 5'000'000'000ull);  // sparse
  auto d = makeDescriptor();
  d->setSearchSubDirectories(0);
  ASSERT_EQ(d->DirectoriesOnDrive(cd.string()), 1);
  bool seen = false;
  for (const auto &p : *d->pathStringSet())
    if (p->softcopyFileName() == "BIG.BOO") {
      EXPECT_EQ(p->softcopyFileSize(), 5'000'000'000.0);
      seen = true;
    }
  EXPECT_TRUE(seen);
}

TEST_F(DescriptorSearch, NetworkNamesResolveThroughConnectedNetworkDisks)
{
  // Only the cifs and nfs4 lines become network drives; the ext4 disk is left out, hence two
  // entries below.
  writeFile(tmp_.path() / "mounts", "/dev/sda1 / ext4 rw 0 0\n"
                                    "//srv/share " + cd.string() + " cifs rw 0 0\n"
                                    "nas:/export/books " + (tmp_.path() / "nfs").string() + " nfs4 rw 0 0\n");
  kvt::os::MountTable::setSource(tmp_.path() / "mounts");
  auto d = makeDescriptor();
  d->NetworkDrives("\\\\srv\\share\\sub");
  ASSERT_EQ(d->networkDrives().size(), 2u);
  EXPECT_EQ(d->networkDrives()[0].name().str(), "\\\\srv\\share");
  EXPECT_EQ(d->networkDrives()[1].name().str(), "\\\\nas\\export\\books");

  // The server name matches in either case, and the rest of the name selects cd/sub, so the files
  // at the top are not listed.
  EXPECT_EQ(d->DirectoriesOnDrive("\\\\SRV\\share\\sub"), 1);
  EXPECT_EQ(found(*d), (std::vector<std::string>{"BOO " + cd.string() + "/sub/G.BOO",
                                                   "BKS " + cd.string() + "/sub/deeper/H.BKS"}));
  // In turn: a name that merely begins like a connected share, a path that climbs out of the
  // share, and a server that is not mounted.
  for (const char *bad : {"\\\\srv\\shared", "\\\\srv\\share\\..\\..", "\\\\unknown\\share"})
    EXPECT_EQ(d->DirectoriesOnDrive(bad), 0) << bad;
}

}  // namespace
