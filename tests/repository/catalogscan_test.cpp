// The talking side of a catalogue build against the FTP peer (pyftpdlib) in
// its data-set and UNIX dialects and against real PC directories: what is
// listed, what is fetched, the questions on refusals, the progress window's
// Cancel, the cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "foundation/aleafmarkshelf.h"
#include "foundation/aprofileobject.h"
#include "foundation/atracequeue.h"
#include "ftp/aftplogonparameters.h"
#include "librarian/buildquestionboxes.h"
#include "ftp/aftpsession.h"
#include "peers/peerprocess.h"
#include "platform/os/ithread.h"
#include "platform/os/temporaries.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/iwindow.h"
#include "platform/ui/uitest.h"
#include "repository/acatalogscan.h"
#include "repository/shelfstamps.h"
#include "support/filecontents.h"
#include "support/tempdir.h"
#include "support/deadline.h"

namespace fs = std::filesystem;
using kvt::catalog::ListedFile;

namespace {

// The Cancel test finds the progress window and its button by these two numbers, so they have to
// stay equal to the ids the window is built with.
constexpr unsigned long kProgressFrameId = 15000;
constexpr unsigned long kProgressCancelId = 15002;

// Stands in for the rule that turns a catalogue line into a directory, and is handed to both
// listPc and processShelves. A relative line such as "relative/line" gives nullopt, which listPc
// reports as "names no directory here".
std::optional<fs::path> absoluteOnly(const IString &line)
{
  fs::path path(line.str());
  if (!path.is_absolute())
    return std::nullopt;
  return path;
}

// The catalogue's side as a test sees it: files taken once per key, shelves
// linked or dropped with what their temporary copies held.
struct Catalogue {
  std::vector<ListedFile> files;
  std::set<std::string> keys;
  std::vector<std::string> linked, dropped;  // shelf names, in the order handled
  std::vector<std::string> shelfTexts;
  std::vector<fs::path> copies;  // where each shelf was read from

  // The returned function holds a pointer to this object, so the Catalogue must stay in place
  // while the scan uses it. False tells the scan that a file with the same key was already taken;
  // such a file is not added to files.
  ACatalogScan::FileSink sink()
  {
    return [this](const ListedFile &f) {
      if (!keys.insert(f.key.str()).second)
        return false;
      files.push_back(f);
      return true;
    };
  }
};

class CatalogScanTest : public ::testing::Test {
protected:
  // The cache directory is left out on purpose: tests that need one with content create it, and
  // one test lets commitCache make it.
  void SetUp() override
  {
    fs::create_directories(root_);
    fs::create_directories(temp_);
  }
  // QUIT goes out first, then the session goes, then the peer, so the client never outlives its
  // server while still connected. Looping tests also call this by hand after each case; the null
  // check and the resets make the fixture's own later call do nothing.
  void TearDown() override
  {
    if (session_)
      session_->ftpIssueCommand(".QUIT");
    session_.reset();
    peer_.reset();
  }

  // Starts a new peer over root_ and logs on to it. The config is the peer's JSON text, used here
  // for listing forms and faults. A failed ASSERT leaves only this method, not the calling test,
  // which would then run on with an unopened session.
  void connect(const std::string &dialect, const std::string &config = {})
  {
    // Assigning here destroys any earlier peer while session_ would still be connected to it, so a
    // loop has to end its session before it calls connect again.
    peer_ = kvt::test::startFtpPeer(root_, dialect, config);
    session_ = std::make_unique<AFtpSession>(0, nullptr);
    AFtpLogonParameters logon(peer_->host(), kvt::test::kPeerFtpUser, kvt::test::kPeerFtpPassword, "",
                              IString(unsigned(peer_->port())));
    ASSERT_EQ(session_->ftpOpenConnection(&logon), 2);
  }

  // Returns the peer's logged lines that start with the verb, whole and in the order logged. Each
  // connect starts a new peer, so counts cover one case; the peer must still be running, as peer_
  // is dereferenced.
  std::vector<std::string> commands(const std::string &verb) const
  {
    std::vector<std::string> found;
    for (const std::string &line : peer_->logLines())
      if (line.rfind(verb, 0) == 0)
        found.push_back(line);
    return found;
  }

  // Links each shelf by reading the copy it is handed.
  static ACatalogScan::ShelfLink linker(ACatalogScan &scan, Catalogue &cat)
  {
    // Both scan and cat are held by reference and must outlive the function. The copy is read
    // during the call, because a temporary one is gone once processShelves has returned.
    return [&](std::size_t i, const fs::path &copy, const ALeafmarkShelf &) {
      cat.linked.push_back(scan.shelves()[i].fileNameType.str());
      cat.copies.push_back(copy);
      cat.shelfTexts.push_back(kvt::test::readFile(copy));
    };
  }
  static ACatalogScan::ShelfDrop dropper(ACatalogScan &scan, Catalogue &cat)
  {
    // Records only the name, looked up by index in the scan's own list, because a dropped shelf
    // has no copy to read.
    return [&](std::size_t i) { cat.dropped.push_back(scan.shelves()[i].fileNameType.str()); };
  }

