// The drive space window and the copy destination window as real modal
// windows offscreen, over a mount table of the test's own.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/pkgobject.h"
#include "platform/os/mounttable.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/uitest.h"
#include "transfer/acopywindow.h"
#include "transfer/adrivechoice.h"
#include "transfer/adrivespacewindow.h"
#include "support/plainuser.h"
#include "support/tempdir.h"
#include "transfertestkit.h"

namespace fs = std::filesystem;
using namespace kvt::test;

namespace {

// Both windows are opened with this id and onModal registers its script under it. control() adds
// an offset to it, so all three must use the same number.
constexpr unsigned long frameId = 15000;

// Builds a list row from its values and parses it back. Since parseRow gets nothing but the text,
// any change to the layout in rowText has to keep it parseable.
TEST(DriveSpaceRows, TextAndWordsReadBack)
{
  // A row is the drive, one blank, the label cut or padded to 11 characters, then the figure
  // right-aligned in 5. SYSTEM is padded by 5 and 1234 by 1, which gives the 6 blanks between
  // them. A figure of five or more digits outgrows that field but still keeps one blank before it,
  // or it would run into a full label.
  struct {
    const char *name;
    const char *drive;
    const char *label;
    long long free;
    const char *text;
    const char *parsedLabel;
  } cases[] = {
      {"labelled", "C:", "SYSTEM", 1234, "C: SYSTEM      1234", "SYSTEM"},
      {"no label", "D:", "", 650, "D:              650", ""},
      {"label cut at 11", "/mnt/a", "ABCDEFGHIJKLMNOP", 7, "/mnt/a ABCDEFGHIJK    7", "ABCDEFGHIJK"},
      {"two-word label", "/media/usb", "MY DISK", 42, "/media/usb MY DISK       42", "MY DISK"},
      {"five digits after a full label", "/", "ABCDEFGHIJK", 12345, "/ ABCDEFGHIJK 12345", "ABCDEFGHIJK"},
      {"above 99,999", "/srv", "DATA", 4294967, "/srv DATA        4294967", "DATA"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const IString text = ADriveSpaceWindow::rowText(c.drive, c.label, c.free);
    EXPECT_EQ(text, c.text);
    // rowText leaves the unit off while the rows in the list end in " MB", so the unit is added
    // here to parse what the list shows.
    const auto row = ADriveSpaceWindow::parseRow(text + " MB");
    EXPECT_EQ(row.directory, c.drive);
    EXPECT_EQ(row.label, c.parsedLabel);
    EXPECT_EQ(row.freeMegabytes, c.free);
  }
  // The free space must be strictly greater than the need. 100 against 100.0 is refused, and so is
  // 0 against 0.0, so a full drive is refused even when nothing is to be copied. Free space is in
  // whole megabytes: a need of 12.34 is met by 13 but not by 12.
  struct {
    long long free;
    double needed;
    bool room;
  } rooms[] = {{100, 100.0, false}, {13, 12.34, true}, {12, 12.34, false}, {0, 0.0, false}, {1, 0.0, true}};
  for (const auto &r : rooms) EXPECT_EQ(ADriveSpaceWindow::hasRoom(r.free, r.needed), r.room) << r.free << " " << r.needed;
}

// A mount table whose drives are the test's directories.
class CopyWindowsTest : public TransferTest {
protected:
  // The old source is read in the initializer list, before the body replaces it. Of the four
  // mounts, proc is a pseudo file system and the directory "gone" is never created, which leaves
  // disk1 and disk2 as the two drives the tests count on, in that order.
  CopyWindowsTest() : oldSource_(kvt::os::MountTable::source())
  {
    fs::create_directories(dir_ / "disk1");
    fs::create_directories(dir_ / "disk2");
    fs::create_directories(dir_ / "dev");
    // The device is an empty file, so that a link in a label directory has something real to point
    // to.
    std::ofstream(dir_ / "dev/sdz1") << "";
    std::ofstream(dir_ / "mounts") << "proc /proc proc rw 0 0\n"
                                   << (dir_ / "dev/sdz1") << " " << (dir_ / "disk1") << " ext4 rw 0 0\n"
                                   << "/dev/sdz2 " << (dir_ / "disk2") << " ext4 rw 0 0\n"
                                   << "/dev/sdz3 " << (dir_ / "gone") << " ext4 rw 0 0\n";
    kvt::os::MountTable::setSource(dir_ / "mounts");
    package = &package_;
  }
  // The mount source and the package pointer outlive the fixture. The pointer is cleared before
  // package_ is destroyed, and the old source is put back so that later tests don't read this
  // one's temporary table.
  ~CopyWindowsTest() override
  {
    package = nullptr;
    kvt::os::MountTable::setSource(oldSource_);
  }

  // The script is registered first because showModally returns only once the window has closed;
  // the action therefore has to close it by a click. The result is 0 after Set and 1 after Cancel.
  unsigned long showDriveSpace(ADriveChoice &choice, double needed, std::function<void(IFrameWindow &)> action)
  {
    kvt::uitest::onModal(frameId, action);
    ADriveSpaceWindow window(&choice, needed, frameId, IWindow::desktopWindow(), nullptr,
                             ADriveSpaceWindow::defaultFramingSpec(), ADriveSpaceWindow::defaultStyle(),
                             ADriveSpaceWindow::defaultTitle());
    window.initializePart();
    return window.showModally();
  }
  // Works like showDriveSpace, for the copy window: 0 once every row is stored, 1 after Cancel or
  // the close box.
  unsigned long showCopy(std::function<void(IFrameWindow &)> action)
  {
    kvt::uitest::onModal(frameId, action);
    ACopyWindow window(nullptr, frameId, IWindow::desktopWindow(), nullptr, ACopyWindow::defaultFramingSpec(),
                       IFrameWindow::defaultStyle(), ACopyWindow::defaultTitle());
    window.initializePart();
    return window.showModally();
  }
  IWindow *control(IFrameWindow &frame, unsigned long offset) { return kvt::uitest::control(frame, frameId + offset); }
  // The path goes to the last element, so this relies on addType putting the new type at the end.
  // The rows of the copy window and the result of paths() follow the same order.
  void addTypes(std::vector<std::pair<IString, IString>> types)
  {
    for (auto &[type, path] : types) {
      package_.addType(type, "F", "4096");
      package_.itemSet.lastElement().setCopyPath(path);
    }
  }
  // Reads what the package holds, not what the entry fields show, so a test can tell a typed path
  // from a stored one.
  std::vector<IString> paths() const
  {
    std::vector<IString> out;
    for (const associatedItems &entry : package_.itemSet) out.push_back(entry.getPath());
    return out;
  }

  fs::path oldSource_;
  pkgObject package_{"P", "1", "", "", "", "", "", ""};
};

}  // namespace

TEST_F(CopyWindowsTest, DrivesOfTheMountTableWithTheirLabels)
{
  fs::create_directories(dir_ / "by-label");
  // The link name carries a literal backslash and x20, the way udev escapes a blank in a label,
  // and must read back as "MY DISK". Its target is the device of disk1; disk2 has no link, hence
  // its empty label.
  fs::create_symlink(dir_ / "dev/sdz1", fs::path(dir_ / "by-label") / "MY\\x20DISK");
  const auto drives = ADriveSpaceWindow::scanDrives(dir_ / "by-label");
  ASSERT_EQ(drives.size(), 2u);  // no pseudo file system, no mount point that cannot answer
  EXPECT_EQ(drives[0].directory, IString((dir_ / "disk1")));
  EXPECT_EQ(drives[0].label, "MY DISK");
  EXPECT_EQ(drives[1].label, "");
  EXPECT_EQ(ADriveSpaceWindow::parseRow(drives[0].line + " MB").freeMegabytes, drives[0].freeMegabytes);
}

TEST_F(CopyWindowsTest, DriveSpaceBeforeAChoiceShowsTheNeedAndNoNotice)
{
  // The sum ends just below 0.11. The window has to round to two decimals, as cutting the digits
  // off would show 0.10.
  double needed = 0;
  for (int i = 0; i < 11; ++i) needed += 0.01;  // 0.10999999999999999
  // Drives of short names, so that the picture in the user's guide shows them whole.
  kvt::test::TempDir shortDir;
  fs::create_directories(shortDir / "disk1");
  fs::create_directories(shortDir / "disk2");
  std::ofstream(shortDir / "mounts") << "/dev/sdz1 " << (shortDir / "disk1").string() << " ext4 rw 0 0\n"
                                     << "/dev/sdz2 " << (shortDir / "disk2").string() << " ext4 rw 0 0\n";
  // Replaces the table set by the fixture. The destructor still restores the right one, because
  // the old source was saved before either change.
  kvt::os::MountTable::setSource(shortDir / "mounts");
  ADriveChoice choice;
  showDriveSpace(choice, needed, [&](IFrameWindow &frame) {
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::isShown(*control(frame, ADriveSpaceWindow::totalOffset)); }));
    EXPECT_EQ(kvt::uitest::shownText(*control(frame, ADriveSpaceWindow::totalOffset)), "Total bytes needed:  0.11 MB");
    EXPECT_FALSE(kvt::uitest::isShown(*control(frame, ADriveSpaceWindow::noticeOffset)));
    EXPECT_TRUE(kvt::uitest::grab(frame, screenshotPath("transfer-drive-space-before-choice.png")));
    kvt::uitest::click(*control(frame, ADriveSpaceWindow::cancelOffset));
  });
}

