// The label-package list and the check of a CD against it, with a mount
// table fixture whose CD mount is a small ISO image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/pkgobject.h"
#include "librarian/alblpkglist.h"
#include "platform/os/mounttable.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/repositorytestsupport.h"
#include "support/filecontents.h"

namespace fs = std::filesystem;

namespace {

// Builds the least of an ISO 9660 image that carries a volume label: 16 empty sectors, the primary
// volume descriptor and the set terminator, 18 sectors of 2048 bytes or 36864 bytes in all.
std::string isoImage(const std::string &label)
{
  std::string image(16 * 2048, '\0');
  auto descriptor = [](unsigned char type) {
    std::string sector(2048, '\0');
    sector[0] = static_cast<char>(type);
    sector.replace(1, 5, "CD001");
    sector[6] = 1;
    return sector;
  };
  std::string primary = descriptor(1);
  std::string field = label;
  // The label field is 32 bytes filled with blanks. A longer label is cut, an empty one becomes 32
  // blanks, and the equal length in the replace keeps the sector at 2048 bytes.
  field.resize(32, ' ');
  primary.replace(40, 32, field);
  return image + primary + descriptor(255);
}

class LblPkgListTest : public ::testing::Test {
protected:
  // No image is written here, so the mounted device does not exist until a test calls insert().
  LblPkgListTest()
  {
    fs::create_directories(cd_);
    profile_.profile().cdromDirectory = AVaskDirectory(cd_.string());
    mountAs("iso9660");
  }
  // The mount table's source is shared by the whole process and would otherwise still name this
  // fixture's file in later tests.
  ~LblPkgListTest() override { kvt::os::MountTable::setSource("/proc/self/mounts"); }

  void mountAs(const std::string &type)
  {
    // One line as /proc/self/mounts has it: device, mount point, type, options and two numbers.
    // The image file stands as the device.
    kvt::test::writeFile(mounts_, image_.string() + " " + cd_.string() + " " + type + " ro 0 0\n");
    kvt::os::MountTable::setSource(mounts_);
  }
  void insert(const std::string &label) { kvt::test::writeFile(image_, isoImage(label)); }
  fs::path list() const { return profile_.work() / "lblpkg.txt"; }
  // "(none)" tells a list that was never written from an empty one.
  std::string listText() { return fs::exists(list()) ? kvt::test::readFile(list()) : std::string("(none)"); }

  kvt::test::RepositoryProfile profile_;
  // These paths are built from profile_, which must stay declared before them.
  const fs::path cd_ = profile_.base() / "cdrom";
  const fs::path image_ = profile_.base() / "disk.iso";
  const fs::path mounts_ = profile_.base() / "mounts";
  // The first three values come back as lines two to four of a written record; its first line is
  // the disc's label.
  pkgObject package_{"New package", "5697-ABC", "2026-12-01", "1", "1", "1", "1", "1"};
};

} // namespace

TEST_F(LblPkgListTest, CdAgainstTheRecordedLevel)
{
  // A record is four lines, the label first. In PROD1-05 the product is PROD1 and the level 05, so
  // a disc PROD1-10 replaces that record while OTHER-01 stays ahead of it.
  const std::string recorded = "OTHER-01\r\nOther\r\n1\r\n2025\r\n"
                               "PROD1-05\r\nOld package\r\n5697-OLD\r\n2026-01-01\r\n";
  const struct {
    const char *name;
    const char *label;
    std::vector<int> answers;
    bool result;
    // -1 leaves the status unchecked for that row.
    int status;
    std::string file;
  } cases[] = {
      {"same level: nothing written", "PROD1-05", {}, true, 1, recorded},
      {"downlevel, continue", "PROD1-03", {IMessageBox::ok}, true, 0, recorded},
      {"downlevel, cancel", "PROD1-03", {IMessageBox::cancel}, false, 0, recorded},
      {"newer: the entry in its place", "PROD1-10", {}, true, 2,
       "OTHER-01\r\nOther\r\n1\r\n2025\r\n"
       "PROD1-10\r\nNew package\r\n5697-ABC\r\n2026-12-01\r\n"},
      {"new product: added at the end", "NEWPR-01", {}, true, -1,
       recorded + "NEWPR-01\r\nNew package\r\n5697-ABC\r\n2026-12-01\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the boxes of the row before, so that the count at the end is this row's alone.
    kvt::uitest::resetScripts();
    kvt::test::writeFile(list(), recorded);
    insert(c.label);
    // The answers must be scripted before the check, which asks while it runs.
    for (int answer : c.answers) kvt::uitest::answerMessageBox(answer, "This CD is downlevel.");
    ALblPkgList check;
    EXPECT_EQ(check.driveType, ALblPkgList::cdRomDriveType);
    EXPECT_EQ(check.checkVolumeLabel(&package_), c.result);
    if (c.status >= 0) {
      EXPECT_EQ(check.status, c.status);
    }
    EXPECT_EQ(listText(), c.file);
    EXPECT_EQ(kvt::uitest::messageBoxes().size(), c.answers.size());
  }
}

TEST_F(LblPkgListTest, NotACdDriveIsNotRead)
{
  // No image is inserted either: an attempt to read the label would fail and ask to retry, as the
  // next test shows.
  mountAs("ext4");
  ALblPkgList check;
  EXPECT_TRUE(check.checkVolumeLabel(&package_));
  EXPECT_EQ(check.status, ALblPkgList::notCdRom);
  EXPECT_EQ(listText(), "(none)");
}

TEST_F(LblPkgListTest, UnreadableLabelAsksToRetryUntilCancel)
{
  // The answers are taken in order: ok reads again and fails again, cancel ends the check, which
  // makes two boxes.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Failure reading CD volume label.");
  kvt::uitest::answerMessageBox(IMessageBox::cancel, "Failure reading CD volume label.");
  ALblPkgList check;  // no image in the drive
  EXPECT_FALSE(check.checkVolumeLabel(&package_));
  EXPECT_EQ(check.status, ALblPkgList::readFailed);
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 2u);
  EXPECT_EQ(kvt::uitest::messageBoxes().front().icon, 2);
  EXPECT_EQ(listText(), "(none)");
}