  // Makes missing parent directories too, so a test may wipe root_ completely and simply write
  // again.
  void writeHostFile(const fs::path &path, const std::string &text)
  {
    fs::create_directories(path.parent_path());
    kvt::test::writeFile(path, text);
  }

  // Has to come before the three paths, which are built from it in declaration order. It is also
  // destroyed last, after the session and the peer that work inside it.
  kvt::test::TempDir base_;
  const fs::path root_ = base_ / "root";
  const fs::path temp_ = base_ / "temp";
  const fs::path cache_ = base_ / "cache";
  std::unique_ptr<kvt::test::PeerProcess> peer_;
  std::unique_ptr<AFtpSession> session_;
};

}  // namespace

// Runs the same build once for each form in which the peer can write names in its listing, and
// expects identical quoted full names, commands and copies. NOTES.JCL is on the host but absent
// from the expected names: neither a book, an index nor a shelf.
TEST_F(CatalogScanTest, DataSetHostInBothListingNameForms)
{
  for (const char *form : {"relative", "quoted"}) {
    SCOPED_TRACE(form);
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const char *name : {"KVT.BOOKS.ABC1.BOOK", "KVT.BOOKS.IDX1.BKINDEX", "KVT.BOOKS.NOTES.JCL"})
      writeHostFile(root_ / name, "book");
    // The text carries the form, so a copy left over from the first round could not pass for one
    // fetched in the second.
    writeHostFile(root_ / "KVT.SHELVES.SHELF1.BKSHELF", std::string("shelf one ") + form);
    writeHostFile(root_ / "KVT.SHELVES.SHELF2.BKSHELF", "shelf two");
    // Noon UTC leaves room on both sides: a time zone shift of up to eleven hours still gives
    // 20240501 as the date.
    const std::chrono::sys_seconds noon{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} +
                                        std::chrono::hours(12)};
    // Files keep their times on file_clock, whose epoch may differ from that of system_clock, so
    // the value has to be converted.
    const auto may2024 = std::chrono::file_clock::from_sys(noon);
    // Comes after the last write, since writing a file would set its time to now again.
    for (const auto &entry : fs::directory_iterator(root_))
      fs::last_write_time(entry.path(), may2024);
    connect("dataset", std::string(R"({"listing_names": ")") + form + "\"}");

    ACatalogScan scan(temp_, std::nullopt);
    Catalogue cat;
    EXPECT_EQ(scan.listHost(*session_, {"'KVT.BOOKS'", "'KVT.SHELVES'"}, true, cat.sink()), 0);
    std::vector<std::string> names;
    for (const auto &f : cat.files) {
      names.push_back(f.nameInRepository.str());
      EXPECT_EQ(f.installDate.asString("%Y%m%d"), "20240501") << f.nameInRepository;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"'KVT.BOOKS.ABC1.BOOK'", "'KVT.BOOKS.IDX1.BKINDEX'",
                                               "'KVT.SHELVES.SHELF1.BKSHELF'", "'KVT.SHELVES.SHELF2.BKSHELF'"}));
    ASSERT_EQ(scan.shelves().size(), 2u);
    // The directory part is gone and the last qualifier is shortened: 'KVT.SHELVES.SHELF1.BKSHELF'
    // becomes SHELF1.BKS.
    EXPECT_EQ(scan.shelves()[0].fileNameType, "SHELF1.BKS");

    EXPECT_EQ(scan.processShelves(session_.get(), false, absoluteOnly, linker(scan, cat), dropper(scan, cat)), 0);
    EXPECT_EQ(cat.shelfTexts, (std::vector<std::string>{std::string("shelf one ") + form, "shelf two"}));
    // One CWD for each directory, all from the listing. The retrievals name their data sets in
    // full and in quotes, so they need no change of directory.
    EXPECT_EQ(commands("CWD"), (std::vector<std::string>{"CWD 'KVT.BOOKS'", "CWD 'KVT.SHELVES'"}));
    EXPECT_EQ(commands("LIST"), (std::vector<std::string>{"LIST *.*", "LIST *.*"}));
    EXPECT_EQ(commands("RETR"), (std::vector<std::string>{"RETR 'KVT.SHELVES.SHELF1.BKSHELF'",
                                                          "RETR 'KVT.SHELVES.SHELF2.BKSHELF'"}));
    EXPECT_TRUE(fs::is_empty(temp_)) << "temporary shelf copies are removed";
    // Ends this round's session before its peer, as TearDown does, so that the next round can
    // connect afresh.
    session_->ftpIssueCommand(".QUIT");
    session_.reset();
    peer_.reset();
  }
}

