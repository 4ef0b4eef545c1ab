// Which shelves a PC rebuild reads again: a shelf file that is the one the
// last build read (same device, inode, size, write and change times) and
// was last written well before that read is linked from the previous
// catalogue's records of it, neither it nor its cached copy opened, when
// those records give what the shelf gave and the books they link are
// still there; else from its cached copy; any other is read again and its
// copy replaced. The shelves and copies opened are watched with inotify,
// and after every rebuild the catalogue is compared with one built from
// nothing over the same files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogbuildsupport.h"
#include "platform/os/temporaries.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/buildrecord.h"
#include "repository/catalogcheckline.h"
#include "repository/catalogcreatejob.h"
#include "repository/catalogfile.h"
#include "repository/previousrecords.h"
#include "repository/shelfstamps.h"
#include "platform/os/filestamp.h"
#include "repositorytestsupport.h"
#include "support/smbshare.h"
#include "support/sshfsshare.h"

namespace catalogrebuildtest {
namespace {

namespace fs = std::filesystem;

using kvt::buildtest::fileRecords;
using kvt::buildtest::readFile;
using kvt::buildtest::shelfRecords;
using kvt::buildtest::shelfText;
using kvt::buildtest::writeShelf;

constexpr int kShelves = 4;

std::string shelfName(int s) { return "s" + std::to_string(s) + ".bks"; }

// Shelf s lists book s and book m<s>, which is not there; its title is given.
std::string shelfOf(int s, const std::string &title)
{
  return shelfText(shelfName(s), title,
                   {{"b" + std::to_string(s), "Book " + std::to_string(s), ""},
                    {"m" + std::to_string(s), "Missing " + std::to_string(s), ""}});
}

std::string dump(const ACatalog &catalog)
{
  std::set<std::string> lines;
  for (const ACatalogFileObject *f : fileRecords(catalog))
    lines.insert("F " + f->keyField().str() + "|" + f->title().str() + "|" + std::to_string(f->referenceCount()) +
                 "|" + std::to_string(f->missingFromGroup() != nullptr));
  for (const ACatalogGroupObject *g : shelfRecords(catalog))
    lines.insert("S " + g->keyField().str() + "|" + g->title().str() + "|" +
                 std::to_string(g->fileObjectsSet()->numberOfElements()) + "|" +
                 std::to_string(g->missingFileObjectsSet()->numberOfElements()));
  std::string out;
  for (const std::string &line : lines)
    out += line + "\n";
  return out;
}

// Books 1 to kShelves and their shelves, written an hour back.
void writeTree(const fs::path &directory)
{
  for (int s = 1; s <= kShelves; ++s) {
    writeShelf(directory / ("b" + std::to_string(s) + ".boo"), "book");
    writeShelf(directory / shelfName(s), shelfOf(s, "Shelf " + std::to_string(s)));
  }
  ASSERT_TRUE(kvt::buildtest::backdateFiles(directory));
}

// The file a catalogue writes.
std::string writtenFile(ACatalog &catalog, const ARepository &repository)
{
  EXPECT_EQ(kvt::catalog::CatalogFile(catalog).write(1), 0);
  return readFile(fs::path(repository.catalogFilename().str()));
}

// The catalogue of the files in directory built from nothing, into a cache
// of its own, and the file it writes.
struct FromNothing {
  std::string records;
  std::string file;
};
FromNothing fromNothing(const fs::path &directory)
{
  ARepository fresh;
  kvt::test::describeLocal(fresh, "From nothing", IString(directory.string()));
  ACatalog truth(&fresh, nullptr);
  EXPECT_EQ(kvt::catalog::CreateJob(truth).run(nullptr), 0);
  return {dump(truth), writtenFile(truth, fresh)};
}

std::string builtFromNothing(const fs::path &directory) { return fromNothing(directory).records; }

// A rebuild given the previous records once its scan has completed, as the
// librarian's job gives them.
int rebuildWith(ACatalog &rebuilt, const kvt::catalog::PreviousRecords &records)
{
  return kvt::catalog::CreateJob(rebuilt).run(
      [&]() -> std::optional<const kvt::catalog::PreviousRecords *> { return &records; });
}

// The names of the files opened in one directory while it is watched.
class OpenWatch {
public:
  explicit OpenWatch(const fs::path &directory)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        watch_(fd_ < 0 ? -1 : ::inotify_add_watch(fd_, directory.c_str(), IN_OPEN))
  {
  }
  ~OpenWatch()
  {
    if (fd_ >= 0)
      ::close(fd_);
  }
  OpenWatch(const OpenWatch &) = delete;
  OpenWatch &operator=(const OpenWatch &) = delete;
  bool isValid() const { return watch_ >= 0; }

