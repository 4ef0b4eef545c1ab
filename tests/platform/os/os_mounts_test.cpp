/*
 * Checks how mount tables are parsed and searched, and how drive types, remote names, free space
 * and volume labels are worked out. Most inputs are built in temporary directories: a text mount
 * table, a fake sysfs tree and small ISO images, so the expected values do not depend on the
 * host's drives. The table source is a static setting of MountTable shared by the tests, so the
 * fixture swaps in its own file and puts the old source back afterwards. One test makes real
 * mounts, in a child process, and is skipped where that is not permitted.
 */
#include "platform/os/mounttable.h"
#include "platform/os/oserror.h"
#include "platform/os/volumelabel.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"

#include <sys/mount.h>

#include <cstring>

using namespace kvt::os;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;

namespace {

// A mount table as the kernel writes it, with the pseudo file systems of a
// desktop, network disks and names with escaped blanks.
const char *const kFixtureTable =
    "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
    "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
    "/dev/sda2 / ext4 rw,relatime 0 0\n"
    "tmpfs /run tmpfs rw,nosuid,nodev,size=1630040k,mode=755 0 0\n"
    "/dev/sda1 /boot/efi vfat rw,relatime 0 0\n"
    "/dev/sr0 /media/user/SOFTCOPY\\040DISK\\0401 iso9660 ro,nosuid,nodev 0 0\n"
    "fileserver:/export/books /mnt/books nfs4 rw,relatime,vers=4.2 0 0\n"
    "//winbox/Soft\\040Copy /mnt/win cifs rw,relatime 0 0\n"
    "alice@devhost:/home/alice /home/user/remote fuse.sshfs rw,nosuid 0 0\n"
    "[fe80::1]:/srv /mnt/v6 nfs rw 0 0\n"
    "/dev/sdb1 /media/user/STICK vfat rw 0 0\n"
    "/dev/sdc1 /mnt/books ext4 rw 0 0\n"
    "malformed-line\n"
    "\n";

class MountTableFixture : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Saved before the switch because the source outlives this fixture; the kernel table test
    // needs the default path back, whichever order the tests run in.
    previous_ = MountTable::source();
    writeFile(dir_ / "mounts", kFixtureTable);
    MountTable::setSource(dir_ / "mounts");
  }
  void TearDown() override { MountTable::setSource(previous_); }

  TempDir dir_;
  std::filesystem::path previous_;
};

// Keeps the order of the entries, so comparing the result checks the sequence of drives as well as
// their presence.
std::vector<std::string> mountPoints(const std::vector<MountEntry> &entries)
{
  std::vector<std::string> points;
  for (const MountEntry &e : entries)
    points.push_back(e.mountPoint.string());
  return points;
}

} // namespace

TEST_F(MountTableFixture, ParsesEscapesAndSkipsWhatIsNoDrive)
{
  const auto all = MountTable::read();
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 12u);   // the malformed and empty lines are skipped
  // The text holds \0401 here: the escape ends after three octal digits, so the result is a blank
  // followed by the digit 1.
  EXPECT_EQ((*all)[5].mountPoint, "/media/user/SOFTCOPY DISK 1");
  EXPECT_EQ((*all)[7].device, "//winbox/Soft Copy");

  // No pseudo file systems, and the later mount on /mnt/books hides the NFS one.
  EXPECT_EQ(mountPoints(MountTable::drives()),
            (std::vector<std::string>{"/", "/boot/efi", "/media/user/SOFTCOPY DISK 1", "/mnt/win",
                                      "/home/user/remote", "/mnt/v6", "/media/user/STICK",
                                      "/mnt/books"}));
}

TEST_F(MountTableFixture, NetworkDisksWithTheirRemoteNames)
{
  const auto disks = MountTable::networkDisks();
  // Four network sources are in the table, but fileserver:/export/books does not count, as
  // /dev/sdc1 is mounted over it on /mnt/books.
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0].remoteName, "\\\\winbox\\Soft Copy");
  EXPECT_EQ(disks[0].mountPoint, "/mnt/win");
  // The user name before the @ is dropped, and in the next entry the brackets around the IPv6
  // address.
  EXPECT_EQ(disks[1].remoteName, "\\\\devhost\\home\\alice");
  EXPECT_EQ(disks[2].remoteName, "\\\\fe80::1\\srv");
}