TEST_F(CatalogScanTest, RefusedDirectoryAsksWhetherToGoOn)
{
  writeHostFile(root_ / "books" / "abc.boo", "b");
  writeHostFile(root_ / "more" / "def.boo", "d");
  // The member cwds tells how far the listing went: 2 when OK moves on to /more, 1 when Cancel
  // stops at /books. The LIST fault has no match and is limited to one time, so that /more can
  // still be listed.
  struct Case {
    const char *name;
    const char *fault;
    int answer;
    int result;
    std::vector<std::string> keys;
    std::size_t cwds;
  } const cases[] = {
      {"CD refused, OK skips it", R"({"faults": [{"command": "CWD", "match": "/books", "reply": "550 No access"}]})",
       IMessageBox::ok, 0, {"DEF.BOO"}, 2},
      {"CD refused, Cancel ends the build",
       R"({"faults": [{"command": "CWD", "match": "/books", "reply": "550 No access"}]})", IMessageBox::cancel, -1,
       {}, 1},
      {"LIST refused, OK skips it", R"({"faults": [{"command": "LIST", "times": 1, "reply": "550 No list"}]})",
       IMessageBox::ok, 0, {"DEF.BOO"}, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    connect("unix", c.fault);
    // The answer must be scripted before listHost runs, because the question comes up inside that
    // call and blocks it until answered.
    kvt::uitest::answerMessageBox(c.answer, "The contents of this directory will be ignored.");
    BuildQuestionBoxes questions;
    ACatalogScan scan(temp_, std::nullopt, true, &questions);
    Catalogue cat;
    EXPECT_EQ(scan.listHost(*session_, {"/books", "/more"}, false, cat.sink()), c.result);
    // Keys are upper case whatever the host's spelling, so def.boo is found as DEF.BOO.
    EXPECT_EQ(std::vector<std::string>(cat.keys.begin(), cat.keys.end()), c.keys);
    EXPECT_EQ(commands("CWD").size(), c.cwds);
    // The question has to name the refused directory and quote the reply, so that the user can
    // judge whether leaving it out is acceptable.
    const auto boxes = kvt::uitest::messageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.str().find("/books"), std::string::npos) << boxes.back().text;
    EXPECT_NE(boxes.back().text.str().find("550"), std::string::npos) << "the server's reply is shown";
    EXPECT_EQ(boxes.back().icon, 2);
    // Called by hand so that the next case starts with its own peer, fault and empty log. The
    // scripted answers are reset as well, or one could carry over into the next case.
    TearDown();
    kvt::uitest::resetScripts();
  }
}