TEST_F(CopyWindowsTest, DriveSpaceSetsOnlyADriveWithRoom)
{
  // setEnabled starts as true, so the check for false below passes only if the script really ran
  // and read the button.
  struct Seen {
    bool setEnabled = true, noticeShown = true;
    std::vector<IString> items;
  };
  // Without room: the notice shows, Set stays disabled, Cancel leaves the choice empty.
  {
    ADriveChoice choice;
    Seen seen;
    // 1e15 megabytes is more than any drive here can have free, so the outcome doesn't depend on
    // the machine.
    EXPECT_EQ(showDriveSpace(choice, 1e15, [&](IFrameWindow &frame) {
                seen.items = kvt::uitest::shownItems(*control(frame, ADriveSpaceWindow::listOffset));
                EXPECT_FALSE(kvt::uitest::isEnabledOnScreen(*control(frame, ADriveSpaceWindow::setOffset)));
                kvt::uitest::selectItem(*control(frame, ADriveSpaceWindow::listOffset), 1);
                // The notice is the sign that the selection has been handled. Reading the Set
                // button earlier could catch its state from before the selection.
                EXPECT_TRUE(kvt::uitest::waitUntil(
                    [&] { return kvt::uitest::isShown(*control(frame, ADriveSpaceWindow::noticeOffset)); }));
                seen.setEnabled = kvt::uitest::isEnabledOnScreen(*control(frame, ADriveSpaceWindow::setOffset));
                EXPECT_TRUE(kvt::uitest::grab(frame, screenshotPath("transfer-drive-space.png")));
                kvt::uitest::click(*control(frame, ADriveSpaceWindow::cancelOffset));
              }),
              1u);
    EXPECT_EQ(seen.items.size(), 2u);
    EXPECT_FALSE(seen.setEnabled);
    EXPECT_EQ(choice.directory().text(), "");
  }
  // With room: Set fills the choice with the drive's own values.
  {
    ADriveChoice choice;
    // With a need of 0.5 a single free megabyte is enough, so the file system of the temporary
    // directory must have at least that much. Index 1 is disk2, the second drive of the table.
    EXPECT_EQ(showDriveSpace(choice, 0.5, [&](IFrameWindow &frame) {
                kvt::uitest::selectItem(*control(frame, ADriveSpaceWindow::listOffset), 1);
                EXPECT_TRUE(kvt::uitest::waitUntil(
                    [&] { return kvt::uitest::isEnabledOnScreen(*control(frame, ADriveSpaceWindow::setOffset)); }));
                EXPECT_FALSE(kvt::uitest::isShown(*control(frame, ADriveSpaceWindow::noticeOffset)));
                kvt::uitest::click(*control(frame, ADriveSpaceWindow::setOffset));
              }),
              0u);
    EXPECT_EQ(choice.directory().text(), IString((dir_ / "disk2")));
    EXPECT_GT(choice.freeMegabytes(), 0);
  }
}