// The kernel's table is kept between reads, and read again once a mount
// came or went: a mount made or removed shows in the next read.
TEST(MountTable, KernelTableShowsEachMountMadeOrRemoved)
{
  TempDir dir;
  const auto point = dir / "point";
  std::filesystem::create_directories(point);
  // The mounts live in the child's own mount namespace and go with it.
  const int code = kvt::ostest::runInChild([&] {
    // Exit code 77 means the environment does not allow the test and becomes a skip below; the
    // small codes 2 to 5 tell which check failed.
    if (MountTable::source() != "/proc/self/mounts" || !kvt::ostest::inOwnMountNamespace())
      return 77;
    // mountOf answers with the mount that holds the path, which is a parent's while nothing is
    // mounted on point. Comparing the mount points tells the two cases apart.
    const auto typeAt = [&] {
      const auto mount = MountTable::mountOf(point);
      return mount && mount->mountPoint == point ? mount->type : std::string("(none)");
    };
    const auto before = MountTable::read();
    if (!before || MountTable::read() != before || typeAt() != "(none)")
      return 2;
    if (::mount("first", point.c_str(), "tmpfs", 0, "size=1m") != 0)
      return 77;
    if (typeAt() != "tmpfs")
      return 3;
    if (::umount2(point.c_str(), 0) != 0 || typeAt() != "(none)")
      return 4;
    // Another type and source name than the first mount, so an entry kept from the earlier read
    // cannot pass for this one.
    if (::mount("second", point.c_str(), "ramfs", 0, nullptr) != 0)
      return 77;
    const auto after = MountTable::read();
    return after && after->size() == before->size() + 1 && after->back().device == "second" ? 0 : 5;
  });
  if (code == 77)
    GTEST_SKIP() << "no mount namespace or mount may be made here";
  EXPECT_EQ(code, 0) << "2: two reads differ or the point was mounted; 3: the mount not seen; "
                        "4: the unmount not seen; 5: the second mount not last";
}

TEST(MountTable, RemoteNamesOfSources)
{
  // Every case is passed with type nfs, so the form of the source alone decides. A source with no
  // host, such as :/nohost, or with an unclosed bracket gives an empty name.
  const struct {
    const char *device;
    const char *expected;
  } cases[] = {
      {"server:/export/books", "\\\\server\\export\\books"},
      {"server:/", "\\\\server"},
      {"//host/share", "\\\\host\\share"},
      {"//host/share/sub/", "\\\\host\\share\\sub"},
      {"user@host:relative/dir", "\\\\host\\relative\\dir"},
      {"[::1]:/x", "\\\\::1\\x"},
      {"/dev/sda1", ""},
      {":/nohost", ""},
      {"[::1/x", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(remoteName(MountEntry{c.device, "/m", "nfs", ""}), c.expected) << c.device;
}

TEST_F(MountTableFixture, MountHoldingAPath)
{
  // Mount points of the fixture that exist on this machine: / and a test folder.
  writeFile(dir_ / "mounts", std::string(kFixtureTable) + "/dev/sdd1 " + dir_.path().string() + " ext4 rw 0 0\n");
  std::filesystem::create_directory(dir_ / "sub");
  // The file does not exist, yet the lookup must still find the mount of the directory above it.
  const auto inside = MountTable::mountOf(dir_ / "sub" / "not-yet-there.boo");
  ASSERT_TRUE(inside.has_value());
  EXPECT_EQ(inside->device, "/dev/sdd1");
  const auto root = MountTable::mountOf("/");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->device, "/dev/sda2");
}

TEST_F(MountTableFixture, MountHoldingAPathFromATableReadBefore)
{
  writeFile(dir_ / "mounts", std::string(kFixtureTable) + "/dev/sdd1 " + dir_.path().string() + " ext4 rw 0 0\n");
  std::filesystem::create_directory(dir_ / "sub");
  const auto table = MountTable::read();
  ASSERT_TRUE(table.has_value());
  // Emptying the file proves that the overload taking a table works on its argument: a fresh read
  // would find no /dev/sdd1.
  writeFile(dir_ / "mounts", "");  // later changes of the source do not count
  const auto inside = MountTable::mountOf(dir_ / "sub" / "not-yet-there.boo", *table);
  ASSERT_TRUE(inside.has_value());
  EXPECT_EQ(inside->device, "/dev/sdd1");
  EXPECT_EQ(MountTable::mountOf("/", *table)->device, "/dev/sda2");
  EXPECT_FALSE(MountTable::mountOf(dir_ / "sub", std::vector<MountEntry>()).has_value());
}

TEST(MountTable, DriveTypes)
{
  TempDir sys;
  // A fake /sys/class/block: sdx is removable, sdy is not; sdx1 is a partition of sdx.
  std::filesystem::create_directories(sys / "devices" / "sdx" / "sdx1");
  std::filesystem::create_directories(sys / "devices" / "sdy");
  writeFile(sys / "devices" / "sdx" / "removable", "1\n");
  writeFile(sys / "devices" / "sdy" / "removable", "0\n");
  std::filesystem::create_directory(sys / "class");
  // The partition has no removable file of its own; the 1 stands in the sdx directory above the
  // link's target, and /dev/sdx1 must still come out as Removable.
  std::filesystem::create_directory_symlink(sys / "devices" / "sdx" / "sdx1", sys / "class" / "sdx1");
  std::filesystem::create_directory_symlink(sys / "devices" / "sdy", sys / "class" / "sdy");

  // Either the device name or the file system type can make a CdRom: /dev/sr1 counts despite vfat,
  // /dev/loop3 because of udf. A device without a sysfs entry falls back to Fixed.
  const struct {
    const char *device, *type;
    DriveType expected;
  } cases[] = {
      {"/dev/sr0", "iso9660", DriveType::CdRom},
      {"/dev/loop3", "udf", DriveType::CdRom},
      {"/dev/sr1", "vfat", DriveType::CdRom},
      {"server:/x", "nfs4", DriveType::Remote},
      {"//h/s", "cifs", DriveType::Remote},
      {"tmpfs", "tmpfs", DriveType::RamDisk},
      {"/dev/sdx1", "vfat", DriveType::Removable},
      {"/dev/sdy", "ext4", DriveType::Fixed},
      {"/dev/nothing", "ext4", DriveType::Fixed},
  };
  for (const auto &c : cases)
    EXPECT_EQ(driveType(MountEntry{c.device, "/m", c.type, ""}, sys / "class"), c.expected) << c.device;
  // Pins the numeric value, so reordering the enumerators makes the test fail.
  EXPECT_EQ(static_cast<unsigned>(DriveType::CdRom), 5u);
}

TEST(MountTable, FreeSpace)
{
  TempDir dir;
  const auto space = diskSpace(dir.path());
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->totalBytes, 0u);
  EXPECT_LE(space->freeBytes, space->totalBytes);
  // The parent directory is missing too, hence the path error and not the file error. lastError is
  // checked right after the failing call, before another can change it.
  EXPECT_FALSE(diskSpace(dir / "missing" / "x").has_value());
  EXPECT_EQ(lastError(), KVT_ERROR_PATH_NOT_FOUND);
}