// The refused shelf stands between two good ones. With OK it is dropped, c.bks is still linked and
// the result is 0. Otherwise the build stops there with -1: a.bks stays linked, bad.bks is not
// reported as dropped and c.bks is never reached.
TEST_F(CatalogScanTest, RefusedRetrievalLeavesTheShelfOutOrEndsTheBuild)
{
  for (const char *name : {"a.bks", "bad.bks", "c.bks"})
    writeHostFile(root_ / "shelves" / name, name);
  struct Case {
    const char *name;
    int answer;
    int result;
    std::vector<std::string> linked, dropped;
  } const cases[] = {
      {"OK leaves it out", IMessageBox::ok, 0, {"A.BKS", "C.BKS"}, {"BAD.BKS"}},
      {"Cancel ends the build", IMessageBox::cancel, -1, {"A.BKS"}, {}},
      // A build with nobody to ask stops where it would ask.
      {"No one to ask ends the build", -1, -1, {"A.BKS"}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    connect("unix", R"({"faults": [{"command": "RETR", "match": "bad", "reply": "550 Refused"}]})");
    BuildQuestionBoxes boxes;
    // An answer of -1 marks the case with nobody to ask. It scripts no answer, and the scan below
    // is given a null pointer instead of the question boxes.
    if (c.answer >= 0)
      kvt::uitest::answerMessageBox(c.answer, "Download of /shelves/bad.bks failed.");
    ACatalogScan scan(temp_, std::nullopt, true, c.answer >= 0 ? &boxes : nullptr);
    Catalogue cat;
    // The peer lists names sorted: the refused one comes second.
    ASSERT_EQ(scan.listHost(*session_, {"/shelves"}, false, cat.sink()), 0);
    EXPECT_EQ(scan.processShelves(session_.get(), true, absoluteOnly, linker(scan, cat), dropper(scan, cat)),
              c.result);
    EXPECT_EQ(cat.linked, c.linked);
    EXPECT_EQ(cat.dropped, c.dropped);
    // Holds for the stopped builds too: the copy already fetched for a.bks is cleared away when
    // the build ends early.
    EXPECT_TRUE(fs::is_empty(temp_));
    TearDown();
    kvt::uitest::resetScripts();
  }
}

TEST_F(CatalogScanTest, SixShelvesOpenTheProgressWindowWhoseCancelStopsBeforeTheNext)
{
  // The two counts lie on either side of the limit: five shelves are processed without a window,
  // six open one.
  for (int n : {5, 6}) {
    SCOPED_TRACE(n);
    fs::remove_all(root_);
    for (int i = 1; i <= n; ++i)
      writeHostFile(root_ / "s" / ("s" + std::to_string(i) + ".bks"), "shelf");
    connect("unix");
    ACatalogScan scan(temp_, std::nullopt);
    Catalogue cat;
    ASSERT_EQ(scan.listHost(*session_, {"/s"}, false, cat.sink()), 0);
    bool sawWindow = false;
    // The scan calls this for every shelf it has fetched, so the test can look at the window and
    // press its button in the middle of a running build.
    const auto link = [&](std::size_t i, const fs::path &, const ALeafmarkShelf &) {
      cat.linked.push_back(scan.shelves()[i].fileNameType.str());
      // With six shelves the window may take a moment to appear, so the lookup is given time; with
      // five none is expected and waiting would only slow the test.
      IWindow *frame = kvt::uitest::topLevel(kProgressFrameId, n > 5 ? kvt::test::eventDeadlineMs : 0);
      sawWindow = sawWindow || frame;
      // The index starts at 0, so Cancel is pressed while the third shelf is being linked. That
      // shelf is finished and the fourth is never fetched, which gives the 3 links and 3
      // retrievals checked below.
      if (frame && i == 2) {
        IThread owner(frame->threadId());
        kvt::uitest::click(*kvt::uitest::control(*frame, kProgressCancelId));
        // The click is handled by the thread that owns the window. If the build went on before
        // Canceled reads Yes there, it could miss the request and fetch a fourth shelf. A failed
        // ASSERT here leaves only the lambda.
        ASSERT_TRUE(kvt::uitest::waitUntil([&] { return owner.variable("Canceled") == "Yes"; }));
      }
    };
    const int result = scan.processShelves(session_.get(), true, absoluteOnly, link, dropper(scan, cat));
    EXPECT_EQ(sawWindow, n > 5);
    EXPECT_EQ(result, n > 5 ? -1 : 0);
    EXPECT_EQ(cat.linked.size(), n > 5 ? 3u : 5u);
    EXPECT_EQ(commands("RETR").size(), n > 5 ? 3u : 5u);
    TearDown();
  }
}

TEST_F(CatalogScanTest, CachedShelvesAreNotFetchedAndALongHfsBuildSendsNoop)
{
  fs::create_directories(cache_);
  // The host and the cache get different texts, so the text read shows which one was used. Cached
  // names are upper case: the host's s1.bks is looked for as S1.BKS.
  for (int i = 1; i <= 600; ++i) {
    const std::string name = "s" + std::to_string(i) + ".bks";
    writeHostFile(root_ / "s" / name, "host");
    kvt::test::writeFile(cache_ / IString::upperCase(name).str(), "cached " + std::to_string(i));
  }
  connect("unix");
  ACatalogScan scan(temp_, cache_);
  Catalogue cat;
  ASSERT_EQ(scan.listHost(*session_, {"/s"}, false, cat.sink()), 0);
  EXPECT_EQ(scan.processShelves(session_.get(), true, absoluteOnly, linker(scan, cat), dropper(scan, cat)), 0);
  EXPECT_EQ(cat.linked.size(), 600u);
  EXPECT_EQ(cat.shelfTexts.front().rfind("cached ", 0), 0u);
  // Read where they lie: nothing is made in the temporary directory.
  EXPECT_EQ(cat.copies.front(), cache_ / "S1.BKS");
  EXPECT_TRUE(fs::is_empty(temp_));
  EXPECT_TRUE(commands("RETR").empty());
  // With everything cached no RETR goes out, so a long build would leave the connection idle. The
  // count belongs to the 600 shelves above and may change with them.
  EXPECT_EQ(commands("NOOP").size(), 2u);
}

TEST_F(CatalogScanTest, FetchedCopiesReachTheCacheOnlyWhenCommitted)
{
  writeHostFile(root_ / "one" / "same.bks", "first");
  writeHostFile(root_ / "two" / "same.bks", "second");
  writeHostFile(root_ / "one" / "other.bks", "other");
  fs::create_directories(cache_);
  // A file the build knows nothing of: it must survive both with and without a commit.
  kvt::test::writeFile(cache_ / "old.bks", "old");
  // The round without a commit has to come first. After a commit SAME.BKS would already lie in the
  // cache, and the checks for its absence would fail.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    connect("unix");
    {
      // The scan lives in an inner block so that it is destroyed before the checks for leftover
      // temporary files.
      ACatalogScan scan(temp_, cache_);
      Catalogue cat;
      // Two shelves of one name in two directories: both are taken here,
      // and the second shares the first one's copy.
      ASSERT_EQ(scan.listHost(*session_, {"/one", "/two"}, false, [&](const ListedFile &f) {
        cat.files.push_back(f);
        return true;
      }), 0);
      ASSERT_EQ(scan.processShelves(session_.get(), false, absoluteOnly, linker(scan, cat), dropper(scan, cat)), 0);
      // Sorted because this test is about which texts arrive, not about their order. Three shelves
      // give two retrievals, and "second" never shows up, since /two/same.bks is given the copy of
      // /one/same.bks.
      std::sort(cat.shelfTexts.begin(), cat.shelfTexts.end());
      EXPECT_EQ(cat.shelfTexts, (std::vector<std::string>{"first", "first", "other"}));
      EXPECT_EQ(commands("RETR").size(), 2u);
      EXPECT_FALSE(fs::exists(cache_ / "SAME.BKS")) << "not before the build completed";
      if (commit) {
        // An empty text means success; otherwise the text gives the reason for the failure.
        EXPECT_EQ(scan.commitCache(), "");
      }
    }
    EXPECT_EQ(fs::exists(cache_ / "SAME.BKS"), commit);
    EXPECT_EQ(fs::exists(cache_ / "OTHER.BKS"), commit);
    EXPECT_EQ(kvt::test::readFile(cache_ / "old.bks"), "old");
    EXPECT_TRUE(fs::is_empty(temp_)) << "no staging directory is left";
    // Looks in the cache's parent directory as well, in case a staging directory was made beside
    // the cache and not in temp_.
    for (const auto &entry : fs::directory_iterator(cache_.parent_path()))
      EXPECT_FALSE(kvt::os::prim::isTemporaryName(entry.path().filename().string())) << entry.path();
    TearDown();
  }
  EXPECT_EQ(kvt::test::readFile(cache_ / "SAME.BKS"), "first");
}