TEST_F(LblPkgListTest, ReadingKeepsALastRecordWithoutLineEnd)
{
  const std::string longName(2000, 'n');
  // Mixes LF and CR LF, and the last line has no end at all; writing the list back gives each line
  // CR LF.
  kvt::test::writeFile(list(), "A1234-01\nfirst\n1\nd1\r\nB1234-02\r\n" + longName + "\r\n2\r\nd2");
  ALblPkgList read;
  EXPECT_TRUE(read.readList());
  ASSERT_EQ(read.products.size(), 2u);
  EXPECT_EQ(read.products[0]->getDate().str(), "d1");
  EXPECT_EQ(read.products[1]->getName().str(), longName);
  EXPECT_EQ(read.products[1]->getDate().str(), "d2");
  ASSERT_TRUE(read.writeList());
  EXPECT_EQ(listText(), "A1234-01\r\nfirst\r\n1\r\nd1\r\nB1234-02\r\n" + longName + "\r\n2\r\nd2\r\n");

  // A short label is filled with blanks for its parts.
  EXPECT_EQ(ALblPkgList::part("AB", 1, 5).str(), "AB   ");
  // Positions count from 1, so 7 is the "9" and one blank fills the length of 2.
  EXPECT_EQ(ALblPkgList::part("PROD1-9", 7, 2).str(), "9 ");
}

// A second check with the same object reads the list afresh: every record
// stays once in the file.
TEST_F(LblPkgListTest, ASecondCheckReadsTheListAfresh)
{
  kvt::test::writeFile(list(), "PROD1-05\r\nOld package\r\n5697-OLD\r\n2026-01-01\r\n");
  ALblPkgList check;
  insert("PROD1-10");
  ASSERT_TRUE(check.checkVolumeLabel(&package_));
  insert("PROD1-11");
  ASSERT_TRUE(check.checkVolumeLabel(&package_));
  // The first check left PROD1-10 in the file and the second replaces it with PROD1-11; records
  // kept from the first check would make the count 2.
  EXPECT_EQ(check.products.size(), 1u);
  EXPECT_EQ(listText(), "PROD1-11\r\nNew package\r\n5697-ABC\r\n2026-12-01\r\n");
}

// A disc that was read but carries no label is no read failure: it is
// checked and recorded with its empty label, and nobody is asked to retry.
TEST_F(LblPkgListTest, AnUnlabelledDiscIsReadNotRetried)
{
  // Scripted though no box is expected: a wrong retry question would be cancelled and fail the
  // checks below.
  kvt::uitest::answerMessageBox(IMessageBox::cancel, "Failure reading CD volume label.");
  insert("");
  ALblPkgList check;
  EXPECT_TRUE(check.checkVolumeLabel(&package_));
  EXPECT_NE(check.status, ALblPkgList::readFailed);
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
  // The blank label field is recorded as an empty first line, so the record keeps its four lines.
  EXPECT_EQ(listText(), "\r\nNew package\r\n5697-ABC\r\n2026-12-01\r\n");
}