  // The files opened since the last call (events are queued as the opens
  // happen, so nothing is waited for).
  std::set<std::string> opened()
  {
    std::set<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0)
        return names;
      for (ssize_t at = 0; at < got;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        if (event->len > 0)
          names.insert(event->name);
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
  }

private:
  int fd_;
  int watch_;
};

struct Case {
  const char *name;
  // Before the first build: true leaves shelf 2 as just written (not an
  // hour old like the other files).
  bool shelf2Fresh;
  // After the first build, with the tree, the shelves directory and the
  // cache directory.
  std::function<void(const fs::path &directory, const fs::path &cache)> change;
  std::set<std::string> reread;
  // The cached copies opened by the rebuild.
  std::set<std::string> copiesRead = {};
  // A change to the previous catalogue after the first build.
  std::function<void(ACatalog &previous)> edit = {};
};

// Shelf 2 rewritten with other bytes of the same length, its last write
// time put back to what it was: a change within one tick of the time stamp.
void rewriteSameSizeAndTime(const fs::path &directory)
{
  const fs::path shelf = directory / shelfName(2);
  struct stat st{};
  ASSERT_EQ(::stat(shelf.c_str(), &st), 0);
  const std::string after = shelfOf(2, "Shelf X");
  ASSERT_EQ(after.size(), std::size_t(st.st_size));
  writeShelf(shelf, after);
  timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = st.st_mtim;
  ASSERT_EQ(::utimensat(AT_FDCWD, shelf.c_str(), times, 0), 0);
}

// A change to the directory's entries with the directory's last write time
// put back to what it was: a change within one tick of its time stamp. The
// listing is read at every build, so the catalogue must show it.
void keepingDirectoryTime(const fs::path &directory, const std::function<void()> &change)
{
  struct stat st{};
  ASSERT_EQ(::stat(directory.c_str(), &st), 0);
  change();
  timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = st.st_mtim;
  ASSERT_EQ(::utimensat(AT_FDCWD, directory.c_str(), times, 0), 0);
}

const std::set<std::string> kAll = {"s1.bks", "s2.bks", "s3.bks", "s4.bks"};

// The record's inode and last write, or none when it is not there.
std::optional<std::pair<ino_t, std::int64_t>> recordIdentity(const fs::path &cache)
{
  struct stat st{};
  if (::stat(kvt::catalog::ShelfStamps::pathFor(cache).c_str(), &st) != 0)
    return std::nullopt;
  return std::pair{st.st_ino, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

const Case kCases[] = {
    {"unchanged", false, [](const fs::path &, const fs::path &) {}, {}},
    {"written just before the last build's read, unchanged since", true,
     [](const fs::path &, const fs::path &) {}, {"s2.bks"}},
    {"rewritten just after the last build's read, same size and write time", true,
     [](const fs::path &d, const fs::path &) { rewriteSameSizeAndTime(d); }, {"s2.bks"}},
    {"rewritten long after, same size, its old write time put back", false,
     [](const fs::path &d, const fs::path &) { rewriteSameSizeAndTime(d); }, {"s2.bks"}},
    {"replaced by another file of the same size and write time", false,
     [](const fs::path &d, const fs::path &) {
       struct stat st{};
       ASSERT_EQ(::stat((d / shelfName(2)).c_str(), &st), 0);
       writeShelf(d / "new.tmp", shelfOf(2, "Shelf X"));
       timespec times[2]{};
       times[0].tv_nsec = UTIME_OMIT;
       times[1] = st.st_mtim;
       ASSERT_EQ(::utimensat(AT_FDCWD, (d / "new.tmp").c_str(), times, 0), 0);
       fs::rename(d / "new.tmp", d / shelfName(2));
     },
     {"s2.bks"}},
    {"grown", false,
     [](const fs::path &d, const fs::path &) { writeShelf(d / shelfName(2), shelfOf(2, "Shelf two, longer")); },
     {"s2.bks"}},
    {"its cached copy changed", false,
     [](const fs::path &, const fs::path &cache) { writeShelf(cache / "S2.BKS", shelfOf(2, "Cached")); },
     {"s2.bks"}, {"S2.BKS"}},
    {"its cached copy gone", false, [](const fs::path &, const fs::path &cache) { fs::remove(cache / "S2.BKS"); },
     {"s2.bks"}},
    {"the record of the last build missing", false,
     [](const fs::path &, const fs::path &cache) {
       fs::remove(kvt::catalog::ShelfStamps::pathFor(cache));
     },
     kAll},
    {"the record of the last build cut short", false,
     [](const fs::path &, const fs::path &cache) {
       const fs::path record = kvt::catalog::ShelfStamps::pathFor(cache);
       const std::string text = readFile(record);
       kvt::test::writeFile(record, text.substr(0, text.rfind("end ")));
     },
     kAll},
    {"a book of shelf 3 gone: a placeholder takes the name as the shelf spells it", false,
     [](const fs::path &d, const fs::path &) { fs::remove(d / "b3.boo"); }, {}, {"S3.BKS"}},
    {"a book shelf 3 was missing has come: linked in the shelf's order", false,
     [](const fs::path &d, const fs::path &) { writeShelf(d / "m3.boo", "book"); }, {}, {"S3.BKS"}},
    {"a book no shelf lists added, the directory's write time put back", false,
     [](const fs::path &d, const fs::path &) {
       keepingDirectoryTime(d, [&] { writeShelf(d / "loose.boo", "book"); });
     },
     {}},
    {"a book of shelf 4 renamed, the directory's write time put back", false,
     [](const fs::path &d, const fs::path &) {
       keepingDirectoryTime(d, [&] { fs::rename(d / "b4.boo", d / "c4.boo"); });
     },
     {}, {"S4.BKS"}},
    {"a book rewritten in place with another size: its record does not change", false,
     [](const fs::path &d, const fs::path &) { writeShelf(d / "b1.boo", "a longer book"); }, {}},
    {"the previous catalogue's title of a book of shelf 3 not the shelf's", false,
     [](const fs::path &, const fs::path &) {}, {}, {"S3.BKS"},
     [](ACatalog &previous) { kvt::buildtest::realFile(previous, "B3.BOO")->setTitle("Changed since"); }},
    {"the previous catalogue without shelf 3's record", false, [](const fs::path &, const fs::path &) {}, {},
     {"S3.BKS"},
     [](ACatalog &previous) {
       ACatalogGroupObject *shelf = kvt::buildtest::shelfRecord(previous, "S3.BKS");
       ASSERT_NE(shelf, nullptr);
       previous.groupObjectsSet()->removeElementWithKey(shelf->keyField());
       shelf->fileObjectPtr()->setGroupObjectPtr(nullptr);
       delete shelf;
     }},
};

// Runs the table with each case's tree where treeFor puts it (the work
// directory and cache stay local). Where the file system keeps no change
// time of its own, no stamp is trusted: every shelf is read at every build.
void runTable(const std::function<fs::path(const kvt::test::RepositoryProfile &, std::size_t)> &treeFor)
{
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case &c = kCases[i];
    SCOPED_TRACE(c.name);
    kvt::test::RepositoryProfile profile;
    const fs::path directory = treeFor(profile, i);
    writeTree(directory);
    const bool everyShelfRead = !kvt::os::stampClockOffsetNs(directory).has_value();
    if (c.shelf2Fresh)
      writeShelf(directory / shelfName(2), shelfOf(2, "Shelf 2"));
    ARepository repository;
    kvt::test::describeLocal(repository, "Rebuilt", IString(directory.string()));
    const fs::path cache(repository.cacheDirectory().text().str());

    ACatalog first(&repository, nullptr);
    ASSERT_EQ(kvt::catalog::CreateJob(first).run(nullptr), 0);
    ASSERT_TRUE(fs::exists(kvt::catalog::ShelfStamps::pathFor(cache)));
    c.change(directory, cache);
    if (c.edit)
      c.edit(first);

    OpenWatch watch(directory), copies(cache);
    ASSERT_TRUE(watch.isValid() && copies.isValid());
    const auto recordBefore = recordIdentity(cache);
    ACatalog rebuilt(&repository, nullptr);
    ASSERT_EQ(kvt::catalog::CreateJob(rebuilt).run(&first), 0);
    std::set<std::string> opened = watch.opened();
    std::erase_if(opened, [](const std::string &name) { return kvt::os::prim::isTemporaryName(name); });
    EXPECT_EQ(opened, everyShelfRead ? kAll : c.reread);
    EXPECT_EQ(copies.opened(), everyShelfRead ? std::set<std::string>{} : c.copiesRead);
    // The record is written again exactly when a shelf was read again:
    // only then has a stamp changed.
    if (!everyShelfRead) {
      const auto recordAfter = recordIdentity(cache);
      ASSERT_TRUE(recordAfter.has_value());
      EXPECT_EQ(recordAfter == recordBefore, c.reread.empty());
    }

    // The records, and the file byte for byte: index numbers, order,
    // titles, dates and links as a build from nothing gives them.
    const FromNothing truth = fromNothing(directory);
    EXPECT_EQ(dump(rebuilt), truth.records);
    EXPECT_EQ(writtenFile(rebuilt, repository), truth.file);
    for (int s = 1; s <= kShelves; ++s)
      EXPECT_EQ(readFile(cache / ("S" + std::to_string(s) + ".BKS")), readFile(directory / shelfName(s))) << s;
  }
}

TEST(CatalogRebuildTest, OnlyShelvesNotKnownUnchangedAreReadAgainAndTheCatalogueIsTheDisks)
{
  runTable([](const kvt::test::RepositoryProfile &profile, std::size_t) { return profile.base() / "tree"; });
}

// sshfs reports the write time as the change time, in whole seconds, and
// makes inode numbers per path: a rewrite with its old write time put back
// (cp -p, rsync -t, an archive unpacked) shows in no stamp there.
TEST(CatalogRebuildTest, OnSshfsEveryShelfIsReadAgainAndTheCatalogueIsTheDisks)
{
  kvt::test::SshfsShare share;
  if (!share.ready())
    GTEST_SKIP() << share.whyNot();
  EXPECT_EQ(kvt::os::stampClockOffsetNs(share.a()), std::nullopt);
  runTable([&](const kvt::test::RepositoryProfile &, std::size_t i) { return share.a() / ("tree" + std::to_string(i)); });
}

// The FUSE SMB client: whether its stamps can be trusted is found out by a
// probe file made in the shelves' directory; either way the catalogue is the
// disk's, and the probe leaves nothing behind.
TEST(CatalogRebuildTest, OnTheSmbClientTheCatalogueIsTheDisks)
{
  kvt::test::SmbShare share;
  if (!share.ready())
    GTEST_SKIP() << share.whyNot();
  runTable([&](const kvt::test::RepositoryProfile &, std::size_t i) { return share.a() / ("tree" + std::to_string(i)); });
  for (const auto &tree : fs::directory_iterator(share.served()))
    for (const auto &entry : fs::directory_iterator(tree.path()))
      EXPECT_FALSE(kvt::os::prim::isTemporaryName(entry.path().filename().string())) << entry.path();
}

// A probe left by a process that ended while it probed (killed) goes with
// the next probe of its directory, as any writer's temporary goes with the
// next write there.
TEST(CatalogRebuildTest, AProbeLeftByAnEndedProcessGoesWithTheNextProbe)
{
  kvt::test::SmbShare share;
  if (!share.ready())
    GTEST_SKIP() << share.whyNot();
  const fs::path dir = share.a() / "tree";
  fs::create_directories(dir);
  const pid_t prober = ::fork();
  if (prober == 0) {
    fs::path temp;
    ::_exit(kvt::os::prim::createTemporaryFile(dir / "clock", 0600, temp) >= 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(prober, &status, 0), prober);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto temporaries = [&] {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
      if (kvt::os::prim::isTemporaryName(entry.path().filename().string()))
        names.push_back(entry.path().filename().string());
    return names;
  };
  ASSERT_EQ(temporaries().size(), 1u);
  (void)kvt::os::stampClockOffsetNs(dir);
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// The previous catalogue read from its file: the build that recorded the
// shelves' stamps may not have written it (a failed write leaves the one
// before). A shelf is linked from the file's records only where they give
// what the shelf gave; else its cached copy is read.
TEST(CatalogRebuildTest, RecordsOfTheCatalogueFileStandForAShelfOnlyWhereTheShelfMadeThem)
{
  kvt::test::RepositoryProfile profile;
  const fs::path directory = profile.base() / "tree";
  writeTree(directory);
  ARepository repository;
  kvt::test::describeLocal(repository, "From its file", IString(directory.string()));
  const fs::path cache(repository.cacheDirectory().text().str());
  // Read with the files' names and without them, as the librarian reads
  // for a local build: the same catalogue.
  const auto rebuildFromFile = [&](std::set<std::string> copiesRead) {
    using Names = kvt::catalog::CatalogFile::PreviousNames;
    for (const Names names : {Names::kept, Names::left}) {
      SCOPED_TRACE(names == Names::kept ? "names kept" : "names left");
      kvt::catalog::PreviousRecords records;
      ACatalog reading(&repository, nullptr);
      kvt::catalog::CatalogFile readingFile(reading);
      ASSERT_EQ(readingFile.readPrevious(records, names), 0);
      if (names == Names::left) {
        // A key made from the names cannot be made: said, not made empty.
        ASSERT_FALSE(records.files().empty());
        std::string key;
        EXPECT_THROW(kvt::catalog::PreviousKeys(records, ACatalog::repositoryNameKey).append(records.files()[0], key),
                     std::logic_error);
      }
      OpenWatch watch(directory), copies(cache);
      ASSERT_TRUE(watch.isValid() && copies.isValid());
      ACatalog rebuilt(&repository, nullptr);
      ASSERT_EQ(rebuildWith(rebuilt, records), 0);
      EXPECT_EQ(watch.opened(), std::set<std::string>{});
      EXPECT_EQ(copies.opened(), copiesRead);
      EXPECT_EQ(dump(rebuilt), builtFromNothing(directory));
    }
  };

  ACatalog first(&repository, nullptr);
  kvt::catalog::CatalogFile firstFile(first);
  ASSERT_EQ(kvt::catalog::CreateJob(first).run(nullptr), 0);
  ASSERT_EQ(firstFile.write(1), 0);
  {
    SCOPED_TRACE("the file the last build wrote");
    rebuildFromFile({});
  }
  // Shelf 2 changes, is rebuilt, but that catalogue is never written.
  writeShelf(directory / shelfName(2), shelfOf(2, "Shelf two, longer"));
  ASSERT_TRUE(kvt::buildtest::backdateFiles(directory));
  ACatalog unwritten(&repository, nullptr);
  ASSERT_EQ(kvt::catalog::CreateJob(unwritten).run(&first), 0);
  {
    SCOPED_TRACE("a file older than the last build");
    rebuildFromFile({"S2.BKS"});
  }
}

// The catalogue file after a rebuild's write: left as it was, bytes, inode
// and last write time, when the new text is the one it holds; else
// replaced by the new text, whatever it held meanwhile.
TEST(CatalogRebuildTest, AnUnchangedCatalogueFileIsLeftAsItWas)
{
  struct Case {
    const char *name;
    std::function<void(const fs::path &directory, const fs::path &file)> change;
    bool stays;
    bool textAsFirst = true;  // the text the first build wrote
  };
  const Case cases[] = {
      {"nothing changed", [](const fs::path &, const fs::path &) {}, true},
      {"a shelf's title changed",
       [](const fs::path &d, const fs::path &) {
         writeShelf(d / shelfName(3), shelfOf(3, "Shelf three, again"));
         ASSERT_TRUE(kvt::buildtest::backdateFiles(d));
       },
       false, false},
      {"the file changed since, same size",
       [](const fs::path &, const fs::path &f) {
         std::string text = readFile(f);
         const auto at = text.find("Shelf 3");
         ASSERT_NE(at, std::string::npos);
         text[at] = 'T';
         kvt::test::writeFile(f, text);
       },
       false},
      {"the file without its last line",
       [](const fs::path &, const fs::path &f) {
         const std::string text = readFile(f);
         kvt::test::writeFile(f, text.substr(0, text.rfind("[catalogCheck]")));
       },
       false},
      {"the file with more after its last line",
       [](const fs::path &, const fs::path &f) { kvt::test::writeFile(f, readFile(f) + "more\r\n"); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kvt::test::RepositoryProfile profile;
    const fs::path directory = profile.base() / "tree";
    writeTree(directory);
    ARepository repository;
    kvt::test::describeLocal(repository, "Written", IString(directory.string()));
    const fs::path file(repository.catalogFilename().str());

    ACatalog first(&repository, nullptr);
    kvt::catalog::CatalogFile firstFile(first);
    ASSERT_EQ(kvt::catalog::CreateJob(first).run(nullptr), 0);
    ASSERT_EQ(firstFile.write(1), 0);
    // An hour back: a write now would give it another time.
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = std::time(nullptr) - 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const std::string written = readFile(file);
    c.change(directory, file);
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    ACatalog rebuilt(&repository, nullptr);
    kvt::catalog::CatalogFile rebuiltFile(rebuilt);
    ASSERT_EQ(kvt::catalog::CreateJob(rebuilt).run(&first), 0);
    ASSERT_EQ(rebuiltFile.write(1), 0);
    struct stat after{};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                  after.st_mtim.tv_nsec == before.st_mtim.tv_nsec,
              c.stays);
    EXPECT_EQ(readFile(file) == written, c.textAsFirst);
    ACatalog again(&repository, nullptr);
    kvt::catalog::CatalogFile againFile(again);
    ASSERT_EQ(againFile.read(), 0);
    ASSERT_EQ(again.changeKey(ACatalog::nameTypeKey), 0);
    EXPECT_EQ(dump(again), builtFromNothing(directory));
    // Nothing left beside it.
    std::vector<std::string> beside;
    for (const auto &entry : fs::directory_iterator(file.parent_path()))
      if (entry.path().filename().string().starts_with("." + file.filename().string()))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{});
  }
}

// The record lies in the work directory, which a team shares: a link
// planted at its name is replaced, and the file it named stays as it was.
TEST(CatalogRebuildTest, ALinkAtTheRecordsNameIsReplacedNotFollowed)
{
  kvt::test::RepositoryProfile profile;
  const fs::path directory = profile.base() / "tree";
  writeShelf(directory / shelfName(1), shelfOf(1, "Shelf 1"));
  ARepository repository;
  kvt::test::describeLocal(repository, "Linked", IString(directory.string()));
  const fs::path record = kvt::catalog::ShelfStamps::pathFor(fs::path(repository.cacheDirectory().text().str()));
  kvt::test::writeFile(profile.base() / "victim", "mine");
  fs::create_symlink(profile.base() / "victim", record);

  ACatalog built(&repository, nullptr);
  ASSERT_EQ(kvt::catalog::CreateJob(built).run(nullptr), 0);
  EXPECT_EQ(readFile(profile.base() / "victim"), "mine");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(record)));
}

// Shelves are read and their stamps looked at a batch ahead of their
// linking. Over several batches, with changed shelves on either side of
// their bounds and one whose book is gone, the rebuild from the catalogue
// file reads only those and is a build from nothing, byte for byte.
TEST(CatalogRebuildTest, ARebuildOverManyReadAheadBatchesIsABuildFromNothing)
{
  constexpr int kMany = 600;
  kvt::test::RepositoryProfile profile;
  const fs::path directory = profile.base() / "tree";
  for (int s = 1; s <= kMany; ++s) {
    writeShelf(directory / ("b" + std::to_string(s) + ".boo"), "book");
    writeShelf(directory / shelfName(s), shelfOf(s, "Shelf " + std::to_string(s)));
  }
  ASSERT_TRUE(kvt::buildtest::backdateFiles(directory));
  if (!kvt::os::stampClockOffsetNs(directory))
    GTEST_SKIP() << "stamps here cannot show a change";
  ARepository repository;
  kvt::test::describeLocal(repository, "Many batches", IString(directory.string()));
  const fs::path cache(repository.cacheDirectory().text().str());
  {
    ACatalog first(&repository, nullptr);
    ASSERT_EQ(kvt::catalog::CreateJob(first).run(nullptr), 0);
    ASSERT_EQ(kvt::catalog::CatalogFile(first).write(1), 0);
  }
  std::set<std::string> changed;
  for (const int s : {1, 255, 256, 257, 511, 512, 513, kMany}) {
    writeShelf(directory / shelfName(s), shelfOf(s, "Changed " + std::to_string(s)));
    changed.insert(shelfName(s));
  }
  fs::remove(directory / "b300.boo");

  kvt::catalog::PreviousRecords records;
  ACatalog reading(&repository, nullptr);
  ASSERT_EQ(kvt::catalog::CatalogFile(reading).readPrevious(records, kvt::catalog::CatalogFile::PreviousNames::left),
            0);
  OpenWatch watch(directory), copies(cache);
  ASSERT_TRUE(watch.isValid() && copies.isValid());
  ACatalog rebuilt(&repository, nullptr);
  ASSERT_EQ(rebuildWith(rebuilt, records), 0);
  std::set<std::string> opened = watch.opened();
  std::erase_if(opened, [](const std::string &name) { return kvt::os::prim::isTemporaryName(name); });
  EXPECT_EQ(opened, changed);
  // Its records no longer give the shelf's links: read from its copy.
  EXPECT_EQ(copies.opened(), std::set<std::string>{"S300.BKS"});
  const FromNothing truth = fromNothing(directory);
  EXPECT_EQ(dump(rebuilt), truth.records);
  EXPECT_EQ(writtenFile(rebuilt, repository), truth.file);
}

// A rebuild from the catalogue file as the librarian makes it: with the
// record beside the cache, if any, as what lets it keep the file; the
// previous records read only once it goes on; its catalogue written and
// the build recorded. CreateJob::kept, 0, or the job's failure.
int rebuildFromFile(ARepository &repository)
{
  const fs::path file(repository.catalogFilename().str());
  const fs::path cache(repository.cacheDirectory().text().str());
  kvt::catalog::PreviousRecords records;
  ACatalog reading(&repository, nullptr);
  const kvt::catalog::CreateJob::PreviousCatalog previous =
      [&]() -> std::optional<const kvt::catalog::PreviousRecords *> {
    // A file that does not read whole: built without it, as the user may
    // choose.
    if (kvt::catalog::CatalogFile(reading).readPrevious(records, kvt::catalog::CatalogFile::PreviousNames::left) != 0)
      return nullptr;
    return &records;
  };
  ACatalog rebuilt(&repository, nullptr);
  kvt::catalog::CreateJob job(rebuilt);
  const std::optional<kvt::catalog::BuildRecord> record =
      kvt::catalog::BuildRecord::load(kvt::catalog::BuildRecord::pathFor(cache));
  const int result =
      record ? job.run(previous, {.record = *record,
                                  .checkFile = {},
                                  .fileHolds = [&] { return kvt::catalog::checkedDigest(file) == record->catalogue; },
                                  .goingOn = {}})
             : job.run(previous);
  if (result == 0) {
    kvt::catalog::CatalogFile written(rebuilt);
    EXPECT_EQ(written.write(0), 0);
    job.recordWritten(written, true);
  }
  return result;
}

// A rebuild keeps the catalogue file, making no record and opening no copy,
// only where the last build went from the same directories, names,
// settings, stamps and catalogue, and either went from no catalogue or
// linked every shelf from that catalogue's records and wrote it back; the
// file must still be one whole writing and every shelf unchanged since its
// stamp, or read again and giving the links recorded with it (its copy and
// stamp replaced, so that the next rebuild reads nothing). The file is then
// what a build from nothing writes. Any other change makes the build. Each
// case after the first build alone, and after a rebuild that wrote back
// what it read.
TEST(CatalogRebuildTest, ARebuildKeepsTheCatalogueFileOnlyWhereABuildWouldWriteItAgain)
{
  struct Case {
    const char *name;
    std::function<void(const fs::path &directory, const fs::path &cache, const fs::path &file,
                       ARepository &repository)>
        change;
    bool kept;
    // The shelves a kept build read again.
    std::set<std::string> read = {};
    // The catalogue written is the one a build from nothing writes: not
    // where a book's title and date came from the catalogue before.
    bool asFromNothing = true;
  };
  // Shelf s's last write a minute back, its text as it was.
  const auto touch = [](const fs::path &d, int s) {
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = std::time(nullptr) - 60;
    ASSERT_EQ(::utimensat(AT_FDCWD, (d / shelfName(s)).c_str(), times, 0), 0);
  };
  const auto editFile = [](const fs::path &file, const std::function<void(std::string &)> &edit) {
    std::string text = readFile(file);
    edit(text);
    kvt::test::writeFile(file, text);
  };
  const Case cases[] = {
      {"nothing changed", [](const fs::path &, const fs::path &, const fs::path &, ARepository &) {}, true},
      {"a book rewritten in place with another size",
       [](const fs::path &d, const fs::path &, const fs::path &, ARepository &) {
         writeShelf(d / "b1.boo", "a longer book");
       },
       true},
      {"a shelf grown",
       [](const fs::path &d, const fs::path &, const fs::path &, ARepository &) {
         writeShelf(d / shelfName(2), shelfOf(2, "Shelf two, longer"));
       },
       false},
      {"two shelves touched, their texts the same: read again",
       [&](const fs::path &d, const fs::path &, const fs::path &, ARepository &) {
         touch(d, 2);
         touch(d, 4);
       },
       true, {"s2.bks", "s4.bks"}},
      {"a shelf's cached copy gone, the shelf unchanged: read again",
       [](const fs::path &, const fs::path &cache, const fs::path &, ARepository &) {
         fs::remove(cache / "S2.BKS");
       },
       true, {"s2.bks"}},
      {"a shelf touched, another grown",
       [&](const fs::path &d, const fs::path &, const fs::path &, ARepository &) {
         touch(d, 1);
         writeShelf(d / shelfName(2), shelfOf(2, "Shelf two, longer"));
       },
       false},
      {"a shelf rewritten with the same size, its write time put back",
       [](const fs::path &d, const fs::path &, const fs::path &, ARepository &) { rewriteSameSizeAndTime(d); },
       false},
      {"a book no shelf lists added, the directory's write time put back",
       [](const fs::path &d, const fs::path &, const fs::path &, ARepository &) {
         keepingDirectoryTime(d, [&] { writeShelf(d / "loose.boo", "book"); });
       },
       false},
      {"a book of a shelf gone",
       [](const fs::path &d, const fs::path &, const fs::path &, ARepository &) { fs::remove(d / "b3.boo"); },
       false},
      {"the shelves' stamps gone",
       [](const fs::path &, const fs::path &cache, const fs::path &, ARepository &) {
         fs::remove(kvt::catalog::ShelfStamps::pathFor(cache));
       },
       false},
      {"the build record cut short",
       [&](const fs::path &, const fs::path &cache, const fs::path &, ARepository &) {
         editFile(kvt::catalog::BuildRecord::pathFor(cache), [](std::string &text) { text.resize(text.size() / 2); });
       },
       false},
      {"the catalogue file changed under its check line",
       [&](const fs::path &, const fs::path &, const fs::path &file, ARepository &) {
         editFile(file, [](std::string &text) {
           const auto at = text.find("Shelf 3");
           ASSERT_NE(at, std::string::npos);
           text[at] = 'T';
         });
       },
       false},
      {"the catalogue file written again with another title",
       [](const fs::path &, const fs::path &, const fs::path &, ARepository &repository) {
         ACatalog edited(&repository, nullptr);
         kvt::catalog::CatalogFile editedFile(edited);
         ASSERT_EQ(editedFile.read(), 0);
         ASSERT_EQ(edited.changeKey(ACatalog::nameTypeKey), 0);
         kvt::buildtest::realFile(edited, "B3.BOO")->setTitle("Changed since");
         ASSERT_EQ(editedFile.write(1), 0);
       },
       false},
      {"the repository's directory line spelled otherwise",
       [](const fs::path &d, const fs::path &, const fs::path &, ARepository &repository) {
         repository.setSoftcopyDirectories(IString((d / ".").string()));
       },
       false},
      {"a shelf added, the directory's write time put back",
       [](const fs::path &d, const fs::path &, const fs::path &, ARepository &) {
         keepingDirectoryTime(d, [&] {
           writeShelf(d / shelfName(kShelves + 1), shelfOf(kShelves + 1, "Shelf 5"));
           ASSERT_TRUE(kvt::buildtest::backdateFiles(d));
         });
       },
       false},
      {"a shelf removed, the directory's write time put back",
       [](const fs::path &d, const fs::path &, const fs::path &, ARepository &) {
         keepingDirectoryTime(d, [&] { fs::remove(d / shelfName(3)); });
       },
       false, {}, false},
  };
  for (const bool afterRebuild : {false, true})
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(afterRebuild ? "after a rebuild that wrote back what it read" : "after the first build");
    kvt::test::RepositoryProfile profile;
    const fs::path directory = profile.base() / "tree";
    writeTree(directory);
    if (!kvt::os::stampClockOffsetNs(directory))
      GTEST_SKIP() << "stamps here cannot show a change";
    ARepository repository;
    kvt::test::describeLocal(repository, "Kept", IString(directory.string()));
    const fs::path cache(repository.cacheDirectory().text().str());
    const fs::path file(repository.catalogFilename().str());
    // The first build, from no catalogue file, records what it went from.
    ASSERT_EQ(rebuildFromFile(repository), 0);
    const fs::path buildRecord = kvt::catalog::BuildRecord::pathFor(cache);
    ASSERT_TRUE(kvt::catalog::BuildRecord::load(buildRecord).has_value());
    if (afterRebuild) {
      // Without the record the rebuild is made, and writes back what it read.
      ASSERT_TRUE(fs::remove(buildRecord));
      ASSERT_EQ(rebuildFromFile(repository), 0);
      ASSERT_TRUE(kvt::catalog::BuildRecord::load(buildRecord).has_value());
    }
    c.change(directory, cache, file, repository);

    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const std::string text = readFile(file);
    OpenWatch watch(directory), copies(cache);
    ASSERT_TRUE(watch.isValid() && copies.isValid());
    const int result = rebuildFromFile(repository);
    EXPECT_EQ(result, c.kept ? kvt::catalog::CreateJob::kept : 0);
    if (c.kept) {
      EXPECT_EQ(watch.opened(), c.read);
      EXPECT_EQ(copies.opened(), std::set<std::string>{});
      struct stat after{};
      ASSERT_EQ(::stat(file.c_str(), &after), 0);
      EXPECT_TRUE(after.st_ino == before.st_ino && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec);
      EXPECT_EQ(readFile(file), text);
      // What was read again is recorded: the next rebuild reads nothing.
      OpenWatch nextWatch(directory), nextCopies(cache);
      ASSERT_TRUE(nextWatch.isValid() && nextCopies.isValid());
      EXPECT_EQ(rebuildFromFile(repository), kvt::catalog::CreateJob::kept);
      EXPECT_EQ(nextWatch.opened(), std::set<std::string>{});
      EXPECT_EQ(nextCopies.opened(), std::set<std::string>{});
      for (const std::string &shelf : c.read) {
        std::string leaf = shelf;
        for (char &ch : leaf) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(readFile(cache / leaf), readFile(directory / shelf)) << leaf;
      }
    }
    if (c.asFromNothing) {
      EXPECT_EQ(readFile(file), fromNothing(fs::path(repository.softcopyDirectories().str())).file);
    }
  }
}

// A first build records what it went from only where a rebuild from its
// catalogue would write that catalogue again. A rebuild gives the first
// record of each key the days of the previous records of that key where it
// has none: two shelves that miss one book make a placeholder each, and
// where the first of them is undated the rebuild dates it from the second.
TEST(CatalogRebuildTest, AFirstBuildIsRecordedOnlyWhereARebuildWouldWriteItsCatalogueAgain)
{
  // Shelf s lists book s and the missing book mx, undated where asked.
  const auto shelfMissingX = [](int s, bool undated) {
    std::string text = shelfText(shelfName(s), "Shelf " + std::to_string(s),
                                 {{"b" + std::to_string(s) + ".boo", "Book " + std::to_string(s), ""},
                                  {"mx.boo", "Missing X", ""}});
    // A date that is none: day 0.
    if (undated)
      text.replace(text.rfind("04/01/24"), 8, "00/00/00");
    return text;
  };
  struct Case {
    const char *name;
    bool firstUndated, secondUndated;
  };
  const Case cases[] = {
      {"both shelves date the missing book", false, false},
      {"the first shelf leaves it undated", true, false},
      {"the second shelf leaves it undated", false, true},
  };
  int unrecorded = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kvt::test::RepositoryProfile profile;
    const fs::path directory = profile.base() / "tree";
    for (int s = 1; s <= 2; ++s) {
      writeShelf(directory / ("b" + std::to_string(s) + ".boo"), "book");
      writeShelf(directory / shelfName(s), shelfMissingX(s, s == 1 ? c.firstUndated : c.secondUndated));
    }
    ASSERT_TRUE(kvt::buildtest::backdateFiles(directory));
    if (!kvt::os::stampClockOffsetNs(directory))
      GTEST_SKIP() << "stamps here cannot show a change";
    ARepository repository;
    kvt::test::describeLocal(repository, "Recorded", IString(directory.string()));
    const fs::path buildRecord = kvt::catalog::BuildRecord::pathFor(fs::path(repository.cacheDirectory().text().str()));
    const fs::path file(repository.catalogFilename().str());

    ASSERT_EQ(rebuildFromFile(repository), 0);
    const bool recorded = fs::exists(buildRecord);
    unrecorded += recorded ? 0 : 1;
    const std::string first = readFile(file);
    // Where it kept the file, the rebuild would have written this.
    fs::remove(buildRecord);
    ASSERT_EQ(rebuildFromFile(repository), 0);
    EXPECT_EQ(recorded, readFile(file) == first);
  }
  // The table holds a first build that a rebuild changes.
  EXPECT_GT(unrecorded, 0);
}

}  // namespace
}  // namespace catalogrebuildtest