// The old record of the shelves' stamps goes before a new copy replaces a
// cached one. Where it cannot go, no copy moves and the failure says so:
// the cache stays as the record describes it.
TEST_F(CatalogScanTest, ACacheWhoseStampsRecordCannotGoKeepsItsCopies)
{
  const fs::path shelves = base_ / "shelves";
  fs::create_directories(shelves);
  kvt::test::writeFile(shelves / "s1.bks", "shelf one");
  kvt::test::writeFile(shelves / "s2.bks", "shelf two");
  const std::vector<IString> lines{IString(shelves.string())};
  // Runs a whole PC build up to its commit and returns the commit's failure text. With blockRecord
  // the stamps' record is made impossible to remove after the shelves are processed, so only the
  // commit meets the obstacle.
  const auto build = [&](bool blockRecord) {
    ACatalogScan scan(temp_, cache_);
    Catalogue cat;
    EXPECT_EQ(scan.listPc(lines, absoluteOnly, cat.sink()), 0);
    EXPECT_EQ(scan.processShelves(nullptr, false, absoluteOnly, linker(scan, cat), dropper(scan, cat)), 0);
    const fs::path record = kvt::catalog::ShelfStamps::pathFor(cache_);
    if (blockRecord) {
      // A name that unlink refuses.
      fs::rename(record, base_ / "record");
      fs::create_directory(record);
      // The file inside keeps the directory from being removed as an empty one.
      kvt::test::writeFile(record / "inside", "x");
    }
    return scan.commitCache();
  };
  ASSERT_EQ(build(false), "");
  ASSERT_TRUE(fs::exists(kvt::catalog::ShelfStamps::pathFor(cache_)));
  // Maps each cached name to its text, so one comparison shows added, lost and changed copies
  // alike. The record must lie outside cache_ for this, since it is turned into a directory
  // between the two calls.
  const auto cacheText = [&] {
    std::map<std::string, std::string> texts;
    for (const auto &entry : fs::directory_iterator(cache_)) texts[entry.path().filename()] = kvt::test::readFile(entry.path());
    return texts;
  };
  const auto before = cacheText();
  // The changed source gives the second build a new copy to commit; with unchanged shelves there
  // would be nothing the blocked record could hold back.
  kvt::test::writeFile(shelves / "s1.bks", "shelf one, grown");

  const IString failure = build(true);
  EXPECT_TRUE(failure.includes("cannot be removed")) << failure.str();
  EXPECT_TRUE(failure.includes(IString(kvt::catalog::ShelfStamps::pathFor(cache_).string()))) << failure.str();
  EXPECT_EQ(cacheText(), before);
  EXPECT_TRUE(fs::is_empty(temp_)) << "no staging directory is left";
  for (const auto &entry : fs::directory_iterator(cache_.parent_path()))
    EXPECT_FALSE(kvt::os::prim::isTemporaryName(entry.path().filename().string())) << entry.path();
}