// changeDrive removes the mount point a path lies under and puts the new drive in front of the
// rest.
TEST(CopyWindowDrive, TheLongestMountPointIsReplaced)
{
  const std::vector<IString> mounts{"/", "/media/cd", "/media/cd/deeper", "/srv"};
  // For /media/cd/deeper/x both /media/cd and /media/cd/deeper match; the longer one is removed,
  // leaving /x, where the shorter would give /mnt/usb/deeper/x. A match must end at a whole path
  // component: /media/cdrom/x isn't under /media/cd and falls back to "/". Relative and empty
  // paths come back unchanged.
  struct {
    const char *destination;
    const char *expected;
  } cases[] = {
      {"/media/cd/BOOKS", "/mnt/usb/BOOKS"},         {"/media/cd/deeper/x", "/mnt/usb/x"},
      {"/home/u/books", "/mnt/usb/home/u/books"},   {"/srv", "/mnt/usb"},
      {"/media/cdrom/x", "/mnt/usb/media/cdrom/x"}, {"relative/dir", "relative/dir"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ACopyWindow::changeDrive(c.destination, mounts, "/mnt/usb"), c.expected) << c.destination;
  // A new drive of "/" must not leave a double slash: the result is /a, not //a.
  EXPECT_EQ(ACopyWindow::changeDrive("/srv/a", mounts, "/"), "/a");
}

TEST_F(CopyWindowsTest, CopyStoresEveryRowOrStopsAtTheFirstBadOne)
{
  const IString books = (dir_ / "out/books");
  const IString shelves = (dir_ / "out/shelves");
  // BOOK and BKINDEX start with the same path, which shows that storing a new one for the first
  // row leaves the third alone.
  addTypes({{"BOOK", books}, {"BKSHELF", shelves}, {"BKINDEX", books}});

  // Row 2 blank: row 1 is stored, the window stays open; then Cancel.
  kvt::uitest::answerMessageBox(1);
  EXPECT_EQ(showCopy([&](IFrameWindow &frame) {
              // The entry fields have consecutive ids, one for each row, starting at
              // destinationOffset.
              auto *row1 = dynamic_cast<IEntryField *>(control(frame, ACopyWindow::destinationOffset));
              auto *row2 = dynamic_cast<IEntryField *>(control(frame, ACopyWindow::destinationOffset + 1));
              // The blanks around the path are trimmed before it is stored, and by the same rule a
              // field of blanks alone counts as blank.
              row1->setText("  " + books + "/new  ");
              row2->setText("   ");
              kvt::uitest::click(*control(frame, ACopyWindow::copyOffset));
              EXPECT_TRUE(kvt::uitest::waitUntil([] { return kvt::uitest::messageBoxes().size() == 1; }));
              EXPECT_TRUE(kvt::uitest::isShown(frame));
              kvt::uitest::click(*control(frame, ACopyWindow::cancelOffset));
            }),
            1u);
  ASSERT_EQ(kvt::uitest::messageBoxes().size(), 1u);
  EXPECT_EQ(kvt::uitest::messageBoxes()[0].text, "Destination path cannot be blank.");
  // Cancel doesn't take back the row already stored, nor the directory made for it; the rows from
  // the bad one on keep their old paths.
  EXPECT_EQ(paths(), (std::vector<IString>{books + "/new", shelves, books}));
  EXPECT_TRUE(fs::is_directory(dir_ / "out/books/new"));

  // A relative path, a directory that cannot be made and one whose test
  // fails (a directory that no one may search) fail with the text as typed,
  // "%" and all, and the reason.
  std::ofstream(dir_ / "afile") << "x";
  // sub has to exist before its parent loses all permissions. Looking it up then fails with
  // "Permission denied", which is a failed check and not a missing directory to be made.
  fs::create_directories(dir_ / "closed/sub");
  ::chmod((dir_ / "closed").c_str(), 0);
  kvt::test::openForPlainUser(dir_.path());
  // The percent signs would be mangled if the path were ever used as a format string. afile is a
  // regular file, so no directory can be made below it.
  const std::pair<IString, IString> bads[] = {
      {"relative/%s/dir", "created - relative/%s/dir: not a full path (one beginning with /)."},
      {IString((dir_ / "afile/sub%d")), "created - " + IString(dir_ / "afile/sub%d") + ": Not a directory."},
      {IString((dir_ / "closed/sub")), "checked - " + IString(dir_ / "closed/sub") + ": Permission denied."},
  };
  for (const auto &[bad, told] : bads) {
    // Clears the boxes recorded so far, since each round waits for exactly one.
    kvt::uitest::resetScripts();
    kvt::uitest::answerMessageBox(1);
    // Root passes permission checks regardless of the mode, so the closed directory only refuses a
    // plain user. The switch lasts for one round of the loop.
    kvt::test::AsPlainUser plain(dir_.path());
    if (!plain.active()) GTEST_SKIP() << plain.whyNot();
    EXPECT_EQ(showCopy([&](IFrameWindow &frame) {
                dynamic_cast<IEntryField *>(control(frame, ACopyWindow::destinationOffset))->setText(bad);
                kvt::uitest::click(*control(frame, ACopyWindow::copyOffset));
                EXPECT_TRUE(kvt::uitest::waitUntil([] { return kvt::uitest::messageBoxes().size() == 1; }));
                kvt::uitest::pressCloseBox(frame);
              }),
              1u);
    ASSERT_EQ(kvt::uitest::messageBoxes().size(), 1u);
    EXPECT_EQ(kvt::uitest::messageBoxes()[0].text, "Directory cannot be " + told);
  }
  ::chmod((dir_ / "closed").c_str(), 0755);

  // Every row valid: missing directories are made, all stored, result 0.
  kvt::uitest::resetScripts();
  // Nothing is typed here, so the rows keep the paths they were opened with. books/new exists from
  // the first run, while shelves is made only now because that run stopped at its row.
  EXPECT_EQ(showCopy([&](IFrameWindow &frame) {
              EXPECT_TRUE(kvt::uitest::grab(frame, screenshotPath("transfer-copy-destination.png")));
              kvt::uitest::click(*control(frame, ACopyWindow::copyOffset));
            }),
            0u);
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
  EXPECT_EQ(paths(), (std::vector<IString>{books + "/new", shelves, books}));
  EXPECT_TRUE(fs::is_directory(dir_ / "out/shelves"));
}

TEST_F(CopyWindowsTest, DriveSpaceMovesTheRowsOnlyAfterSet)
{
  const IString onDisk1 = (dir_ / "disk1/BOOKS");
  // The second path is relative and lies on no drive, so it must stay as it is even after Set.
  addTypes({{"BOOK", onDisk1}, {"BKSHELF", "relative"}});
  for (bool set : {false, true}) {
    SCOPED_TRACE(set ? "Set" : "Cancel");
    std::vector<IString> fields;
    showCopy([&](IFrameWindow &frame) {
      // The drive window uses the same frame id, so its script is registered from inside the first
      // one, when the copy window is already up, and before the click that opens the second.
      kvt::uitest::onModal(frameId, [&](IFrameWindow &drive) {
        kvt::uitest::selectItem(*control(drive, ADriveSpaceWindow::listOffset), 1);
        EXPECT_TRUE(kvt::uitest::waitUntil(
            [&] { return kvt::uitest::isEnabledOnScreen(*control(drive, ADriveSpaceWindow::setOffset)); }));
        kvt::uitest::click(*control(drive, set ? ADriveSpaceWindow::setOffset : ADriveSpaceWindow::cancelOffset));
      });
      kvt::uitest::click(*control(frame, ACopyWindow::driveSpaceOffset));
      // Two modal runs mean that the drive window has been opened as well; only then are the
      // fields worth reading.
      EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::modalRuns().size() >= 2; }));
      for (unsigned long k = 0; k < 2; ++k)
        fields.push_back(kvt::uitest::shownText(*control(frame, ACopyWindow::destinationOffset + k)));
      kvt::uitest::click(*control(frame, ACopyWindow::cancelOffset));
    });
    EXPECT_EQ(fields, (std::vector<IString>{set ? IString((dir_ / "disk2/BOOKS")) : onDisk1, "relative"}));
    // Set changes only the entry fields. Without a click on Copy the package keeps its paths, so
    // both rounds start from the same state.
    EXPECT_EQ(paths(), (std::vector<IString>{onDisk1, "relative"}));
    kvt::uitest::resetScripts();
  }
}