namespace {

// A small image with an ISO 9660 primary volume descriptor, optionally after
// a boot record, and the set terminator.
std::string isoImage(const std::string &label, bool bootRecordFirst)
{
  // ISO 9660 leaves the first 16 sectors of 2048 bytes to the system, so the descriptors start at
  // byte 32768.
  std::string image(16 * 2048, '\0');
  auto descriptor = [](unsigned char type) {
    std::string sector(2048, '\0');
    sector[0] = static_cast<char>(type);
    std::memcpy(sector.data() + 1, "CD001", 5);
    sector[6] = 1;
    return sector;
  };
  // A boot record takes sector 16 and moves the primary descriptor to sector 17, byte 34816, so a
  // reader has to go by the type byte and not by a fixed position.
  if (bootRecordFirst)
    image += descriptor(0);
  std::string primary = descriptor(1);
  std::string field = label;
  // The volume identifier is 32 bytes padded with blanks: MY DISK gets 25 of them, which the
  // reader must strip. A longer label would be cut.
  field.resize(32, ' ');
  std::memcpy(primary.data() + 40, field.data(), 32);
  image += primary;
  image += descriptor(255);
  return image;
}

} // namespace

TEST(VolumeLabel, ReadsThePrimaryVolumeDescriptor)
{
  TempDir dir;
  writeFile(dir / "disk.iso", isoImage("SOFTCOPY_01V02", false));
  writeFile(dir / "boot.iso", isoImage("MY DISK", true));
  // This label fills all 32 bytes, so no padding marks its end.
  writeFile(dir / "full.iso", isoImage("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", false));
  // At 40000 bytes this is longer than either image, so it is turned down for its content and not
  // for its size.
  writeFile(dir / "plain.txt", std::string(40000, 'x'));
  writeFile(dir / "short.iso", "CD001");

  EXPECT_EQ(readIsoVolumeLabel(dir / "disk.iso"), "SOFTCOPY_01V02");
  EXPECT_EQ(readIsoVolumeLabel(dir / "boot.iso"), "MY DISK");
  EXPECT_EQ(readIsoVolumeLabel(dir / "full.iso"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  EXPECT_FALSE(readIsoVolumeLabel(dir / "plain.txt").has_value());
  EXPECT_FALSE(readIsoVolumeLabel(dir / "short.iso").has_value());
  EXPECT_FALSE(readIsoVolumeLabel(dir / "missing.iso").has_value());
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_NOT_FOUND);
}

TEST(VolumeLabel, OfAMountedFileSystem)
{
  TempDir dir;
  writeFile(dir / "cd.iso", isoImage("PRODUCT01", false));
  writeFile(dir / "stick.img", "");
  std::filesystem::create_directory(dir / "by-label");
  // The link name carries the label, with the blank written as \x20, and its target is the device.
  // The image itself is empty, so the label can only come from the link.
  std::filesystem::create_symlink(dir / "stick.img", dir / "by-label" / "MY\\x20STICK");

  const MountEntry cd{(dir / "cd.iso").string(), "/media/cd", "iso9660", "ro"};
  const MountEntry stick{(dir / "stick.img").string(), "/media/stick", "vfat", "rw"};
  const MountEntry nfs{"server:/x", "/mnt/x", "nfs", "rw"};
  EXPECT_EQ(volumeLabel(cd, dir / "by-label"), "PRODUCT01");
  EXPECT_EQ(volumeLabel(stick, dir / "by-label"), "MY STICK");
  // With no label to be found, the result is an empty string and not a missing value; the same
  // holds when the link directory does not exist.
  EXPECT_EQ(volumeLabel(nfs, dir / "by-label"), "");
  EXPECT_EQ(volumeLabel(stick, dir / "no-such-dir"), "");
}