// The stamps' record holds every number whole, each line in the leaves'
// order, and reads back as it was saved.
TEST_F(CatalogScanTest, StampsRecordReadsBackEveryNumberAsSaved)
{
  using Entry = kvt::catalog::ShelfStamps::Entry;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kAll = std::numeric_limits<std::uint64_t>::max();
  kvt::catalog::ShelfStamps stamps;
  // Set as b, a, c to show that saving sorts by leaf name. The extremes catch a number read with
  // the wrong sign or width, and the 19-digit values below would lose their last digits if they
  // passed through a double.
  stamps.set("b.bks", Entry{{kAll, kAll, kMax, kMin, kMax}, kMin, kAll});
  stamps.set("a.bks", Entry{{0, 1, 0, -1, 0}, 0, 0});
  stamps.set("c.bks", Entry{{2049, 131074, 512, 1700000000123456789, 1700000000987654321}, 1700000001, 42});
  fs::create_directories(cache_);
  const fs::path record = kvt::catalog::ShelfStamps::pathFor(cache_);
  std::string digest;
  ASSERT_TRUE(stamps.save(record, &digest));
  // Fixes the file's exact layout: a heading with the format number, one line for each leaf with
  // its seven numbers before the name, and a closing line with the number of entries, here 3.
  EXPECT_EQ(kvt::test::readFile(record),
            "shelf-stamps 2\n"
            "0 1 0 -1 0 0 0 a.bks\n"
            "18446744073709551615 18446744073709551615 9223372036854775807 -9223372036854775808 "
            "9223372036854775807 -9223372036854775808 18446744073709551615 b.bks\n"
            "2049 131074 512 1700000000123456789 1700000000987654321 1700000001 42 c.bks\n"
            "end 3\n");
  const kvt::catalog::ShelfStamps read = kvt::catalog::ShelfStamps::load(record);
  EXPECT_TRUE(read == stamps);
  // The digest handed out by save and the one kept by load must agree, so that a record can be
  // recognised as the one that was saved.
  EXPECT_EQ(read.loadedDigest(), digest);
}