TEST_F(CopyWindowsTest, DriveSpaceRowsOfShortMountPoints)
{
  // These are real directories, so the free space is the machine's own. "/" needs at least 13 MB
  // free for Set to be enabled against 12.34.
  std::ofstream(dir_ / "short-mounts") << "/dev/sdz1 / ext4 rw 0 0\n/dev/sdz2 /tmp ext4 rw 0 0\n";
  kvt::os::MountTable::setSource(dir_ / "short-mounts");
  ADriveChoice choice;
  std::vector<IString> items;
  EXPECT_EQ(showDriveSpace(choice, 12.34, [&](IFrameWindow &frame) {
              items = kvt::uitest::shownItems(*control(frame, ADriveSpaceWindow::listOffset));
              kvt::uitest::selectItem(*control(frame, ADriveSpaceWindow::listOffset), 0);
              EXPECT_TRUE(kvt::uitest::waitUntil(
                  [&] { return kvt::uitest::isEnabledOnScreen(*control(frame, ADriveSpaceWindow::setOffset)); }));
              EXPECT_TRUE(kvt::uitest::grab(frame, screenshotPath("transfer-drive-space-rows.png")));
              kvt::uitest::click(*control(frame, ADriveSpaceWindow::setOffset));
            }),
            0u);
  ASSERT_EQ(items.size(), 2u);
  // The mount points are padded to one width: the figures stand in a column.
  EXPECT_EQ(items[0].length(), items[1].length());
  // The row must begin with "/" and 16 blanks: 3 to reach the width of /tmp, 1 as separator, 11
  // for the empty label and at least 1 before the figure.
  EXPECT_EQ(items[0].str().rfind("/                ", 0), 0u) << items[0];
  EXPECT_EQ(items[0].str().substr(items[0].length() - 3), " MB");
  // The padding belongs to the row only; the choice gets the bare mount point.
  EXPECT_EQ(choice.directory().text(), "/");
}
