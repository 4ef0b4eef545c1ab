#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "foundation/aprofileobject.h"
#include "foundation/atracestream.h"
#include "foundation/sitelogon.h"
#include "foundation/pkgobject.h"
#include "foundation/windowlayer.h"
#include "messagecapture.h"
#include "platform/os/ithread.h"
#include "platform/os/mounttable.h"
#include "platform/os/paths.h"
#include "platform/os/profilestore.h"
#include "platform/ui/iframewindow.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

class ScopedEnv {
public:
  ScopedEnv(const char *name, const std::string &value) : name_(name)
  {
    if (const char *old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv()
  {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

private:
  const char *name_;
  std::optional<std::string> old_;
};

// Every test gets its own profile store and data directory.
class ProfileTest : public ::testing::Test {
protected:
  ProfileTest()
      : profiles_("KVT_PROFILE_DIR", dir_ / "profiles"), data_("XDG_DATA_HOME", dir_ / "data"),
        home_("HOME", dir_ / "home")
  {
  }

  std::unique_ptr<AProfileObject> make(std::vector<IString> args = {"prog"})
  {
    return std::make_unique<AProfileObject>(args);
  }
  kvt::os::ProfileStore store() const { return kvt::os::ProfileStore("QVX", dir_.path() / "profiles"); }
  void put(const char *key, const std::string &text) { store().setText("Vaskline", key, text); }
  void putInt(const char *key, long long n) { store().setInteger("Vaskline", key, n); }
  void putRect(const char *key, const IRectangle &r)
  {
    store().setBinary("Vaskline", key, AProfileObject::rectangleBytes(r));
  }
  std::optional<std::string> stored(const char *key) const { return store().text("Vaskline", key); }
  std::string dataDir() const { return dir_ / "data/vask"; }
  static ISize desktop() { return kvt::foundation::desktopSize(); }

  TempDir dir_;

private:
  ScopedEnv profiles_, data_, home_;
};

TEST(AProfileObjectSwitches, Parsing)
{
  struct Case {
    std::vector<IString> args;
    int locations, ignore, remove;
    bool help;
    const char *medium = "";
  };
  const Case cases[] = {
      {{"p", "/L"}, 1, 0, 0, false},
      {{"p", "-loc"}, 1, 0, 0, false},
      {{"p", "/LOCATIONS"}, 1, 0, 0, false},
      {{"p", "/LOCATIONSX"}, 0, 0, 0, false, "/LOCATIONSX"},  // a path
      {{"p", "/PI"}, 0, 1, 0, false},
      {{"p", "-pignore"}, 0, 1, 0, false},
      {{"p", "/P"}, 0, 0, 0, false, "/P"},
      {{"p", "/PD"}, 0, 0, 0, false, "/PD"},
      {{"p", "/PDE"}, 0, 0, 1, false},
      {{"p", "-pi", "/PDELETE"}, 0, 1, 1, false},
      {{"p", "L", "x/L", "/", ""}, 0, 0, 0, false, "L"},
      // A directory is the medium; a path is no switch; "-" options are not.
      {{"p", "--opt", "/media/cd", "/L", "other"}, 1, 0, 0, false, "/media/cd"},
      {{"p", "-x"}, 0, 0, 0, false},
      {{"p", "/?", "/L"}, 0, 0, 0, true},  // nothing after /? is examined
      {{"p", "/L", "-?"}, 1, 0, 0, true},
      {{"/L"}, 0, 0, 0, false},  // argument 0 is the program
  };
  for (const auto &c : cases) {
    const auto s = AProfileObject::parseSwitches(c.args);
    const std::string label = c.args.size() > 1 ? c.args[1].str() : c.args[0].str();
    EXPECT_EQ(s.locations, c.locations) << label;
    EXPECT_EQ(s.profileIgnore, c.ignore) << label;
    EXPECT_EQ(s.profileDelete, c.remove) << label;
    EXPECT_EQ(s.help, c.help) << label;
    EXPECT_EQ(s.medium.str(), c.medium) << label;
  }
}

TEST(AProfileObjectRectangles, DefaultsFollowTheDesktop)
{
  struct Case {
    ISize desktop;
    IRectangle view, target;
  };
  const Case cases[] = {
      {ISize(1024, 768), IRectangle(IPoint(50, 10), ISize(924, 576)), IRectangle(IPoint(1, 192), ISize(924, 576))},
      {ISize(640, 480), IRectangle(IPoint(25, 10), ISize(590, 360)), IRectangle(IPoint(1, 120), ISize(540, 360))},
      {ISize(650, 481), IRectangle(IPoint(50, 10), ISize(550, 360)), IRectangle(IPoint(1, 121), ISize(550, 360))},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(AProfileObject::defaultViewRectangle(c.desktop), c.view) << c.desktop.width();
    EXPECT_EQ(AProfileObject::defaultTargetRectangle(c.desktop), c.target) << c.desktop.width();
  }
  IRectangle back;
  const IRectangle r(IPoint(-5, 7), ISize(300, 200));
  const std::string bytes = AProfileObject::rectangleBytes(r);
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xfb\xff\xff\xff", 4));  // little-endian -5
  ASSERT_TRUE(AProfileObject::rectangleFromBytes(bytes, back));
  EXPECT_EQ(back, r);
  EXPECT_FALSE(AProfileObject::rectangleFromBytes(bytes.substr(0, 15), back));
}

TEST_F(ProfileTest, ConstructionNamesTheProgramAndItsDirectories)
{
  auto p = make();
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(p->runningDirectory.text().str(), exe.parent_path().string());
  EXPECT_EQ(p->applicationName().str(), exe.filename().string());
  EXPECT_EQ(p->bootDirectory.text().str(), dataDir());
  EXPECT_EQ(p->profileName().str(), dataDir() + "/" + exe.filename().string() + ".INI");
  EXPECT_TRUE(p->isValid());
  EXPECT_EQ(p->repository(), nullptr);
  EXPECT_EQ(p->ftpPassword().str(), "");
  EXPECT_EQ(p->usingLibraryManagement(), 0);
}

TEST_F(ProfileTest, FirstRunGivesTheDefaults)
{
  auto p = make();
  p->readProfile();
  EXPECT_EQ(p->desktopSize(), desktop());
  EXPECT_GT(p->desktopSize().width(), 0);
  EXPECT_EQ(p->viewWinRectangle(), AProfileObject::defaultViewRectangle(desktop()));
  EXPECT_EQ(p->targWinRectangle(), AProfileObject::defaultTargetRectangle(desktop()));
  for (const auto &aux : p->auxDirectory) EXPECT_EQ(aux.text().str(), dataDir() + "/SOFTCOPY");
  EXPECT_EQ(p->auxTable[1].str(), dataDir() + "/SOFTCOPY");
  EXPECT_EQ(p->workDirectory.text().str(), dataDir());
  EXPECT_EQ(p->saveAsDirectory.text().str(), dir_ / "home");
  const struct {
    const char *name;
    int value, expected;
  } ints[] = {
      {"activeView", p->activeView(), 2},         {"activeViewSortedBy", p->activeViewSortedBy(), 0},
      {"ftpDoUpdateDsns", p->ftpDoUpdateDsns(), 1}, {"ftpDontUpdateDsns", p->ftpDontUpdateDsns(), 0},
      {"selectionType", p->selectionType(), 1},   {"sendToTarn", p->sendToTarn(), 0},
      {"sendToDPX", p->sendToDPX(), 1},           {"sendDoUpdateDsns", p->sendDoUpdateDsns(), 1},
      {"sendDontUpdateDsns", p->sendDontUpdateDsns(), 0}, {"nfsDoUpdateDsns", p->nfsDoUpdateDsns(), 1},
      {"nfsDontUpdateDsns", p->nfsDontUpdateDsns(), 0}, {"copyChanged", p->copyChanged(), 1},
      {"copyAll", p->copyAll(), 0},               {"usingInternet", p->usingInternet(), 0},
  };
  for (const auto &i : ints) EXPECT_EQ(i.value, i.expected) << i.name;
  EXPECT_EQ(p->saveAsFileName().str(), "VASK.LST");
  // Not installed, no source stored, no medium named or beside the program:
  // no medium at all (never the root of the file system).
  EXPECT_EQ(p->runningInstalled(), 0);
  EXPECT_EQ(p->cdromDirectory.text().str(), "");
  // No librarian program: its age counts from 1 January 1601.
  EXPECT_GT(p->installPromptDays(), 150000u);
}

// Not installed and no temporary directory set: the process's own (a real
// directory, never the current one), which the store never gets; a
// directory the user sets is stored as before.
TEST_F(ProfileTest, NoTemporaryDirectoryGivesTheProcesssOwnAndStoresNothing)
{
  auto p = make();
  p->readProfile();
  ASSERT_EQ(p->runningInstalled(), 0);
  const auto own = kvt::os::processTemporaryDirectory();
  ASSERT_TRUE(own);
  EXPECT_EQ(p->tempDirectory.text().str(), own->string());
  EXPECT_TRUE(fs::is_directory(p->tempDirectory.text().str()));
  p->setFtpHost("host.example");  // something to write
  p->writeProfile();
  EXPECT_FALSE(stored("tempDirectory"));

  auto q = make();
  q->readProfile();
  EXPECT_EQ(q->tempDirectory.text().str(), own->string());
  fs::create_directories(dir_ / "mine");
  q->tempDirectory = AVaskDirectory(dir_ / "mine");
  q->writeProfile();
  EXPECT_EQ(stored("tempDirectory"), dir_ / "mine");
  auto r = make();
  r->readProfile();
  EXPECT_EQ(r->tempDirectory.text().str(), dir_ / "mine");
}

TEST_F(ProfileTest, WrittenSettingsReadBack)
{
  auto p = make();
  p->readProfile();
  p->setFtpHost("host.example");
  p->setFtpPassword("secret");
  p->setFtpPort("2121");
  p->setActiveView(4);
  p->setSelectionType(AProfileObject::multipleSelection);
  p->setSendHlq("HLQ");
  p->setSaveAsFileName("OUT.LST");
  p->saveAsDirectory = AVaskDirectory("/changed");
  p->installDirectory = AVaskDirectory("/opt/vask/");
  p->setInstallPromptDays(12);
  p->setViewWinRectangle(IRectangle(IPoint(3, 4), ISize(500, 400)));
  p->writeProfile();

  EXPECT_EQ(stored("ftpHost"), "host.example");
  EXPECT_FALSE(stored("ftpPassword")) << "the password is never stored";
  EXPECT_FALSE(stored("saveAsDirectory")) << "the save-as directory is never stored";
  EXPECT_EQ(stored("installDirectory"), "/opt/vask");
  EXPECT_EQ(stored("descriptorDirectory"), "") << "written also when empty";
  EXPECT_FALSE(stored("tempDirectory")) << "empty directories are not written";
  EXPECT_EQ(stored("desktopWidth"), std::to_string(desktop().width()));

  auto q = make();
  q->readProfile();
  EXPECT_EQ(q->ftpHost().str(), "host.example");
  EXPECT_EQ(q->ftpPassword().str(), "");
  EXPECT_EQ(q->ftpPort().str(), "2121");
  EXPECT_EQ(q->activeView(), 4);
  EXPECT_EQ(q->selectionType(), AProfileObject::multipleSelection);
  EXPECT_EQ(q->sendHlq().str(), "HLQ");
  EXPECT_EQ(q->saveAsFileName().str(), "OUT.LST");
  EXPECT_EQ(q->saveAsDirectory.text().str(), dir_ / "home");
  EXPECT_EQ(q->installPromptDays(), 12u);
  EXPECT_EQ(q->viewWinRectangle(), IRectangle(IPoint(3, 4), ISize(500, 400)));
}

TEST_F(ProfileTest, StoredRectanglesFollowTheRules)
{
  putInt("desktopWidth", desktop().width());
  putInt("desktopHeight", desktop().height());
  putRect("viewWinRect", IRectangle(IPoint(30, 40), ISize(150, 300)));
  putRect("targWinRect", IRectangle(IPoint(30, 40), ISize(150, 300)));
  putInt("activeView", 3);
  auto p = make();
  p->readProfile();
  EXPECT_EQ(p->viewWinRectangle(), IRectangle(IPoint(30, 40), ISize(200, 300))) << "widened to 200";
  EXPECT_EQ(p->targWinRectangle(), IRectangle(IPoint(30, 40), ISize(150, 300))) << "no minimum";

  // Either order of the y bounds is read.
  store().setBinary("Vaskline", "targWinRect", std::string("\x01\0\0\0\x64\0\0\0\x0b\0\0\0\x0a\0\0\0", 16));
  p->readProfile();
  EXPECT_EQ(p->targWinRectangle(), IRectangle(1, 10, 11, 100));

  // Saved at another desktop size: both ignored, the rest read.
  putInt("desktopWidth", desktop().width() + 1);
  p->readProfile();
  EXPECT_EQ(p->viewWinRectangle(), AProfileObject::defaultViewRectangle(desktop()));
  EXPECT_EQ(p->targWinRectangle(), AProfileObject::defaultTargetRectangle(desktop()));
  EXPECT_EQ(p->activeView(), 3);
}

TEST(AProfileObjectRectangles, TextForm)
{
  const IRectangle r(IPoint(-5, 7), ISize(300, 200));
  EXPECT_EQ(AProfileObject::rectangleText(r), "-5 207 295 7");
  struct Case {
    const char *name;
    std::string text;
    std::optional<IRectangle> read;
  };
  const Case cases[] = {
      {"as written", "-5 207 295 7", r},
      {"y bounds the other way round", "-5 7 295 207", r},
      {"blanks and tabs around", " \t-5  207\t295 7 ", r},
      {"three numbers", "1 2 3", std::nullopt},
      {"five numbers", "1 2 3 4 5", std::nullopt},
      {"a letter", "1 2 3 4x", std::nullopt},
      {"a sign alone", "1 2 - 4", std::nullopt},
      {"beyond any screen", "0 0 10000000 10", std::nullopt},
      {"empty", "", std::nullopt},
      {"the binary form", AProfileObject::rectangleBytes(r), std::nullopt},
  };
  for (const Case &c : cases) {
    IRectangle back;
    EXPECT_EQ(AProfileObject::rectangleFromText(c.text, back), c.read.has_value()) << c.name;
    if (c.read) {
      EXPECT_EQ(back, *c.read) << c.name;
    }
  }
}

// What an editor that saves UTF-8 does to bytes that are no UTF-8: each
// becomes U+FFFD.
std::string savedAsUtf8(const std::string &bytes)
{
  std::string out;
  for (const char ch : bytes) {
    if (static_cast<unsigned char>(ch) < 0x80) out += ch;
    else out += "\xef\xbf\xbd";
  }
  return out;
}

TEST_F(ProfileTest, RectanglesAreStoredAsTextAndTheOldFormIsReadOnce)
{
  putInt("desktopWidth", desktop().width());
  putInt("desktopHeight", desktop().height());
  // As earlier programs stored them: the raw bytes in a text value.
  const IRectangle view(IPoint(30, 40), ISize(400, 300)), target(IPoint(130, 240), ISize(150, 200));
  put("viewWinRect", AProfileObject::rectangleBytes(view));
  put("targWinRect", AProfileObject::rectangleBytes(target));
  auto p = make();
  p->readProfile();
  EXPECT_EQ(p->viewWinRectangle(), view);
  EXPECT_EQ(p->targWinRectangle(), target);
  p->writeProfile();
  EXPECT_EQ(stored("viewWinRect"), "30 340 430 40");
  EXPECT_EQ(stored("targWinRect"), "130 440 280 240");
  auto q = make();
  q->readProfile();
  EXPECT_EQ(q->viewWinRectangle(), view);
  EXPECT_EQ(q->targWinRectangle(), target);
}

TEST_F(ProfileTest, RectanglesOffTheScreensOrMangledGetTheDefaultPlacement)
{
  putInt("desktopWidth", desktop().width());
  putInt("desktopHeight", desktop().height());
  const std::string w = std::to_string(desktop().width()), h = std::to_string(desktop().height());
  struct Case {
    const char *name;
    std::string view, target;
  };
  const Case cases[] = {
      {"below the screen", "30 -100 430 -400", "1 -1 300 -300"},
      {"right of the screen", w + " 300 " + std::to_string(desktop().width() + 400) + " 10", "10000 10 10300 300"},
      {"larger than the screen", "0 32767 32767 0", "0 " + h + " " + std::to_string(desktop().width() + 1) + " 0"},
      {"partly off", "-10 300 400 10", "10 " + std::to_string(desktop().height() + 5) + " 300 10"},
      {"empty", "30 40 30 40", "30 40 300 40"},
      {"saved by an editor as UTF-8",
       savedAsUtf8(AProfileObject::rectangleBytes(IRectangle(IPoint(200, 200), ISize(300, 200)))),
       savedAsUtf8(AProfileObject::rectangleBytes(IRectangle(IPoint(1, 192), ISize(924, 576))))},
  };
  for (const Case &c : cases) {
    put("viewWinRect", c.view);
    put("targWinRect", c.target);
    // The whole file as an editor leaves it.
    const fs::path file = dir_.path() / "profiles/QVX.profile";
    std::string text;
    {
      std::ifstream in(file, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << savedAsUtf8(text);
    }
    auto p = make();
    p->readProfile();
    EXPECT_EQ(p->viewWinRectangle(), AProfileObject::defaultViewRectangle(desktop())) << c.name;
    EXPECT_EQ(p->targWinRectangle(), AProfileObject::defaultTargetRectangle(desktop())) << c.name;
  }
}

TEST_F(ProfileTest, SourceDirectoryGivesBooksAndShelvesOnItsMedium)
{
  // A medium mounted below the test's directory, with names in lower case.
  const fs::path medium = dir_.path() / "cd0";
  fs::create_directories(medium / "books");
  const fs::path table = dir_.path() / "mounts";
  writeFile(table.string(), "overlay / overlay rw 0 0\n/dev/sr0 " + medium.string() + " iso9660 ro 0 0\n");
  const fs::path previous = kvt::os::MountTable::source();
  kvt::os::MountTable::setSource(table);

  put("cdromDirectory", (medium / "SOFTCOPY/DISK1/").string());
  put("descriptorDirectory", "/somewhere");
  auto p = make();
  p->readProfile();
  kvt::os::MountTable::setSource(previous);

  EXPECT_EQ(p->cdromDirectory.text().str(), (medium / "SOFTCOPY/DISK1").string());
  EXPECT_EQ(p->booksDirectory.text().str(), (medium / "books").string()) << "found in any case";
  EXPECT_EQ(p->shelvesDirectory.text().str(), (medium / "SHELVES").string());
  EXPECT_EQ(p->descriptorDirectory.text().str(), "");
  p->writeProfile();
  EXPECT_EQ(stored("descriptorDirectory"), "");

  put("cdromDirectory", "//srv/share/cd");
  p->readProfile();
  EXPECT_EQ(p->booksDirectory.text().str(), "//srv/share/BOOKS");
  EXPECT_EQ(p->shelvesDirectory.text().str(), "//srv/share/SHELVES");
}

TEST_F(ProfileTest, MediumNamedOnTheCommandLineIsUsedForTheRunOnly)
{
  const fs::path medium = dir_.path() / "medium";
  fs::create_directories(medium / "books");
  fs::create_directories(medium / "Shelves");
  for (const char *storedSource : {"", "/stored/cd"}) {
    if (*storedSource) put("cdromDirectory", storedSource);
    auto p = make({"prog", (medium / "x/..").string()});
    p->readProfile();
    EXPECT_EQ(p->cdromDirectory.text().str(), medium.string()) << storedSource;
    EXPECT_EQ(p->booksDirectory.text().str(), (medium / "books").string());
    EXPECT_EQ(p->shelvesDirectory.text().str(), (medium / "Shelves").string());
    p->writeProfile();
    EXPECT_EQ(stored("cdromDirectory").value_or(""), storedSource);
    // Another source chosen during the run is stored.
    p->cdromDirectory = AVaskDirectory("/chosen");
    p->writeProfile();
    EXPECT_EQ(stored("cdromDirectory").value_or(""), "/chosen");
    store().removeKey("Vaskline", "cdromDirectory");
  }
}

TEST_F(ProfileTest, RunningFromTheInstallDirectoryMakesTheWorkDirectory)
{
  const std::string running = make()->runningDirectory.text().str();
  put("installDirectory", running + "/");
  put("workDirectory", dir_ / "work/shared");
  put("tempDirectory", "/elsewhere");
  auto p = make();
  p->readProfile();
  EXPECT_EQ(p->runningInstalled(), 1);
  EXPECT_TRUE(fs::is_directory(dir_.path() / "work/shared/TEMP"));
  EXPECT_EQ(p->tempDirectory.text().str(), dir_ / "work/shared/TEMP");
}

TEST_F(ProfileTest, StoredValuesAndTheirRules)
{
  put("DatabaseBuilderJCLName", "dbjcl");
  put("internetAddrDirectory", "");
  put("installDirectory", dir_ / "install");
  putInt("selectionType", 0x102);
  writeFile(dir_ / "install", "");
  fs::remove(dir_ / "install");
  fs::create_directories(dir_.path() / "install");
  writeFile(dir_ / "install/kvtmgmtw", "");  // written today

  auto p = make();
  p->readProfile();
  EXPECT_EQ(p->databaseBuilderJCLName.text().str(), "DBJCL");
  EXPECT_EQ(p->internetAddrDirectory.text().str(), AProfileObject::defaultInternetAddress);
  EXPECT_EQ(p->lastInternetAddress.text().str(), AProfileObject::defaultInternetAddress);
  EXPECT_EQ(p->selectionType(), AProfileObject::multipleSelection) << "the low byte";
  EXPECT_EQ(p->installPromptDays(), 0u);
  p->writeProfile();
  EXPECT_EQ(stored("DatabaseBuilderJCLName"), "DBJCL");
  EXPECT_EQ(stored("installPromptDays"), "0");

  put("internetAddrDirectory", "http://a/x  ftp://b/y");
  p->readProfile();
  EXPECT_EQ(p->lastInternetAddress.text().str(), "http://a/x");
}

// Lists that earlier versions stored hold passwords in clear: neither the
// trace nor the store keeps them past the first read and write, and the
// run's transfers still have them.
TEST_F(ProfileTest, PasswordsInAnOldAddressListAreNeitherTracedNorStoredAgain)
{
  const struct {
    const char *stored;
    const char *kept;
    const char *address;  // whose password this run holds; "" when none
  } cases[] = {
      {"ftp://olduser:s3cretA@old.example/books http://a/x", "ftp://olduser@old.example/books http://a/x",
       "ftp://olduser@old.example/books"},
      {"http://a/x ftp://ftp//user2:s3cretB@host2.example", "http://a/x ftp://ftp//user2@host2.example", ""},
      {"ftp//user3:s3cretC@host3.example", "ftp//user3@host3.example", ""},
  };
  const fs::path trace = dir_ / "debug.txt";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    put("internetAddrDirectory", c.stored);
    debug_file.open(trace.string());
    auto p = make();
    p->readProfile();
    p->writeProfile();
    debug_file.close();
    EXPECT_EQ(p->internetAddrDirectory.text().str(), c.kept);
    EXPECT_EQ(stored("internetAddrDirectory"), c.kept);
    std::ifstream in(trace);
    const std::string traced((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(traced.find("internetAddrDirectoryList = "), std::string::npos);
    EXPECT_EQ(traced.find("s3cret"), std::string::npos) << traced;
    if (*c.address) {
      EXPECT_EQ(kvt::foundation::sitePassword(c.address).value_or("").str(), "s3cretA");
    }
  }
}

TEST_F(ProfileTest, AuxKeysComeFromThePackage)
{
  for (int i = 1; i <= 10; ++i) {
    put(("aux" + std::to_string(i) + "Type").c_str(), "OLD" + std::to_string(i));
    put(("aux" + std::to_string(i) + "Directory").c_str(), "/old/" + std::to_string(i));
  }
  auto p = make();
  p->readProfile();
  EXPECT_EQ(p->auxTable[4].str(), "OLD3");
  EXPECT_EQ(p->auxTable[5].str(), "/old/3");

  pkgObject three(" ", " ", " ", "0", "0", "0", "0", "0");
  for (const char *t : {"BOOK", "BKSHELF", "BKINDEX"}) three.addType(t, "F", "4096");
  package = &three;
  p->writeProfile();
  package = nullptr;
  EXPECT_EQ(stored("aux1Type"), "BOOK");
  EXPECT_EQ(stored("aux3Type"), "BKINDEX");
  EXPECT_EQ(stored("aux3Directory"), dataDir() + "/SOFTCOPY");
  EXPECT_EQ(stored("aux4Type"), "OLD4") << "keys no item reaches keep their values";

  pkgObject twelve(" ", " ", " ", "0", "0", "0", "0", "0");
  for (int i = 1; i <= 12; ++i) twelve.addType("T" + std::to_string(i), "V", "255");
  package = &twelve;
  p->writeProfile();
  package = nullptr;
  EXPECT_EQ(stored("aux10Type"), "T10");
  EXPECT_FALSE(stored("aux11Type"));
}

TEST_F(ProfileTest, TwoObjectsWritingDifferentKeysKeepBoth)
{
  auto a = make();
  auto b = make();
  a->readProfile();
  b->readProfile();
  a->setFtpHost("from-a");
  b->setSendHlq("FROMB");
  a->writeProfile();
  b->writeProfile();
  auto c = make();
  c->readProfile();
  EXPECT_EQ(c->ftpHost().str(), "from-a");
  EXPECT_EQ(c->sendHlq().str(), "FROMB");
}

TEST_F(ProfileTest, IgnoredProfileReadsDefaultsAndStoresNothing)
{
  put("ftpHost", "kept");
  putInt("activeView", 4);
  const std::string before = readFile(store().filePath().string());
  auto p = make({"prog", "-PI"});
  EXPECT_FALSE(p->isValid());
  p->readProfile();
  EXPECT_EQ(p->ftpHost().str(), "");
  EXPECT_EQ(p->activeView(), 2);
  EXPECT_EQ(p->installPromptDays(), 0u);
  p->setFtpHost("changed");
  p->writeProfile();
  EXPECT_EQ(readFile(store().filePath().string()), before);
}

// Constructs on a thread of its own: the switches that end the program end
// that thread there (on the primary thread they would end the program).
// True when the constructor returned.
bool constructionReturns(std::vector<IString> args)
{
  bool returned = false;
  IThread thread([&] {
    AProfileObject p(args);
    returned = true;
  });
  thread.waitFor();
  return returned;
}

// A store whose file is a directory: the defaults are read, and the first
// write says in a window which file cannot be written and why; the program
// goes on, and later writes say nothing more.
TEST_F(ProfileTest, AStoreThatIsADirectoryIsSaidOnceAndTheProgramGoesOn)
{
  const fs::path file = dir_.path() / "profiles" / "QVX.profile";
  fs::create_directories(file);
  kvt::uitest::answerMessageBox(IMessageBox::ok);
  auto p = make();
  p->readProfile();
  EXPECT_EQ(p->viewWinRectangle(), AProfileObject::defaultViewRectangle(desktop()));
  p->setFtpHost("host.example");
  p->writeProfile();
  ASSERT_EQ(MessageCapture::shown().size(), 1u);
  EXPECT_NE(MessageCapture::lastText().find(file.string() + ": it is a directory"), std::string::npos)
      << MessageCapture::lastText();
  p->setFtpHost("other.example");
  p->writeProfile();
  EXPECT_EQ(MessageCapture::shown().size(), 1u);
  EXPECT_EQ(p->ftpHost().str(), "other.example");
}

TEST_F(ProfileTest, SwitchesThatEndTheProgram)
{
  put("ftpHost", "x");
  kvt::uitest::answerMessageBox(IMessageBox::ok);
  EXPECT_FALSE(constructionReturns({"prog", "/?", "/PDE"}));
  ASSERT_EQ(MessageCapture::shown().size(), 1u);
  EXPECT_EQ(MessageCapture::lastText(), "Parameters:  \n/Locations - Set source directories\n"
                                        "/PDElete - Delete the profile\n/PIgnore - Ignore the profile; use defaults");
  EXPECT_EQ(MessageCapture::shown().back().icon, 1) << "the list is information, not a warning";
  EXPECT_TRUE(stored("ftpHost")) << "nothing after /? is examined";

  // The source location window cancelled: the program ends.
  kvt::uitest::onModal(15000, [](IFrameWindow &frame) { kvt::uitest::click(*kvt::uitest::control(frame, 15007)); });
  EXPECT_FALSE(constructionReturns({"prog", "/L"}));
  EXPECT_EQ(kvt::uitest::modalRuns().size(), 1u);
  EXPECT_TRUE(stored("ftpHost"));

  EXPECT_FALSE(constructionReturns({"prog", "-pi", "/PDELETE"}));
  EXPECT_FALSE(store().containsApplication("Vaskline"));
  EXPECT_TRUE(constructionReturns({"prog", "-pi"}));
}

}  // namespace

// A temporary place that others may write (a team's TEMP, /tmp itself) is
// not used: the process's own directory stands in for it, the log of a
// transfer does not go there, and the store keeps what the user set. A
// place of the user's own that no one else may write is used as before.
TEST_F(ProfileTest, ATemporaryPlaceOthersMayWriteIsReplacedByTheProcesssOwn)
{
  const auto own = kvt::os::processTemporaryDirectory();
  ASSERT_TRUE(own);
  const fs::path shared = dir_ / "shared", mine = dir_ / "mine";
  fs::create_directories(shared);
  fs::create_directories(mine);
  fs::permissions(shared, fs::perms::all);
  fs::permissions(mine, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const struct {
    fs::path place;
    std::string used;
  } rows[] = {{shared, own->string()}, {"/tmp", own->string()}, {dir_ / "missing", own->string()},
              {mine, mine.string()}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.place.string());
    put("tempDirectory", row.place.string());
    auto p = make();
    p->readProfile();
    EXPECT_EQ(p->tempDirectory.text().str(), row.used);
    EXPECT_EQ(p->temporaryIsProcesssOwn(), row.used != row.place.string());
    p->setFtpHost("host.example");  // something to write
    p->writeProfile();
    EXPECT_EQ(stored("tempDirectory"), row.place.string());
  }
}