TEST_F(CatalogScanTest, PcDirectoriesAreReadOncePerLine)
{
  const fs::path books = base_ / "books", shelves = base_ / "shelves", outside = base_ / "outside";
  // A directory with a book's extension, which must not be taken for a book.
  fs::create_directories(books / "dir.boo");
  fs::create_directories(shelves);
  fs::create_directories(outside);
  kvt::test::writeFile(books / "abc1.boo", "b");
  kvt::test::writeFile(books / "My Book.BOO", "b");
  kvt::test::writeFile(books / "guide.PDF", "p");
  kvt::test::writeFile(books / "readme.txt", "t");
  kvt::test::writeFile(books / "among.bks", "shelf among books");
  kvt::test::writeFile(shelves / "s1.bks", "shelf one");
  kvt::test::writeFile(outside / "far.boo", "far");
  // A link to a file elsewhere is listed under the link's own path, not under that of its target.
  fs::create_symlink(outside / "far.boo", books / "far.boo");

  ACatalogScan scan(temp_, std::nullopt);
  Catalogue cat;
  const std::vector<IString> lines{IString(books.string()), IString(shelves.string())};
  EXPECT_EQ(scan.listPc(lines, absoluteOnly, cat.sink()), 0);
  std::vector<std::string> names;
  for (const auto &f : cat.files)
    names.push_back(f.nameInRepository.str());
  const std::string b = books.string() + "/";
  // Names come in byte order within a line, so "My Book.BOO" stands before "abc1.boo". Extensions
  // match in either case, as .BOO and .PDF show, and readme.txt is left out.
  EXPECT_EQ(names, (std::vector<std::string>{b + "My Book.BOO", b + "abc1.boo", b + "among.bks", b + "far.boo",
                                             b + "guide.PDF", shelves.string() + "/s1.bks"}));
  // PC shelves need no session, hence the null pointer. A shelf lying among the books is processed
  // like one from a line of its own.
  EXPECT_EQ(scan.processShelves(nullptr, false, absoluteOnly, linker(scan, cat), dropper(scan, cat)), 0);
  EXPECT_EQ(cat.shelfTexts, (std::vector<std::string>{"shelf among books", "shelf one"}));
  EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(CatalogScanTest, PcLinesReadOnSeveralThreadsGiveTheirFilesInLineOrder)
{
  // More lines than reading threads, listed against the order of their names.
  std::vector<IString> lines;
  std::vector<std::string> expected;
  // Counts down so that line order and name order disagree: d11 is expected first and d0 last. A
  // result sorted by name, or taken as the threads finish, would differ.
  for (int i = 11; i >= 0; --i) {
    const fs::path dir = base_ / ("d" + std::to_string(i));
    fs::create_directories(dir);
    for (const char *stem : {"a", "b"}) {
      const std::string name = stem + std::to_string(i) + ".boo";
      kvt::test::writeFile(dir / name, "x");
      expected.push_back(dir.string() + "/" + name);
    }
    lines.emplace_back(dir.string());
  }
  ACatalogScan scan(temp_, std::nullopt);
  Catalogue cat;
  EXPECT_EQ(scan.listPc(lines, absoluteOnly, cat.sink()), 0);
  std::vector<std::string> names;
  for (const auto &f : cat.files)
    names.push_back(f.nameInRepository.str());
  EXPECT_EQ(names, expected);
}

// A line the scan cannot list stops it before any file is taken, naming
// the directory and the reason: a catalogue built without that directory's
// books would replace the old one. An empty directory is listed as empty.
TEST_F(CatalogScanTest, PcLineThatCannotBeListedStopsTheScan)
{
  const fs::path books = base_ / "books", empty = base_ / "empty", file = base_ / "file";
  fs::create_directories(books);
  fs::create_directories(empty);
  kvt::test::writeFile(books / "a.boo", "x");
  kvt::test::writeFile(file, "not a directory");
  const struct {
    const char *name;
    IString line;
    const char *why;  // empty: the scan goes on
  } cases[] = {
      {"relative line", "relative/line", "names no directory here"},
      {"missing directory", IString((base_ / "gone").string()), "No such file or directory"},
      {"file in the place", IString(file.string()), "Not a directory"},
      {"empty directory", IString(empty.string()), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ACatalogScan scan(temp_, std::nullopt);
    std::vector<std::string> taken;
    // The good line comes first on purpose: that nothing is taken shows that every line is listed
    // before the first file reaches the sink.
    const int rc = scan.listPc({IString(books.string()), c.line}, absoluteOnly, [&](const ListedFile &f) {
      taken.push_back(f.fileName.str());
      return true;
    });
    if (*c.why == 0) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(taken, std::vector<std::string>{"a"});
      EXPECT_TRUE(scan.failureText().isEmpty()) << scan.failureText();
      continue;
    }
    // A line that cannot be listed gives 1 and a failure text, unlike the -1 of a build the user
    // cancelled.
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(taken.empty());
    const std::string text = scan.failureText().str();
    EXPECT_NE(text.find(c.line.str()), std::string::npos) << text;
    EXPECT_NE(text.find(c.why), std::string::npos) << text;
  }
}

TEST_F(CatalogScanTest, PcScanTellsHowManyFilesComeBeforeTheFirst)
{
  const fs::path one = base_ / "one", two = base_ / "two";
  fs::create_directories(one);
  fs::create_directories(two);
  for (const char *name : {"a.boo", "b.bki", "c.txt"})
    kvt::test::writeFile(one / name, "x");
  kvt::test::writeFile(two / "s.bks", "shelf");

  ACatalogScan scan(temp_, std::nullopt);
  // Both callbacks write into one list, so their order shows too. The number comes before the
  // first file and counts only those taken: a.boo, b.bki and s.bks make 3, while c.txt is not
  // counted.
  std::vector<std::string> events;
  const std::vector<IString> lines{IString(one.string()), IString(two.string())};
  EXPECT_EQ(scan.listPc(
                lines, absoluteOnly,
                [&](const ListedFile &f) {
                  events.push_back(f.fileName.str());
                  return true;
                },
                [&](std::size_t files) { events.push_back("expect " + std::to_string(files)); }),
            0);
  EXPECT_EQ(events, (std::vector<std::string>{"expect 3", "a", "b", "s"}));
}

// The PC road puts its trace lines a batch of shelves at a time: every
// shelf's lines arrive, in order, across batches, and a build that stops at
// an unreadable shelf puts the last batch's lines and its reason too.
TEST_F(CatalogScanTest, PcTraceLinesArriveInOrderUpToTheShelfThatStopsTheBuild)
{
  constexpr int kShelves = 300;  // more than one batch
  constexpr int kGone = 290;     // removed after the listing: cannot be read
  const fs::path shelves = base_ / "shelves";
  fs::create_directories(shelves);
  // Pads to three digits, so 7 becomes s007.bks and the listing's name order equals the numeric
  // order. Numbers above 999 would make the unsigned subtraction wrap.
  const auto name = [](int s) {
    std::string number = std::to_string(s);
    return "s" + std::string(3 - number.size(), '0') + number + ".bks";
  };
  for (int s = 1; s <= kShelves; ++s)
    kvt::test::writeFile(shelves / name(s), "shelf");

  // A profile whose trace window writes kvttrace.txt.
  const fs::path traceDirectory = base_ / "trace";
  auto traced = std::make_unique<AProfileObject>(std::vector<IString>{"prog"});
  traced->bootDirectory = AVaskDirectory(traceDirectory.string());
  traced->createTraceWindow();
  // Puts the global profile back even when an ASSERT leaves the test early. Being declared after
  // traced it is destroyed first, so vaskProfile never points to a destroyed profile.
  struct Restore {
    AProfileObject *before = vaskProfile;
    ~Restore() { vaskProfile = before; }
  } restore;
  vaskProfile = traced.get();

  ACatalogScan scan(temp_, std::nullopt);
  Catalogue cat;
  ASSERT_EQ(scan.listPc({IString(shelves.string())}, absoluteOnly, cat.sink()), 0);
  // Removed between listing and processing, so the scan still expects the shelf and fails only
  // when it opens it.
  fs::remove(shelves / name(kGone));
  // The catalogue traces each shelf it links, as ACatalog does.
  const auto link = [&](std::size_t i, const fs::path &, const ALeafmarkShelf &) {
    traceToProfile("Linked " + scan.shelves()[i].fileNameType + "\r\n");
  };
  EXPECT_EQ(scan.processShelves(nullptr, false, absoluteOnly, link, dropper(scan, cat)), 1);
  // Lines are written by the trace thread, so the queue must run empty before the profile is taken
  // down and the file is read.
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return traced->traceQueue()->size() == 0; }));
  // Must come before the reset below, which would otherwise leave the global pointing to a
  // destroyed object.
  vaskProfile = restore.before;
  traced.reset();  // ends the trace thread, which closes the file

  const std::string trace = kvt::test::readFile(traceDirectory / "kvttrace.txt");
  std::size_t at = 0;
  // Searches only from the end of the previous match, so a row of successful calls proves the
  // order as well as the presence of the lines. A miss leaves the position where it was.
  const auto next = [&](const std::string &line) {
    const std::size_t found = trace.find(line, at);
    if (found != std::string::npos)
      at = found + line.size();
    return found != std::string::npos;
  };
  for (int s = 1; s < kGone; ++s) {
    std::string upper = name(s);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    ASSERT_TRUE(next("Processing shelf " + std::to_string(s) + " " + (shelves / name(s)).string() + "\r\n"))
        << "shelf " << s << " missing or out of order";
    ASSERT_TRUE(next("Linked " + upper + "\r\n")) << "shelf " << s << " missing or out of order";
  }
  EXPECT_TRUE(next("Processing shelf " + std::to_string(kGone) + " "));
  EXPECT_TRUE(next((shelves / name(kGone)).string() + "\ncannot be read"));
  // Gone since the listing (another member's delete, which a network
  // client's listing still showed): the build may simply be tried again.
  EXPECT_TRUE(next("may have been deleted meanwhile: try the build again"));
  // Shelf 291 was listed and lies in the same batch as the missing one, yet no line may claim that
  // it was processed.
  EXPECT_EQ(trace.find("Processing shelf " + std::to_string(kGone + 1) + " "), std::string::npos);
}

// A whole batch of shelves left out (names that are no leaf name here) is
// never waited for; the batches after it are still read and linked, in
// order.
TEST_F(CatalogScanTest, PcBatchOfShelvesAllLeftOutIsFollowedByTheRest)
{
  // Three lines: a batch of good shelves, a batch left out, then more than a
  // batch of good ones again (256 shelves a batch).
  const std::vector<std::pair<std::string, int>> groups{{"a", 256}, {"b\\", 256}, {"c", 257}};
  std::vector<IString> lines;
  std::vector<std::string> linked, dropped;
  // The backslash is legal in a UNIX file name but makes the shelf's name unusable as a leaf name,
  // so the whole middle group is dropped. With 256, 256 and 257 shelves the last one, c256.bks,
  // falls into a fourth batch.
  for (const auto &[stem, count] : groups) {
    const fs::path dir = base_ / ("line" + std::to_string(lines.size()));
    fs::create_directories(dir);
    for (int s = 0; s < count; ++s) {
      std::string number = std::to_string(s);
      const std::string name = stem + std::string(3 - number.size(), '0') + number + ".bks";
      // Each text holds its own file name, so the last check can tell that the right copy reached
      // the last shelf.
      kvt::test::writeFile(dir / name, "shelf " + name);
      std::string upper = name;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      (stem.back() == '\\' ? dropped : linked).push_back(upper);
    }
    lines.emplace_back(dir.string());
  }
  ACatalogScan scan(temp_, std::nullopt);
  Catalogue cat;
  ASSERT_EQ(scan.listPc(lines, absoluteOnly, cat.sink()), 0);
  EXPECT_EQ(scan.processShelves(nullptr, false, absoluteOnly, linker(scan, cat), dropper(scan, cat)), 0);
  EXPECT_EQ(cat.linked, linked);
  EXPECT_EQ(cat.dropped, dropped);
  // Stops the test on a wrong count, since back() on an empty list would be undefined.
  ASSERT_EQ(cat.shelfTexts.size(), linked.size());
  EXPECT_EQ(cat.shelfTexts.back(), "shelf c256.bks");
}
