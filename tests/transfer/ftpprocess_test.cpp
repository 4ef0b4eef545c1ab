// The FTP process against the FTP peer (pyftpdlib) in its UNIX and data-set
// dialects: the interactive road through the three windows (driven by the
// window layer's modal scripts) and the library-management road with a
// repository, each checked by the commands the host received, the files
// that arrived, the log, the catalogue records and the events to the
// Process List; then the faults of the road.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "descriptor/adescriptor.h"
#include "foundation/filehelpers.h"
#include "transfer/adescriptorpointer.h"
#include "peers/peerprocess.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "repository/arepositorysettings.h"
#include "support/filecontents.h"
#include "support/hosttempnames.h"
#include "transfer/aprogresswindow.h"
#include "transfer/ftpobject.h"
#include "ftp/ftpuploadprogress.h"
#include "transfertestkit.h"
#include "support/deadline.h"

using namespace kvt::test;
using kvt::uitest::waitUntil;
namespace fs = std::filesystem;

namespace {

constexpr unsigned long started = ftpObject::ftpStartedEvent;
constexpr unsigned long completed = ftpObject::ftpCompleteEvent;
constexpr const char *removeQuestion = "Do you want to remove";

std::string readAll(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The commands a peer received, without the logon's; temporary names
// numbered in order (TEMP1, ...).
std::vector<std::string> commandsAfterLogon(const PeerProcess &peer)
{
  std::vector<std::string> lines = peer.logLines();
  std::vector<std::string> out;
  bool logged = false;
  for (const std::string &line : lines) {
    // The data port differs at every run.
    if (logged) out.push_back(line.rfind("PORT ", 0) == 0 ? "PORT" : line);
    if (line.rfind("PASS", 0) == 0) logged = true;
  }
  return numberTempNames(out);
}

class FtpProcessTest : public TransferTest {
protected:
  FtpProcessTest()
  {
    fs::create_directories(cd_ / "BOOKS");
    fs::create_directories(logs_);
    fs::create_directories(root_);
    profile_->cdromDirectory = AVaskDirectory(cd_.string());
    profile_->setFtpHost("127.0.0.1");
    profile_->setFtpUserid(kPeerFtpUser);
    profile_->setFtpPassword(kPeerFtpPassword);
  }
  ~FtpProcessTest() override { list.container.removeAllObjects(); }

  void startPeer(const std::string &dialect, const std::string &config = {})
  {
    peer = startFtpPeer(root_, dialect, config);
    profile_->setFtpPort(IString(unsigned(peer->port())));
  }

  fileObject *addFile(const std::string &name, const char *type, const std::string &contents, const char *recfm = "F",
                      unsigned long lrecl = 4096, const char *mode = "B", double megabytes = -1)
  {
    writeFile(cd_ / "BOOKS" / name, contents);
    auto file = std::make_unique<fileObject>(" ", IString("Title of ") + name, "SC-1", name, type, 0,
                                             megabytes >= 0 ? megabytes : contents.size() / 1e6, "", IDate(IDate::March, 4, 2001), "ENU",
                                             IString("/BOOKS/") + name, "", recfm, lrecl, mode);
    fileObject *raw = file.get();
    files_.push_back(std::move(file));
    list.container.addObject(raw);
    return raw;
  }

  // The three windows answered in turn: the button of each (an offset
  // from the window id), with a screenshot first when a name is given.
  struct WindowStep {
    std::vector<unsigned long> buttons;  // clicked in turn
    std::string png;
  };
  void scriptWindows(std::vector<WindowStep> steps)
  {
    for (const WindowStep &step : steps)
      kvt::uitest::onModal(ftpObject::windowId, [step](IFrameWindow &frame) {
        if (!step.png.empty()) {
          kvt::uitest::settle();
          kvt::uitest::grab(frame, screenshotPath(step.png));
        }
        for (unsigned long offset : step.buttons) {
          IWindow *button = kvt::uitest::control(frame, frame.id() + offset);
          if (!button) {
            ADD_FAILURE() << "no button " << offset << " in " << frame.text();
            frame.dismiss(3);
            return;
          }
          kvt::uitest::click(*button);
        }
      });
  }

  // Runs the process as the Process List does and waits for its end.
  int run(ftpObject &process, long limitMs = kvt::test::eventDeadlineMs)
  {
    process.reset();
    process.setLogDirectory(logs_.string());
    process.setSessionTimeLimits(limitMs, limitMs);
    const int rc = process.start();
    EXPECT_TRUE(waitUntil([&] { return list.eventCount(completed) >= 1; }, kvt::test::eventDeadlineMs));
    EXPECT_TRUE(process.waitForEnd(kvt::test::eventDeadlineMs));
    // Exactly one completion after the start.
    EXPECT_EQ(list.events(), (std::vector<unsigned long>{started, completed}));
    EXPECT_EQ(process.ftpSession(), nullptr);
    return rc;
  }

  std::string log(const fs::path &directory) const { return readAll(directory / "KVTVASKW.LOG"); }

  // The log's lines after its header.
  std::vector<std::string> logEntries(const fs::path &directory) const
  {
    std::vector<std::string> entries;
    std::istringstream in(log(directory));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] != '#') entries.push_back(line);
    }
    return entries;
  }

  const fs::path cd_ = dir_ / "cd";
  const fs::path logs_ = dir_ / "logs";
  const fs::path root_ = dir_ / "root";
  std::unique_ptr<PeerProcess> peer;
  ProcessListStandIn list;
  std::vector<std::unique_ptr<fileObject>> files_;
};

// ---------------------------------------------------------------- interactive

TEST_F(FtpProcessTest, UnixHostThroughTheThreeWindows)
{
  startPeer("unix");
  fs::create_directories(root_ / "books");
  addFile("ABCD1234.BOO", "BOOK", std::string(70000, 'b'));
  addFile("IDX1.BKI", "BKINDEX", "index");
  profile_->setFtpCommands("CWD /books");
  ftpObject process(&list.container, &list);
  scriptWindows({{{12, 1}, "ftp_connect_window.png"},  // the trace box, Next
                 {{18, 23}, "ftp_prepare_window.png"},  // Execute list (CWD /books), Next
                 {{9}, "ftp_destination_window_unix.png"}});
  kvt::uitest::answerMessageBox(7, removeQuestion);
  EXPECT_EQ(run(process), 0);

  EXPECT_EQ(readFile(root_ / "books/abcd1234.boo"), std::string(70000, 'b'));
  EXPECT_EQ(readFile(root_ / "books/idx1.bki"), "index");
  const std::vector<std::string> expected = {
      "SYST", "CWD /books", "PWD",  // logon, the Prepare window's list, its Next
      "STRU F", "MODE S", "PWD",    // the set-up before the threads start
      "TYPE I", "PORT", "STOR TEMP1.boo", "RNFR TEMP1.boo", "RNTO abcd1234.boo", "SITE CHMOD 644 abcd1234.boo",
      "PORT", "STOR TEMP2.bki", "RNFR TEMP2.bki", "RNTO idx1.bki", "SITE CHMOD 644 idx1.bki",  // still TYPE I
      "QUIT"};
  EXPECT_EQ(commandsAfterLogon(*peer), expected);
  EXPECT_EQ(logEntries(logs_), (std::vector<std::string>{"abcd1234.boo Title of ABCD1234.BOO",
                                                         "idx1.bki Title of IDX1.BKI"}));
  // The profile keeps host and user, never the password.
  EXPECT_EQ(profile_->ftpHost(), "127.0.0.1");
  // The log's header, then its lines.
  const std::string logText = log(logs_);
  EXPECT_EQ(logText.rfind("\r\n#" + std::string(80, '=') + "\r\n# Files ftp'd on ", 0), 0u) << logText;
  // The trace holds the dialogue between the process's comment blocks, the
  // password masked.
  const std::string trace = readAll(logs_ / "KVTVASKW.FTP");
  const std::string begin = "\n#\n# BEGIN user commands entered in Prepare window.\n#\n";
  const std::string end = "\n#\n# END user commands entered in Prepare window.\n#\n\n";
  const std::size_t b = trace.find(begin);
  const std::size_t e = trace.find(end);
  ASSERT_NE(b, std::string::npos) << trace;
  ASSERT_NE(e, std::string::npos) << trace;
  EXPECT_LT(b, trace.find("CWD /books"));
  EXPECT_LT(trace.find("CWD /books"), e);
  EXPECT_LT(e, trace.find("STRU F"));
  EXPECT_EQ(trace.find(kPeerFtpPassword), std::string::npos);
}

// A chrooted host refuses the list's directory change: Next asks whether to
// go on into the directory the host reports. No keeps the Prepare window
// and nothing is stored; Yes sends the files there.
struct RefusedCwdCase {
  const char *name;
  int answer;
  std::vector<std::vector<unsigned long>> clicks;  // per window shown, in turn
  int result;
  bool stored;
};

const RefusedCwdCase refusedCwdCases[] = {
    {"NoStopsBeforeAnyStore", IMessageBox::no, {{1}, {18, 23, 24}}, 3, false},
    {"YesSendsIntoTheReportedDirectory", IMessageBox::yes, {{1}, {18, 23}, {9}}, 0, true},
};

void PrintTo(const RefusedCwdCase &c, std::ostream *out) { *out << c.name; }

class RefusedCwd : public FtpProcessTest, public ::testing::WithParamInterface<RefusedCwdCase> {};

TEST_P(RefusedCwd, IsAskedAboutAtNext)
{
  const RefusedCwdCase &c = GetParam();
  startPeer("unix", R"({"faults": [{"command": "CWD", "reply": "550 Failed to change directory."}]})");
  addFile("ABCD1234.BOO", "BOOK", "book");
  profile_->setFtpCommands("CWD /an/absolute/path");
  ftpObject process(&list.container, &list);
  std::vector<WindowStep> steps;
  for (const auto &clicks : c.clicks) steps.push_back({clicks, ""});
  scriptWindows(steps);
  kvt::uitest::answerMessageBox(c.answer, "CWD /an/absolute/path\r\n550 Failed to change directory.");
  if (c.stored) kvt::uitest::answerMessageBox(7, removeQuestion);
  EXPECT_EQ(run(process), c.result);

  const std::vector<std::string> lines = commandsAfterLogon(*peer);
  const auto stores =
      std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("STOR", 0) == 0; });
  EXPECT_EQ(stores, c.stored ? 1 : 0) << ::testing::PrintToString(lines);
  EXPECT_EQ(fs::exists(root_ / "abcd1234.boo"), c.stored);
  const std::vector<kvt::uitest::MessageBoxRecord> boxes = kvt::uitest::messageBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(boxes[0].text.includes("working directory is now /")) << boxes[0].text;
}

INSTANTIATE_TEST_SUITE_P(Answers, RefusedCwd, ::testing::ValuesIn(refusedCwdCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ------------------------------------------------------- data-set host

struct DataSetCase {
  const char *name;
  const char *config;
  std::vector<std::string> probe;  // the set-up's SITE commands
  std::vector<std::string> recorded;  // sent again before every file
  const char *bookRecfm;
  const char *bookSpace;
  const char *shelfRecfm;
  const char *shelfSpace;
};

const DataSetCase dataSetCases[] = {
    {"EqualsSyntax",
     "",
     {"SITE lrecl=4096", "SITE primary=1 secondary=1", "SITE NOAUTORECALL", "SITE DATASETMODE", "SITE RETPD"},
     {"SITE noautorecall", "SITE DATASETMODE", "SITE RETPD"},
     "SITE recfm=VB lrecl=259",
     "SITE blksize=24576 block primary=62 secondary=1",
     "SITE recfm=FBS lrecl=80",
     "SITE blksize=24576 track primary=1 secondary=1"},
    {"ParenthesisSyntaxAndRefusedRetention",
     R"({"site": {"refuse": ["LRECL=*", "PRIMARY=*", "RETPD"]}})",
     {"SITE lrecl=4096", "SITE lrecl(4096)", "SITE primary=1 secondary=1", "SITE space(1,1)", "SITE NOAUTORECALL",
      "SITE DATASETMODE", "SITE RETPD"},
     {"SITE noautorecall", "SITE DATASETMODE"},
     "SITE recfm(VB) lrecl(259)",
     "SITE blksize(24576) block space(62,1)",
     "SITE recfm(FBS) lrecl(80)",
     "SITE blksize(24576) track space(1,1)"},
};

void PrintTo(const DataSetCase &c, std::ostream *out) { *out << c.name; }

class DataSetHost : public FtpProcessTest, public ::testing::WithParamInterface<DataSetCase> {};

TEST_P(DataSetHost, ProbesTheSiteSyntaxAndAllocatesEveryFile)
{
  const DataSetCase &c = GetParam();
  startPeer("dataset", c.config);
  // 1.5 MB in blocks of the default 24576: 62 blocks.
  addFile("ABCD1234.BOO", "BOOK", std::string(5000, 'v'), "V", 255, "B", 1.5);
  addFile("SHELF1.BKS", "BKSHELF", "BKSHELF=SHELF1\r\nBKSTITLE=Shelf one\r\n", "U", 80, "A");
  ftpObject process(&list.container, &list);
  const std::string png = std::string("ftp_destination_window_datasets_") + c.name + ".png";
  scriptWindows({{{1}, ""}, {{23}, ""}, {{9}, png}});
  kvt::uitest::answerMessageBox(7, removeQuestion);
  EXPECT_EQ(run(process), 0);

  EXPECT_EQ(readFile(root_ / "KVTUSER.ABCD1234.BOOK"), std::string(5000, 'v'));
  EXPECT_TRUE(fs::exists(root_ / "KVTUSER.SHELF1.BKSHELF"));
  std::vector<std::string> expected = {"SYST", "PWD"};
  expected.insert(expected.end(), c.probe.begin(), c.probe.end());
  for (const char *line : {"STRU F", "MODE S", "PWD"}) expected.push_back(line);
  struct PerFile {
    const char *name, *type, *temp, *recfm, *space, *typeCommand;
  };
  // New data sets: RNFR finds no old copy to put aside.
  for (const PerFile &f : {PerFile{"ABCD1234", "BOOK", "TEMP1", c.bookRecfm, c.bookSpace, "TYPE I"},
                           PerFile{"SHELF1", "BKSHELF", "TEMP2", c.shelfRecfm, c.shelfSpace, "TYPE A"}}) {
    const std::string temp = std::string("'KVTUSER.") + f.temp + "." + f.type + "'";
    const std::string target = std::string("'KVTUSER.") + f.name + "." + f.type + "'";
    expected.push_back("DELE " + temp);
    expected.insert(expected.end(), c.recorded.begin(), c.recorded.end());
    for (const std::string &line : {std::string(f.recfm), std::string(f.space), std::string(f.typeCommand),
                                   std::string("PORT"), "STOR " + temp, "RNFR " + target, "RNFR " + temp,
                                   "RNTO " + target})
      expected.push_back(line);
  }
  expected.push_back("QUIT");
  EXPECT_EQ(commandsAfterLogon(*peer), expected);
  EXPECT_EQ(logEntries(logs_), (std::vector<std::string>{"'KVTUSER.ABCD1234.BOOK' Title of ABCD1234.BOO",
                                                         "'KVTUSER.SHELF1.BKSHELF' Title of SHELF1.BKS"}));
}

INSTANTIATE_TEST_SUITE_P(Syntax, DataSetHost, ::testing::ValuesIn(dataSetCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FtpProcessTest, NeitherSiteSyntaxEndsTheSetUpBeforeTheLogHeader)
{
  startPeer("dataset", R"({"site": {"refuse": ["LRECL*"]}})");
  addFile("ABCD1234.BOO", "BOOK", "book");
  ftpObject process(&list.container, &list);
  scriptWindows({{{1}, ""}, {{23}, ""}, {{9}, ""}});
  kvt::uitest::answerMessageBox(1, "Cannot determine a valid format for SITE commands.\nNeither recfm=FB nor recfm(FB) "
                                   "is valid.\nFTP process cannot continue.");
  EXPECT_EQ(run(process), 3);
  EXPECT_EQ(commandsAfterLogon(*peer),
            (std::vector<std::string>{"SYST", "PWD", "SITE lrecl=4096", "SITE lrecl(4096)", "QUIT"}));
  EXPECT_EQ(log(logs_), "");
  EXPECT_FALSE(fs::exists(root_ / "KVTUSER.ABCD1234.BOOK"));
}

// A UNIX host taken as Tarn or as another host in the destination window.
struct DestinationCase {
  const char *name;
  unsigned long button;
  std::vector<std::string> perFile;  // the commands of the three files, PORT and TYPE left out
  std::vector<std::string> arrived;
};

const DestinationCase destinationCases[] = {
    {"Tarn",
     3,
     {"SITE FIX 4096", "STOR TEMP1.BOOK", "RNFR TEMP1.BOOK", "RNTO F1.BOOK",
      "SITE VAR 255", "STOR TEMP2.BOOK", "RNFR TEMP2.BOOK", "RNTO V1.BOOK",
      "STOR TEMP3.BOOK", "RNFR TEMP3.BOOK", "RNTO U1.BOOK"},
     {"F1.BOOK", "U1.BOOK", "V1.BOOK"}},
    {"Other",
     4,
     {"STOR TEMP1.BOO", "RNFR TEMP1.BOO", "RNTO F1.BOO",
      "STOR TEMP2.BOO", "RNFR TEMP2.BOO", "RNTO V1.BOO",
      "STOR TEMP3.BOO", "RNFR TEMP3.BOO", "RNTO U1.BOO"},
     {"F1.BOO", "U1.BOO", "V1.BOO"}},
};

void PrintTo(const DestinationCase &c, std::ostream *out) { *out << c.name; }

class DestinationChoice : public FtpProcessTest, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(DestinationChoice, DecidesNamesAndAllocation)
{
  const DestinationCase &c = GetParam();
  startPeer("unix", R"({"site": {"accept": ["FIX *", "VAR *"]}})");
  addFile("F1.BOO", "BOOK", "fixed", "F", 4096);
  addFile("V1.BOO", "BOOK", "variable", "V", 255);
  addFile("U1.BOO", "BOOK", "undefined", "U", 80);
  ftpObject process(&list.container, &list);
  scriptWindows({{{1}, ""}, {{23}, ""}, {{c.button, 9}, ""}});
  kvt::uitest::answerMessageBox(7, removeQuestion);
  EXPECT_EQ(run(process), 0);
  std::vector<std::string> perFile;
  for (const std::string &line : commandsAfterLogon(*peer))
    if (line != "PORT" && line.rfind("TYPE", 0) != 0) perFile.push_back(line);
  // After SYST, the Prepare window's PWD, STRU F, MODE S and PWD.
  ASSERT_GE(perFile.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(perFile.begin() + 5, perFile.end() - 1), c.perFile);
  std::vector<std::string> arrived;
  for (const auto &entry : fs::directory_iterator(root_)) arrived.push_back(entry.path().filename().string());
  std::sort(arrived.begin(), arrived.end());
  EXPECT_EQ(arrived, c.arrived);
}

INSTANTIATE_TEST_SUITE_P(Hosts, DestinationChoice, ::testing::ValuesIn(destinationCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ------------------------------------------------ Back, Cancel and close

struct WindowRoadCase {
  const char *name;
  std::vector<std::vector<unsigned long>> clicks;  // per window shown, in turn
  int result;
  int logons;
};

const WindowRoadCase windowRoads[] = {
    {"CancelInConnect", {{2}}, 1, 0},
    {"CancelInPrepare", {{1}, {24}}, 3, 1},
    {"BackFromPrepareReconnects", {{1}, {22}, {1}, {24}}, 3, 2},
    {"BackFromDestinationKeepsTheConnection", {{1}, {23}, {8}, {24}}, 3, 1},
    {"CancelInDestination", {{1}, {23}, {10}}, 3, 1},
};

void PrintTo(const WindowRoadCase &c, std::ostream *out) { *out << c.name; }

class WindowRoad : public FtpProcessTest, public ::testing::WithParamInterface<WindowRoadCase> {};

TEST_P(WindowRoad, EndsWithOneCompletionEventAndNothingSent)
{
  const WindowRoadCase &c = GetParam();
  startPeer("unix");
  addFile("ABCD1234.BOO", "BOOK", "book");
  ftpObject process(&list.container, &list);
  std::vector<WindowStep> steps;
  for (const auto &clicks : c.clicks) steps.push_back({clicks, ""});
  scriptWindows(steps);
  EXPECT_EQ(run(process), c.result);
  const std::vector<std::string> lines = peer->logLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("USER", 0) == 0; }),
            c.logons);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), c.logons);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("STOR", 0) == 0; }),
            0);
  EXPECT_EQ(kvt::uitest::modalRuns().size(), c.clicks.size());
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowRoad, ::testing::ValuesIn(windowRoads),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FtpProcessTest, TheCloseBoxOfEachWindowActsAsCancel)
{
  startPeer("unix");
  addFile("ABCD1234.BOO", "BOOK", "book");
  for (int closed = 0; closed < 3; ++closed) {
    ftpObject process(&list.container, &list);
    for (int shown = 0; shown <= closed; ++shown)
      kvt::uitest::onModal(ftpObject::windowId, [shown, closed](IFrameWindow &frame) {
        if (shown == closed) {
          kvt::uitest::pressCloseBox(frame);
          return;
        }
        kvt::uitest::click(*kvt::uitest::control(frame, frame.id() + (shown == 0 ? 1 : 23)));
      });
    EXPECT_EQ(run(process), closed == 0 ? 1 : 3) << closed;
    list.container.removeAllObjects();
    list.container.addObject(files_[0].get());
    list.clearEvents();
  }
}

// ------------------------------------------------ library management

class ManagedTest : public FtpProcessTest {
protected:
  void manage(ARepository::hostTypeEnum type, const std::string &dialect, const std::string &config = {})
  {
    startPeer(dialect, config);
    repository.setHostType(type);
    repository.setAccessMethod(ARepository::FTP);
    repository.setFtpHost("127.0.0.1");
    repository.setFtpPort(IString(unsigned(peer->port())));
    repository.setFtpUserid(kPeerFtpUser);
    repository.setFtpPassword(kPeerFtpPassword);
    repository.setFtpPasswordVerified(1);
    repository.setUsingCache(0);
    repository.setCatalog(&catalog);
    profile_->setUsingLibraryManagement(1);
    profile_->setRepository(&repository);
  }
  ~ManagedTest() override
  {
    repository.setCatalog(nullptr);
    profile_->setRepository(nullptr);
  }

  // The catalogue's file records: name in repository -> key.
  std::map<std::string, std::string> records() const
  {
    std::map<std::string, std::string> out;
    ACatalogFileObjectsSet::Cursor cursor(*catalog.fileObjectsSet());
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
      out[cursor.element()->nameInRepository().str()] = cursor.element()->keyField().str();
    return out;
  }

  // The same book offered again, in a run that must complete.
  void runAgainToCompletion(ftpObject &process, fileObject *book)
  {
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    list.clearEvents();
    list.container.removeAllObjects();
    book->setChgStat(" ");  // an installed file is not offered again
    list.container.addObject(book);
    kvt::uitest::answerMessageBox(IMessageBox::ok, "Transfer complete");
    EXPECT_EQ(run(process), 0);
  }

  ARepository repository;
  ACatalog catalog{&repository, nullptr};
};

TEST_F(ManagedTest, UnixRepositoryGetsPathsPermissionsRecordsAndStatuses)
{
  manage(ARepository::UNIX, "unix");
  fs::create_directories(root_ / "books");
  fs::create_directories(root_ / "shelves");
  repository.setSoftcopyDirectories("/books");
  // The first line of several, its trailing "/" dropped.
  repository.setShelvesDirectories("\r\n /shelves/ \r\n/other");
  fileObject *book = addFile("ABCD1234.BOO", "BOOK", "the book");
  fileObject *shelf = addFile("SHELF1.BKS", "BKSHELF", "BKSHELF=SHELF1\r\n", "F", 80, "A");
  ftpObject process(&list.container, &list);
  kvt::uitest::answerMessageBox(1, "Transfer complete");
  EXPECT_EQ(run(process), 0);

  EXPECT_EQ(readFile(root_ / "books/abcd1234.boo"), "the book");
  EXPECT_TRUE(fs::exists(root_ / "shelves/shelf1.bks"));
  EXPECT_EQ(commandsAfterLogon(*peer),
            (std::vector<std::string>{
                "SYST", "STRU F", "MODE S", "SITE CD", "SITE DATASETMODE", "SITE NOAUTORECALL",  // the repository's
                "CWD /books", "PWD",
                "TYPE I", "PORT", "STOR /books/TEMP1.boo", "RNFR /books/TEMP1.boo", "RNTO /books/abcd1234.boo",
                "SITE CHMOD 644 abcd1234.boo",
                "TYPE A", "PORT", "STOR /shelves/TEMP2.bks", "RNFR /shelves/TEMP2.bks", "RNTO /shelves/shelf1.bks",
                "SITE CHMOD 666 /shelves/shelf1.bks",
                "QUIT"}));
  // Under library management the log lies in the work directory.
  EXPECT_EQ(logEntries(dir_ / "work"), (std::vector<std::string>{"/books/abcd1234.boo Title of ABCD1234.BOO",
                                                                 "/shelves/shelf1.bks Title of SHELF1.BKS"}));
  EXPECT_EQ(records(), (std::map<std::string, std::string>{{"/books/abcd1234.boo", "ABCD1234.BOO"},
                                                           {"/shelves/shelf1.bks", "SHELF1.BKS"}}));
  EXPECT_EQ(catalog.groupObjectsSet()->numberOfElements(), 1u);
  EXPECT_EQ(book->chgStat(), "Installed");
  EXPECT_EQ(shelf->chgStat(), "Installed");
}

TEST_F(ManagedTest, RootShelvesDirectoryPutsShelvesDirectlyBelowIt)
{
  manage(ARepository::HaldenQuellix, "unix");
  fs::create_directories(root_ / "books");
  repository.setSoftcopyDirectories("/books");
  repository.setShelvesDirectories("/");
  addFile("SHELF1.BKS", "BKSHELF", "BKSHELF=SHELF1\r\n", "F", 80, "A");
  ftpObject process(&list.container, &list);
  kvt::uitest::answerMessageBox(1, "Transfer complete");
  EXPECT_EQ(run(process), 0);
  EXPECT_TRUE(fs::exists(root_ / "shelf1.bks"));
  const std::vector<std::string> lines = commandsAfterLogon(*peer);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "RNTO /shelf1.bks"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SITE CHMOD 666 /shelf1.bks"), lines.end());
}

TEST_F(ManagedTest, DataSetRepositoryGetsQuotedNamesAndItsOwnSiteCommands)
{
  manage(ARepository::DPX, "dataset");
  repository.setSoftcopyDirectories("'USER.BOOKS'");
  repository.getARepositorySettingsObjectByType(ARepository::Book)->setHLQS("'USER.BOOKS'");
  repository.getARepositorySettingsObjectByType(ARepository::BKShelf)->setHLQS("USER.SHELVES");
  fileObject *book = addFile("ABCD1234.BOO", "BOOK", "the book", "F", 4096, "B", 1.5);
  ftpObject process(&list.container, &list);
  kvt::uitest::answerMessageBox(1, "Transfer complete");
  EXPECT_EQ(run(process), 0);

  EXPECT_EQ(readFile(root_ / "USER.BOOKS.ABCD1234.BOOK"), "the book");
  // No probe of the SITE syntax: the repository's one-time and every-time
  // commands, its SITE commands for books (none set: a bare SITE) and the
  // space without a block size, the repository's commands carrying it.
  EXPECT_EQ(commandsAfterLogon(*peer),
            (std::vector<std::string>{
                "SYST", "STRU F", "MODE S", "SITE CD", "SITE DATASETMODE", "SITE NOAUTORECALL", "CWD 'USER.BOOKS'",
                "PWD", "DELE 'USER.BOOKS.TEMP1.BOOK'", "SITE recfm=FBS lrecl=4096", "SITE NOAUTORECALL",
                "SITE RETPD", "SITE QUOTESOVERRIDE", "SITE", "SITE block primary=62 secondary=1", "TYPE I", "PORT",
                "STOR 'USER.BOOKS.TEMP1.BOOK'", "RNFR 'USER.BOOKS.ABCD1234.BOOK'", "RNFR 'USER.BOOKS.TEMP1.BOOK'",
                "RNTO 'USER.BOOKS.ABCD1234.BOOK'", "QUIT"}));
  EXPECT_EQ(records(), (std::map<std::string, std::string>{{"'USER.BOOKS.ABCD1234.BOOK'", "'USER.BOOKS.ABCD1234.BOOK'"}}));
  EXPECT_EQ(book->chgStat(), "Installed");
}

// ------------------------------------------------------------- faults

struct FaultCase {
  std::string name;
  bool dataSets;
  std::string rule;  // one fault rule of the peer, fired once
};

std::vector<FaultCase> faultCases()
{
  std::vector<FaultCase> cases;
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"Drop", R"("drop": "before_reply")"},
      {"Busy", R"("reply": "421 Service not available, closing control connection.")"},
      {"Refused", R"("reply": "550 Requested action not taken.")"},
      // Held until the client has given up on it.
      {"SlowBeyondTheLimit", R"("hold": "@RELEASE@")"},
  };
  for (bool dataSets : {false, true}) {
    std::vector<std::pair<std::string, std::string>> commands = {
        {"Logon", R"("command": "CONNECT")"}, {"User", R"("command": "USER")"}, {"Pass", R"("command": "PASS")"},
        {"Syst", R"("command": "SYST")"},     {"Stru", R"("command": "STRU")"}, {"Mode", R"("command": "MODE")"},
        {"Cwd", R"("command": "CWD")"},       {"Pwd", R"("command": "PWD")"},   {"Type", R"("command": "TYPE")"},
        {"Port", R"("command": "PORT")"},     {"Stor", R"("command": "STOR")"}, {"Dele", R"("command": "DELE")"},
        {"Rnfr", R"("command": "RNFR")"},     {"Rnto", R"("command": "RNTO")"}, {"Quit", R"("command": "QUIT")"},
    };
    if (dataSets) commands.push_back({"SiteAllocation", R"("command": "SITE", "match": "BLOCK")"});
    else commands.push_back({"Chmod", R"("command": "SITE", "match": "CHMOD")"});
    for (const auto &[command, match] : commands) {
      // A UNIX host's new copy takes the old one's name in one rename: a
      // run that goes well sends no DELE there.
      if (!dataSets && command == "Dele") continue;
      for (const auto &[kind, action] : kinds)
        cases.push_back({(dataSets ? "DataSets" : "Unix") + command + kind, dataSets, match + ", " + action});
    }
    cases.push_back({dataSets ? "DataSetsStorCutInItsData" : "UnixStorCutInItsData", dataSets,
                     R"("command": "STOR", "drop": "upload", "after_bytes": 100000)"});
    cases.push_back({dataSets ? "DataSetsSlowWithinTheLimit" : "UnixSlowWithinTheLimit", dataSets,
                     R"("command": "STOR", "delay": 0.3)"});
  }
  return cases;
}

void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

class FaultRow : public ManagedTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultRow, NothingFailedIsReportedAsDoneAndTheNextRunCompletes)
{
  const FaultCase &c = GetParam();
  // The boxes of the failure take their Escape answers (Ignore, Cancel, OK).
  kvt::uitest::enableScripts([](const std::string &) {});
  // A refused logon shows the logon window: it is cancelled.
  kvt::uitest::onModal(ftpObject::windowId, [](IFrameWindow &frame) { kvt::uitest::pressCloseBox(frame); });
  // Only the slow fault's command can outlast the short limit: it is held
  // until the first run has ended. Every other wait has the deadline.
  const fs::path release = dir_ / "release";
  std::string rule = c.rule;
  const bool held = rule.find("@RELEASE@") != std::string::npos;
  if (held) rule.replace(rule.find("@RELEASE@"), 9, release.string());
  const std::string config = R"({"faults": [{)" + rule + R"(, "times": 1}]})";
  fs::path target;
  if (c.dataSets) {
    manage(ARepository::DPX, "dataset", config);
    repository.setSoftcopyDirectories("'USER.BOOKS'");
    repository.getARepositorySettingsObjectByType(ARepository::Book)->setHLQS("'USER.BOOKS'");
    target = root_ / "USER.BOOKS.ABCD1234.BOOK";
  } else {
    manage(ARepository::UNIX, "unix", config);
    fs::create_directories(root_ / "books");
    repository.setSoftcopyDirectories("/books");
    target = root_ / "books/abcd1234.boo";
  }
  writeFile(target, "the old book");
  std::string contents(300000, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
  fileObject *book = addFile("ABCD1234.BOO", "BOOK", contents);
  // One open: a command the client gave up on may still rename the file
  // away meanwhile.
  const auto arrived = [&] {
    std::ifstream in(target, std::ios::binary);
    if (!in) return std::string("(none)");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  };

  ftpObject process(&list.container, &list);
  run(process, held ? 4000 : kvt::test::eventDeadlineMs);
  // The fault took effect; otherwise the second run would meet it.
  ASSERT_EQ(peer->faultsFired().size(), 1u) << "the fault did not fire";
  if (held) writeFile(release, "");
  const std::string first = arrived();
  const bool logged = !logEntries(dir_ / "work").empty();
  EXPECT_TRUE(first == "the old book" || first == contents || first == "(none)") << first.size();
  if (logged) {
    EXPECT_EQ(first, contents);
  }
  EXPECT_EQ(!records().empty(), book->chgStat() == "Installed");
  if (!records().empty()) {
    EXPECT_TRUE(logged);
  }

  // A command the client gave up on may still be carried out by the host
  // (a late DELE of the file the next run installs): the next run starts
  // once the host has done with the first.
  ASSERT_TRUE(peer->waitUntilSettled());

  // The next transfer over the same list completes.
  kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  list.clearEvents();
  list.container.removeAllObjects();
  book->setChgStat(" ");  // an installed file is not offered again
  list.container.addObject(book);
  kvt::uitest::answerMessageBox(1, "Transfer complete");
  EXPECT_EQ(run(process, kvt::test::eventDeadlineMs), 0);
  EXPECT_EQ(arrived(), contents);
  const std::vector<std::string> entries = logEntries(dir_ / "work");
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.size(), logged ? 2u : 1u);
  EXPECT_EQ(book->chgStat(), "Installed");
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultRow, ::testing::ValuesIn(faultCases()),
                         [](const auto &info) { return info.param.name; });

TEST_F(ManagedTest, RetryAfterARefusedStoreSendsTheFileWholeOnce)
{
  manage(ARepository::UNIX, "unix", R"({"faults": [{"command": "STOR", "reply": "552 Disk full.", "times": 1}]})");
  fs::create_directories(root_ / "books");
  repository.setSoftcopyDirectories("/books");
  addFile("ABCD1234.BOO", "BOOK", std::string(200000, 'r'));
  ftpObject process(&list.container, &list);
  kvt::uitest::answerMessageBox(4, "552 Disk full.");  // Retry
  kvt::uitest::answerMessageBox(1, "Transfer complete");
  EXPECT_EQ(run(process), 0);
  EXPECT_EQ(readFile(root_ / "books/abcd1234.boo"), std::string(200000, 'r'));
  const std::vector<std::string> lines = commandsAfterLogon(*peer);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "STOR /books/TEMP1.boo"), 2);
  EXPECT_EQ(logEntries(dir_ / "work").size(), 1u);
}

TEST_F(ManagedTest, UnsafeNamesAreRefusedPerFileAndNothingIsSentForThem)
{
  manage(ARepository::UNIX, "unix");
  fs::create_directories(root_ / "books");
  repository.setSoftcopyDirectories("/books");
  fileObject *bad = addFile("GOOD.BOO", "BOOK", "x");
  bad->setFileName("..");
  fileObject *control = addFile("CTRL.BOO", "BOOK", "y");
  control->setFileName("A\rDELE B.BOO");
  addFile("OK.BOO", "BOOK", "the good one");
  ftpObject process(&list.container, &list);
  kvt::uitest::answerMessageBox(5, "cannot be sent to the host");  // Ignore
  kvt::uitest::answerMessageBox(5, "cannot be sent to the host");
  // The end names both files passed over, and does not call the transfer complete.
  kvt::uitest::answerMessageBox(1, "The transfer ended. 2 files were not transferred:\n/BOOKS/GOOD.BOO\n/BOOKS/CTRL.BOO");
  EXPECT_EQ(run(process), 0);
  EXPECT_EQ(readFile(root_ / "books/ok.boo"), "the good one");
  const std::vector<std::string> lines = commandsAfterLogon(*peer);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("STOR", 0) == 0; }),
            1);
  EXPECT_EQ(logEntries(dir_ / "work"), (std::vector<std::string>{"/books/ok.boo Title of OK.BOO"}));
}

// A book the medium lists but cannot give is refused with the reason why:
// a link that leads out of the medium is not a missing file.
TEST_F(ManagedTest, AMediumFileThatCannotBeSentIsRefusedWithItsReason)
{
  manage(ARepository::UNIX, "unix");
  fs::create_directories(root_ / "books");
  repository.setSoftcopyDirectories("/books");
  // A descriptor's path, with its "\" separators: shown with "/".
  addFile("OUT.BOO", "BOOK", "x")->setFilePath("\\BOOKS\\OUT.BOO");
  writeFile(dir_ / "elsewhere.boo", "not the medium's");
  fs::remove(cd_ / "BOOKS" / "OUT.BOO");
  fs::create_symlink(dir_ / "elsewhere.boo", cd_ / "BOOKS" / "OUT.BOO");
  addFile("GONE.BOO", "BOOK", "y");
  fs::remove(cd_ / "BOOKS" / "GONE.BOO");
  addFile("OK.BOO", "BOOK", "the good one");
  ftpObject process(&list.container, &list);
  kvt::uitest::answerMessageBox(5, "File /BOOKS/OUT.BOO\r\nThe source is a link that leads out of the source directory.");
  kvt::uitest::answerMessageBox(5, "File /BOOKS/GONE.BOO\r\nSource file not found.");
  kvt::uitest::answerMessageBox(1, "2 files were not transferred");
  EXPECT_EQ(run(process), 0);
  EXPECT_EQ(readFile(root_ / "books/ok.boo"), "the good one");
  EXPECT_FALSE(fs::exists(root_ / "books/out.boo"));
}

TEST_F(ManagedTest, AnApostropheInsideAQualifierStopsTheTransferAtAbort)
{
  manage(ARepository::DPX, "dataset");
  repository.setSoftcopyDirectories("'USER.BOOKS'");
  repository.getARepositorySettingsObjectByType(ARepository::Book)->setHLQS("'USER.BOOKS'");
  repository.getARepositorySettingsObjectByType(ARepository::BKShelf)->setHLQS("USER'.SHELVES");
  addFile("SHELF1.BKS", "BKSHELF", "BKSHELF=SHELF1\r\n", "F", 80, "A");
  ftpObject process(&list.container, &list);
  kvt::uitest::answerMessageBox(3, "cannot be sent to the host");  // Abort
  EXPECT_EQ(run(process), 0);
  const std::vector<std::string> lines = commandsAfterLogon(*peer);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("STOR", 0) == 0; }),
            0);
  EXPECT_TRUE(logEntries(dir_ / "work").empty());
}

TEST_F(ManagedTest, TarnAndPcRepositoriesOverFtpEndWithOneMessage)
{
  for (ARepository::hostTypeEnum type : {ARepository::Tarn, ARepository::PC}) {
    manage(type, "unix");
    repository.setSoftcopyDirectories("/books");
    addFile("ABCD1234.BOO", "BOOK", "x");
    ftpObject process(&list.container, &list);
    kvt::uitest::answerMessageBox(1, "cannot be installed into by FTP");
    EXPECT_NE(run(process), 0);
    EXPECT_TRUE(peer->logLines().empty());
    list.clearEvents();
    list.container.removeAllObjects();
  }
}

TEST_F(ManagedTest, InternetFilesGoThroughTheFetcherToTheHost)
{
  manage(ARepository::UNIX, "unix");
  fs::create_directories(root_ / "books");
  repository.setSoftcopyDirectories("/books");
  kvt::test::TempDir site;
  // The files lie at their medium paths below the site's address.
  fs::create_directories(site.path() / "BOOKS");
  writeFile(site.path() / "BOOKS/X.BOO", "book x");
  auto source = startFtpPeer(site.path());
  const std::string hostPart = std::string(kPeerFtpUser) + ":" + kPeerFtpPassword + "@" + source->hostAndPort();
  profile_->setUsingInternet(1);
  profile_->lastInternetAddress = AVaskDirectory("ftp://" + hostPart);
  ADescriptor descriptor(0, nullptr, 15000, nullptr, IRectangle(), ADescriptor::defaultStyle(), "");
  descriptor.DirectoriesOnInternetSite(hostPart);
  aDescriptor = &descriptor;
  for (const char *name : {"X.BOO", "Y.BOO"}) {
    files_.push_back(std::make_unique<fileObject>(" ", IString("Title of ") + name, "SC-1", name, "BOOK", 0, 0.001,
                                                  "", IDate(IDate::March, 4, 2001), "ENU",
                                                  IString("\\BOOKS\\") + name, "", "F", 4096, "B"));
    list.container.addObject(files_.back().get());
  }
  ftpObject process(&list.container, &list);
  kvt::uitest::answerMessageBox(5, "File /BOOKS/Y.BOO\r\n");  // Ignore
  kvt::uitest::answerMessageBox(1, "The transfer ended. 1 file was not transferred:\n/BOOKS/Y.BOO");
  EXPECT_EQ(run(process), 0);
  aDescriptor = nullptr;
  profile_->setUsingInternet(0);

  EXPECT_EQ(readFile(root_ / "books/x.boo"), "book x");
  EXPECT_FALSE(fs::exists(root_ / "books/y.boo"));
  EXPECT_EQ(logEntries(dir_ / "work"), (std::vector<std::string>{"/books/x.boo Title of X.BOO"}));
  EXPECT_EQ(files_[0]->chgStat(), "Installed");
  EXPECT_EQ(files_[1]->chgStat(), " ");
}

TEST_F(ManagedTest, AHostOfAnotherSystemIsQuestionedAndCancelEndsTheSetUp)
{
  manage(ARepository::HaldenQuellix, "unix",
         R"({"faults": [{"command": "SYST", "reply": "215 Windows_NT", "times": 1}]})");
  fs::create_directories(root_ / "books");
  repository.setSoftcopyDirectories("/books");
  addFile("ABCD1234.BOO", "BOOK", "x");
  ftpObject process(&list.container, &list);
  kvt::uitest::answerMessageBox(2, "but this host seems to be running a different system.\n\n");  // Cancel
  EXPECT_EQ(run(process), 1);
  const std::vector<std::string> lines = commandsAfterLogon(*peer);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "SYST"), 2);
  EXPECT_EQ(lines.back(), "QUIT");
  ASSERT_FALSE(kvt::uitest::messageBoxes().empty());
  EXPECT_TRUE(kvt::uitest::messageBoxes().back().text.includes("215 UNIX Type: L8"));
  EXPECT_FALSE(fs::exists(root_ / "books/abcd1234.boo"));
}

// ------------------------------------------- refusals the host may lift

// True when a box the user saw holds every part.
bool shown(const std::vector<std::string> &parts)
{
  for (const auto &box : kvt::uitest::messageBoxes()) {
    bool all = true;
    for (const std::string &part : parts) all = all && box.text.includes(part.c_str());
    if (all) return true;
  }
  return false;
}

bool anyBoxHolds(const char *part)
{
  for (const auto &box : kvt::uitest::messageBoxes())
    if (box.text.includes(part)) return true;
  return false;
}

// A 4xx on STOR (after the data), on RNTO or on SITE CHMOD stops the run
// as before, but the user learns which file and the host's reply, and the
// run is not reported complete; the next file is not sent.
TEST_F(ManagedTest, TransientRefusalsStopTheRunAndSayWhichFileAndWhy)
{
  struct Case {
    const char *name;
    const char *rule;
    const char *reply;
    bool bookArrives;  // the book itself is in place on the host
  };
  const Case cases[] = {
      {"451 on STOR", R"("command": "STOR", "final": "451 Error during write to file")",
       "451 Error during write to file", false},
      {"451 on RNTO", R"("command": "RNTO", "reply": "451 Rename/move failure")", "451 Rename/move failure", false},
      {"450 on SITE CHMOD", R"("command": "SITE", "match": "CHMOD", "reply": "450 Not now")", "450 Not now", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    peer.reset();
    fs::remove_all(root_);
    fs::create_directories(root_ / "books");
    manage(ARepository::UNIX, "unix", std::string(R"({"faults": [{)") + c.rule + R"(, "times": 1}]})");
    repository.setSoftcopyDirectories("/books");
    list.clearEvents();
    list.container.removeAllObjects();
    addFile("ABCD1234.BOO", "BOOK", std::string(70000, 'a'));
    addFile("SECOND.BOO", "BOOK", "second");
    kvt::uitest::answerMessageBox(1, c.reply);
    ftpObject process(&list.container, &list);
    run(process);
    EXPECT_TRUE(shown({"/BOOKS/ABCD1234.BOO", c.reply})) << c.name;
    EXPECT_FALSE(anyBoxHolds("Transfer complete"));
    EXPECT_EQ(fs::exists(root_ / "books/abcd1234.boo"), c.bookArrives);
    EXPECT_FALSE(fs::exists(root_ / "books/second.boo"));
    const std::vector<std::string> lines = commandsAfterLogon(*peer);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "STOR /books/TEMP1.boo"), 1);
    EXPECT_EQ(list.container.objectCount(), 2u);
  }
}

// The host resets the data connection and says why on the control
// connection: the user sees the host's reason, and the partial temporary
// does not stay on the host.
TEST_F(ManagedTest, ABrokenUploadShowsTheHostsReasonAndLeavesNoPartialFile)
{
  kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  manage(ARepository::UNIX, "unix",
         R"({"faults": [{"command": "STOR", "drop": "upload_reset", "after_bytes": 100000,
                         "final": "552 Quota exceeded.", "times": 1}]})");
  fs::create_directories(root_ / "books");
  repository.setSoftcopyDirectories("/books");
  // Larger than what the loopback buffers hold, so the reset meets a send.
  addFile("ABCD1234.BOO", "BOOK", std::string(24 << 20, 'q'));
  kvt::uitest::answerMessageBox(1, "552 Quota exceeded.");
  ftpObject process(&list.container, &list);
  run(process);
  EXPECT_FALSE(anyBoxHolds("Transfer complete"));
  EXPECT_TRUE(fs::is_empty(root_ / "books"));
  const std::vector<std::string> lines = commandsAfterLogon(*peer);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "DELE /books/TEMP1.boo"), lines.end());
}

// A book's file on the medium that is not what it was when the upload
// opened it: a named pipe in its place is refused at once (an open of it
// would wait for a writer), and a file that shrinks while it is sent is not
// stored. Either way the host keeps its copy, nothing of ours stays there,
// and the box names the book and the reason.
TEST_F(ManagedTest, AMediumFileThatIsNoRegularFileOrShrinksLeavesTheHostsCopy)
{
  struct Case {
    const char *name;
    bool pipe;  // else the file shrinks once the host has the STOR
    const char *reason;
  };
  const Case cases[] = {
      {"named pipe", true, "not a regular file"},
      {"shrinks during the upload", false, "changed while it was sent"},
  };
  const fs::path release = dir_ / "release";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    peer.reset();
    fs::remove_all(root_);
    fs::remove(release);
    fs::create_directories(root_ / "books");
    // The STOR waits until the test has cut the file the client holds open.
    manage(ARepository::UNIX, "unix",
           c.pipe ? std::string() : R"({"faults": [{"command": "STOR", "hold": ")" + release.string() + R"(", "times": 1}]})");
    repository.setSoftcopyDirectories("/books");
    writeFile(root_ / "books/abcd1234.boo", "the old book");
    list.clearEvents();
    list.container.removeAllObjects();
    const fs::path source = cd_ / "BOOKS/ABCD1234.BOO";
    fs::remove(source);  // the pipe of the row before
    fileObject *book = addFile("ABCD1234.BOO", "BOOK", std::string(300000, 'n'));
    if (c.pipe) {
      fs::remove(source);
      ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    }
    std::thread cutter;
    if (!c.pipe) {
      cutter = std::thread([&] {
        const auto end = std::chrono::steady_clock::now() + kvt::test::eventDeadline;
        const auto storSent = [&] {
          for (const std::string &line : peer->logLines())
            if (line.rfind("STOR ", 0) == 0) return true;
          return false;
        };
        while (!storSent() && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fs::resize_file(source, 1000);
        writeFile(release, "");
      });
    }
    kvt::uitest::answerMessageBox(IMessageBox::abort, c.reason);
    ftpObject process(&list.container, &list);
    run(process);
    if (cutter.joinable()) cutter.join();
    if (!c.pipe) {
      ASSERT_EQ(peer->faultsFired().size(), 1u) << "the upload was not held";
    }
    EXPECT_TRUE(shown({"/BOOKS/ABCD1234.BOO", c.reason}));
    EXPECT_FALSE(anyBoxHolds("Transfer complete"));
    ASSERT_TRUE(peer->waitUntilSettled());
    EXPECT_EQ(readFile(root_ / "books/abcd1234.boo"), "the old book");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(root_ / "books"), fs::directory_iterator()),
              std::vector<fs::path>{root_ / "books/abcd1234.boo"});
    const std::vector<std::string> lines = commandsAfterLogon(*peer);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "STOR /books/TEMP1.boo"), c.pipe ? 0 : 1);
    EXPECT_NE(book->chgStat(), "Installed");
  }
}

// ------------------------------------------ replacing a file on the host

// One fault in the replacement of a book on the host, with the old copy
// there before or not: whatever happens, the target on the host is the old
// copy or the new one, whole; no temporary stays once the host is done;
// every failure box names the book. A UNIX host renames over the old copy;
// a data-set host puts it aside first.
enum class Outcome {
  Kept,  // the target stays as it was; a failure box
  Replaced,  // the new copy is in place; no failure box
  ReplacedThenStopped,  // the new copy is in place; a failure box
  Only,  // the fault's command is sent only over an old copy: no such row
};

struct ReplaceCase {
  const char *name;
  bool dataSets;
  std::string faults;  // rules of the peer
  const char *reply;  // what a failure box must show beside the book; "" any
  Outcome overOldCopy;
  Outcome whenNew;
  bool shortLimit = false;  // the step under test outlasts a short reply limit
  bool leavesOldAside = false;  // the host refused to delete the old copy
};

std::string refusal(const char *command, const char *code, const char *extra = "")
{
  return std::string(R"({"command": ")") + command + R"(", "reply": ")" + code + " Injected at " + command +
         R"(", "times": 1)" + extra + "}";
}

std::string refusalAfterData(const char *code)
{
  return std::string(R"({"command": "STOR", "final": ")") + code + R"( Injected after the data", "times": 1})";
}

const char *const resetData = R"({"command": "STOR", "drop": "upload_reset", "after_bytes": 100000, "times": 1})";

std::vector<ReplaceCase> replaceCases()
{
  const std::string slowDele = R"({"command": "DELE", "delay": 2.6, "times": 1})";
  std::vector<ReplaceCase> cases = {
      {"UnixResetData", false, resetData, "", Outcome::Kept, Outcome::Kept},
      {"UnixResetDataThenDeleAfterTheLimit", false, std::string(resetData) + ", " + slowDele, "", Outcome::Kept,
       Outcome::Kept, true},
      {"UnixStor451", false, refusal("STOR", "451"), "451 Injected at STOR", Outcome::Kept, Outcome::Kept},
      {"UnixStor553", false, refusal("STOR", "553"), "553 Injected at STOR", Outcome::Kept, Outcome::Kept},
      {"UnixStor452AfterTheData", false, refusalAfterData("452"), "452 Injected after the data", Outcome::Kept,
       Outcome::Kept},
      {"UnixStor552AfterTheData", false, refusalAfterData("552"), "552 Injected after the data", Outcome::Kept,
       Outcome::Kept},
      {"UnixRnfr452", false, refusal("RNFR", "452"), "452 Injected at RNFR", Outcome::Kept, Outcome::Kept},
      {"UnixRnfr553", false, refusal("RNFR", "553"), "553 Injected at RNFR", Outcome::Kept, Outcome::Kept},
      {"UnixRnto451", false, refusal("RNTO", "451"), "451 Injected at RNTO", Outcome::Kept, Outcome::Kept},
      // A host that will not rename over an old copy: it goes aside first.
      {"UnixRnto553", false, refusal("RNTO", "553"), "553 Injected at RNTO", Outcome::Replaced, Outcome::Kept},
      {"UnixChmod451", false, refusal("SITE", "451", R"(, "match": "CHMOD")"), "451 Injected at SITE",
       Outcome::ReplacedThenStopped, Outcome::ReplacedThenStopped},
      {"UnixChmod552", false, refusal("SITE", "552", R"(, "match": "CHMOD")"), "552 Injected at SITE",
       Outcome::ReplacedThenStopped, Outcome::ReplacedThenStopped},
      {"DataSetsResetData", true, resetData, "", Outcome::Kept, Outcome::Kept},
      // The DELE of a temporary left by an earlier run, before the store.
      {"DataSetsDeleAfterTheLimit", true, slowDele, "", Outcome::Kept, Outcome::Kept, true},
      {"DataSetsStor452", true, refusal("STOR", "452"), "452 Injected at STOR", Outcome::Kept, Outcome::Kept},
      {"DataSetsStor553AfterTheData", true, refusalAfterData("553"), "553 Injected after the data", Outcome::Kept,
       Outcome::Kept},
      {"DataSetsAllocation451", true, refusal("SITE", "451", R"(, "match": "BLOCK")"), "451 Injected at SITE",
       Outcome::Kept, Outcome::Kept},
      {"DataSetsAllocation552", true, refusal("SITE", "552", R"(, "match": "BLOCK")"), "552 Injected at SITE",
       Outcome::Kept, Outcome::Kept},
      {"DataSetsRnfrOfTheTarget452", true, refusal("RNFR", "452", R"(, "match": "ABCD1234")"),
       "452 Injected at RNFR", Outcome::Kept, Outcome::Kept},
      {"DataSetsRnfrOfTheNewCopy553", true, refusal("RNFR", "553", R"(, "match": "KVT")"), "553 Injected at RNFR",
       Outcome::Kept, Outcome::Kept},
      {"DataSetsRntoOfTheOldCopyAside451", true, refusal("RNTO", "451", R"(, "match": "KVT")"),
       "451 Injected at RNTO", Outcome::Kept, Outcome::Only},
      {"DataSetsRntoOfTheNewCopy553", true, refusal("RNTO", "553", R"(, "match": "ABCD1234")"),
       "553 Injected at RNTO", Outcome::Kept, Outcome::Kept},
      // The first DELE (of an earlier temporary) passes; the host then
      // refuses to delete the old copy once the new one is in place.
      {"DataSetsDeleOfTheOldCopy552", true, R"({"command": "DELE", "times": 1}, )" + refusal("DELE", "552"), "",
       Outcome::Replaced, Outcome::Only, false, true},
  };
  return cases;
}

struct ReplaceRow {
  ReplaceCase fault;
  bool oldCopy;
};

std::vector<ReplaceRow> replaceRows()
{
  std::vector<ReplaceRow> rows;
  for (const ReplaceCase &c : replaceCases()) {
    rows.push_back({c, true});
    if (c.whenNew != Outcome::Only) rows.push_back({c, false});
  }
  return rows;
}

void PrintTo(const ReplaceRow &r, std::ostream *out) { *out << r.fault.name << (r.oldCopy ? "OverAnOldCopy" : "New"); }

class ReplaceOnHost : public ManagedTest, public ::testing::WithParamInterface<ReplaceRow> {};

TEST_P(ReplaceOnHost, TheHostKeepsAWholeCopyAndTheBoxNamesTheBook)
{
  const ReplaceCase &c = GetParam().fault;
  const bool oldCopy = GetParam().oldCopy;
  // Failure boxes take their Escape answers (Abort, OK); the end of a run
  // that went through says so.
  kvt::uitest::enableScripts([](const std::string &) {});
  const std::string config = R"({"faults": [)" + c.faults + "]}";
  fs::path target, directory;
  if (c.dataSets) {
    manage(ARepository::DPX, "dataset", config);
    repository.setSoftcopyDirectories("'USER.BOOKS'");
    repository.getARepositorySettingsObjectByType(ARepository::Book)->setHLQS("'USER.BOOKS'");
    directory = root_;
    target = root_ / "USER.BOOKS.ABCD1234.BOOK";
  } else {
    manage(ARepository::UNIX, "unix", config);
    directory = root_ / "books";
    fs::create_directories(directory);
    repository.setSoftcopyDirectories("/books");
    target = directory / "abcd1234.boo";
  }
  if (oldCopy) writeFile(target, "the old book");
  std::string contents(300000, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
  addFile("ABCD1234.BOO", "BOOK", contents);

  ftpObject process(&list.container, &list);
  run(process, c.shortLimit ? 2000 : kvt::test::eventDeadlineMs);
  // A command the client gave up on is carried out by the host later.
  ASSERT_TRUE(peer->waitUntilSettled());

  const Outcome outcome = oldCopy ? c.overOldCopy : c.whenNew;
  const bool replaced = outcome != Outcome::Kept;
  const std::string expected = replaced ? contents : oldCopy ? "the old book" : "(none)";
  EXPECT_EQ(fs::exists(target) ? readFile(target) : std::string("(none)"), expected);
  EXPECT_EQ(logEntries(dir_ / "work").size(), replaced ? 1u : 0u);
  std::vector<std::string> left;
  for (const auto &entry : fs::directory_iterator(directory))
    if (entry.path() != target) left.push_back(readFile(entry.path()));
  EXPECT_EQ(left, c.leavesOldAside ? std::vector<std::string>{"the old book"} : std::vector<std::string>{});

  bool failureShown = false;
  for (const auto &box : kvt::uitest::messageBoxes()) {
    if (box.text.includes("Transfer complete")) continue;
    // The end of a run that left something of ours on the host names it,
    // whether the run went through or stopped.
    if (box.text.includes("The transfer ended. Left on the host") ||
        box.text.includes("The transfer stopped. Left on the host"))
      continue;
    failureShown = true;
    EXPECT_TRUE(box.text.includes("/BOOKS/ABCD1234.BOO")) << box.text;
  }
  EXPECT_EQ(failureShown, outcome != Outcome::Replaced);
  // The fault fired and the user saw the host's reply.
  if (failureShown && *c.reply) {
    EXPECT_TRUE(anyBoxHolds(c.reply));
  }
  if (c.leavesOldAside) {
    EXPECT_TRUE(anyBoxHolds("Left on the host (the next session with this host removes them):\n'USER.BOOKS.KVT"));
  }
  // A UNIX host that refused to rename over the old copy got it put aside.
  if (outcome == Outcome::Replaced && !c.dataSets) {
    const std::vector<std::string> lines = commandsAfterLogon(*peer);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RNTO /books/TEMP2.boo"), lines.end());
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ReplaceOnHost, ::testing::ValuesIn(replaceRows()), [](const auto &info) {
  return std::string(info.param.fault.name) + (info.param.oldCopy ? "OverAnOldCopy" : "New");
});

// ------------------------------------ what a stopped upload leaves behind

// A fault at a step of the replacement (the aside road, the store, the
// clean-up), then a second run of the same book. Whatever the first run
// left on the host is in the user's record and named in its box; the second
// run removes it (an old copy put aside goes back where the target is
// missing) before it sends anything. After both runs the target holds the
// new copy and nothing else of ours is on the host.
struct LeftoverCase {
  const char *name;
  bool dataSets;
  std::string faults;               // rules of the peer, each fired once unless its rule says
  std::vector<const char *> box;    // texts that a box of the first run holds together
  bool shortLimit = false;          // a reply of the first run comes after a short limit
  bool recorded = true;             // the first run left a name of ours in the user's record
  // The first run's temporary stays: the record and an end box name the
  // STOR's name, and the host keeps it until the second run.
  bool keepsTemporary = false;
  bool cancel = false;              // Cancel is pressed during the first run's upload
  int answer = 0;                   // the answer to the failure box; 0: its Escape answer
};

// The first report of an upload presses Cancel in the process's progress
// window and waits until the window has told this thread (the transfer's)
// to stop: the rest of the file is still to go.
std::atomic<bool> cancelArmed{false};

void reportAndCancel(AProgressWindow *window, double bytesSent, unsigned long rate)
{
  AProgressWindow::reportUpload(window, bytesSent, rate);
  if (!window || !cancelArmed.exchange(false)) return;
  window->postEvent(IWindow::commandEvent, window->id() + AProgressWindow::cancelOffset);
  EXPECT_TRUE(waitUntil([] { return IThread::current().variable("StopGo") == "STOP"; }));
}

// The road of a UNIX host starts with a refused rename over the old copy.
const char *const unixRenameRefused =
    R"({"command": "RNTO", "match": "abcd1234", "reply": "553 Will not overwrite.", "times": 1})";

std::vector<LeftoverCase> leftoverCases()
{
  const auto rule = [](const char *command, const char *match, const std::string &action) {
    return std::string(R"({"command": ")") + command + R"(", "match": ")" + match + R"(", )" + action +
           R"(, "times": 1})";
  };
  const std::string drop = R"("drop": "before_reply")";
  const std::string late = R"("delay": 2.6)";
  const std::string deleDenied = R"("reply": "550 Delete denied.")";
  const std::string pass = R"({"command": "RNFR", "match": "KVT", "times": 1})";
  const std::string unixTarget = unixRenameRefused;
  return {
      // The host refuses every rename into the target: the old copy cannot go back.
      {"UnixPutBackRefused", false,
       R"({"command": "RNTO", "match": "abcd1234", "reply": "553 Will not overwrite.", "times": 3})",
       {"RNTO /books/abcd1234.boo", "553 Will not overwrite.", "The old copy of /books/abcd1234.boo is on the host as",
        "Left on the host: /books/KVT"}},
      {"UnixAsideRenameCut", false, unixTarget + ", " + rule("RNTO", "KVT", drop),
       {"RNTO /books/KVT", "Left on the host: /books/KVT"}},
      {"UnixAsideRenameLate", false, unixTarget + ", " + rule("RNTO", "KVT", late),
       {"RNTO /books/KVT", "Host has stopped responding", "Left on the host: /books/KVT"}, true},
      {"UnixNewCopyRnfrCut", false, unixTarget + ", " + pass + ", " + rule("RNFR", "KVT", drop),
       {"RNFR /books/KVT", "is on the host as /books/KVT", "Left on the host: /books/KVT"}},
      {"UnixNewCopyRntoCut", false, unixTarget + ", " + rule("RNTO", "abcd1234", drop),
       {"RNTO /books/abcd1234.boo", "Left on the host: /books/KVT"}},
      {"UnixAsideDeleLate", false, unixTarget + ", " + rule("DELE", "KVT", late),
       {"DELE /books/KVT", "Host has stopped responding", "the old copy is on the host as /books/KVT"}, true},
      {"UnixAsideDeleRefused", false, unixTarget + ", " + rule("DELE", "KVT", R"("reply": "550 Not now.")"),
       {"The transfer ended. Left on the host (the next session with this host removes them):\n/books/KVT",
        "\n\nThe new copy of /books/abcd1234.boo is in place; the old copy is on the host as /books/KVT"}},
      {"UnixStorLate", false, rule("STOR", "KVT", late), {"STOR /books/KVT", "Host has stopped responding"}, true},
      {"UnixStorCut", false, rule("STOR", "KVT", R"("drop": "upload", "after_bytes": 100000)"),
       {"STOR /books/KVT", "Left on the host: /books/KVT"}},
      {"UnixTemporaryRnfrLate", false, rule("RNFR", "KVT", late),
       {"RNFR /books/KVT", "Host has stopped responding", "Left on the host: /books/KVT"}, true},
      {"DataSetsPutBackRefused", true,
       R"({"command": "RNTO", "match": "ABCD1234", "reply": "550 Not into that name.", "times": 2})",
       {"RNTO 'USER.BOOKS.ABCD1234.BOOK'", "550 Not into that name.",
        "The old copy of 'USER.BOOKS.ABCD1234.BOOK' is on the host as 'USER.BOOKS.KVT",
        "Left on the host: 'USER.BOOKS.KVT"}},
      {"DataSetsAsideRenameLate", true, rule("RNTO", "KVT", late),
       {"RNTO 'USER.BOOKS.KVT", "Host has stopped responding", "Left on the host: 'USER.BOOKS.KVT"}, true},
      {"DataSetsAsideRenameCut", true, rule("RNTO", "KVT", drop), {"RNTO 'USER.BOOKS.KVT", "Left on the host"}},
      {"DataSetsNewCopyRnfrCut", true, rule("RNFR", "KVT", drop), {"RNFR 'USER.BOOKS.KVT", "Left on the host"}},
      {"DataSetsNewCopyRntoCut", true, rule("RNTO", "ABCD1234", drop),
       {"RNTO 'USER.BOOKS.ABCD1234.BOOK'", "Left on the host"}},
      // The first DELE is the one before the file; the second removes the old copy.
      {"DataSetsAsideDeleLate", true, R"({"command": "DELE", "times": 1}, )" + rule("DELE", "KVT", late),
       {"DELE 'USER.BOOKS.KVT", "Host has stopped responding", "the old copy is on the host as 'USER.BOOKS.KVT"},
       true},
      {"DataSetsFirstDeleCut", true, rule("DELE", "KVT", drop), {"DELE 'USER.BOOKS.KVT", "Connection with host ended"},
       false, false},
      {"DataSetsFirstDeleLate", true, rule("DELE", "KVT", late), {"DELE 'USER.BOOKS.KVT", "Host has stopped responding"},
       true, false},
      // The host refuses to delete our temporary: RNFR finds it there, so it
      // is recorded and named at the end of each road.
      {"UnixCancelThenDeleRefused", false, rule("DELE", "KVT", deleDenied),
       {"The transfer stopped. Left on the host (the next session with this host removes them):\n/books/KVT",
        "What was sent of /books/abcd1234.boo is on the host as /books/KVT", "the host refused to delete it."},
       false, true, true, true},
      {"UnixIgnoreWhenRntoAndDeleAreRefused", false,
       R"({"command": "RNTO", "reply": "553 Renames denied.", "times": 2}, )" + rule("DELE", "KVT", deleDenied),
       {"The transfer ended. 1 file was not transferred:\n/BOOKS/ABCD1234.BOO\n\nLeft on the host (the next session "
        "with this host removes them):\n/books/KVT",
        "The new copy of /books/abcd1234.boo is on the host as /books/KVT"},
       false, true, true, false, IMessageBox::ignore},
      {"UnixStor552ThenDeleRefused", false,
       R"({"command": "STOR", "final": "552 Quota exceeded.", "times": 1}, )" + rule("DELE", "KVT", deleDenied),
       {"552 Quota exceeded.", "What was sent of /books/abcd1234.boo is on the host as /books/KVT",
        "Left on the host: /books/KVT"},
       false, true, true},
      {"DataSetsStor552ThenDeleRefused", true,
       R"({"command": "DELE", "times": 1}, {"command": "STOR", "final": "552 Quota exceeded.", "times": 1}, )" +
           rule("DELE", "KVT", deleDenied),
       {"552 Quota exceeded.", "What was sent of 'USER.BOOKS.ABCD1234.BOOK' is on the host as 'USER.BOOKS.KVT",
        "Left on the host: 'USER.BOOKS.KVT"},
       false, true, true},
  };
}

void PrintTo(const LeftoverCase &c, std::ostream *out) { *out << c.name; }

class LeftOnTheHost : public ManagedTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftOnTheHost, TheNextRunRemovesItBeforeItSendsTheBook)
{
  const LeftoverCase &c = GetParam();
  kvt::uitest::enableScripts([](const std::string &) {});
  const std::string config = R"({"faults": [)" + c.faults + "]}";
  fs::path target, directory;
  if (c.dataSets) {
    manage(ARepository::DPX, "dataset", config);
    repository.setSoftcopyDirectories("'USER.BOOKS'");
    repository.getARepositorySettingsObjectByType(ARepository::Book)->setHLQS("'USER.BOOKS'");
    directory = root_;
    target = root_ / "USER.BOOKS.ABCD1234.BOOK";
  } else {
    manage(ARepository::UNIX, "unix", config);
    directory = root_ / "books";
    fs::create_directories(directory);
    repository.setSoftcopyDirectories("/books");
    target = directory / "abcd1234.boo";
  }
  writeFile(target, "the old book");
  std::string contents(300000, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 5 + 1);
  fileObject *book = addFile("ABCD1234.BOO", "BOOK", contents);

  if (c.answer != 0) kvt::uitest::answerMessageBox(c.answer, "/BOOKS/ABCD1234.BOO");
  if (c.cancel) {
    cancelArmed = true;
    kvt::ftp::setUploadProgressFunction(&reportAndCancel);
  }
  ftpObject process(&list.container, &list);
  run(process, c.shortLimit ? 2000 : kvt::test::eventDeadlineMs);
  kvt::ftp::setUploadProgressFunction(&AProgressWindow::reportUpload);
  EXPECT_FALSE(cancelArmed);
  ASSERT_TRUE(peer->waitUntilSettled());
  EXPECT_FALSE(peer->faultsFired().empty()) << "the fault did not fire";
  EXPECT_TRUE(shown(std::vector<std::string>(c.box.begin(), c.box.end()))) << [] {
    std::string all;
    for (const auto &box : kvt::uitest::messageBoxes()) all += box.text.str() + "\n----\n";
    return all;
  }();
  // Nothing but the target's copies and our own names is on the host.
  for (const auto &entry : fs::directory_iterator(directory)) {
    const std::string text = readFile(entry.path());
    EXPECT_TRUE(text == "the old book" || contents.rfind(text, 0) == 0) << entry.path();
  }
  const fs::path journal = dir_ / "state/vask/ftp-left-on-hosts";
  EXPECT_EQ(fs::exists(journal), c.recorded);
  // The run's end names what it left, whether it went through or stopped
  // (a cut, a time-out, Abort).
  if (c.recorded) {
    EXPECT_TRUE(anyBoxHolds("Left on the host (the next session with this host removes them):\n"));
  }
  std::string temp;
  if (c.keepsTemporary) {
    for (const std::string &line : peer->logLines())
      if (line.rfind("STOR ", 0) == 0) temp = line.substr(5);
    ASSERT_FALSE(temp.empty());
    EXPECT_NE(readFile(journal).find(temp), std::string::npos) << readFile(journal);
    EXPECT_TRUE(anyBoxHolds(("removes them):\n" + temp).c_str()));
    std::size_t onHost = 0;
    for (const auto &entry : fs::directory_iterator(directory))
      if (temp.find(entry.path().filename().string()) != std::string::npos) ++onHost;
    EXPECT_EQ(onHost, 1u) << temp;
  }
  const std::size_t linesOfFirstRun = peer->logLines().size();

  // The second run: the same book, no fault left.
  runAgainToCompletion(process, book);
  ASSERT_TRUE(peer->waitUntilSettled());
  EXPECT_EQ(fs::exists(target) ? readFile(target) : std::string("(none)"), contents);
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{target.filename().string()});
  // What was left went before the book's store.
  const std::vector<std::string> lines = peer->logLines();
  std::size_t firstStore = lines.size(), lastRemoval = 0;
  for (std::size_t i = linesOfFirstRun; i < lines.size(); ++i) {
    if (lines[i].rfind("STOR ", 0) == 0 && firstStore == lines.size()) firstStore = i;
    if ((lines[i].rfind("DELE ", 0) == 0 || lines[i].rfind("RNTO ", 0) == 0) && firstStore == lines.size())
      lastRemoval = i;
  }
  EXPECT_LT(lastRemoval, firstStore);
  if (c.keepsTemporary) {
    EXPECT_NE(std::find(lines.begin() + static_cast<long>(linesOfFirstRun), lines.begin() + static_cast<long>(firstStore),
                        "DELE " + temp),
              lines.begin() + static_cast<long>(firstStore));
  }
  EXPECT_FALSE(fs::exists(journal));
}

INSTANTIATE_TEST_SUITE_P(Faults, LeftOnTheHost, ::testing::ValuesIn(leftoverCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A run gives up on a DELE that the host answers only much later; the next
// run stores the same book while that DELE is still on its way. The late
// DELE removes only the first run's own temporary: the book installed by
// the second run stays.
TEST_F(ManagedTest, ALateDeleOfAnEarlierRunLeavesTheNextRunsBookInPlace)
{
  kvt::test::TempDir holds;
  const fs::path releaseDele = holds.path() / "dele";
  const fs::path releaseRnfr = holds.path() / "rnfr";
  manage(ARepository::UNIX, "unix",
         std::string(R"({"faults": [)") + resetData + R"(, {"command": "DELE", "times": 1, "hold": ")" +
             releaseDele.string() + R"("}, {"command": "RNFR", "times": 1, "hold": ")" + releaseRnfr.string() +
             R"("}]})");
  const fs::path books = root_ / "books";
  fs::create_directories(books);
  repository.setSoftcopyDirectories("/books");
  const fs::path target = books / "abcd1234.boo";
  writeFile(target, "the old book");
  std::string contents(300000, 'n');
  fileObject *book = addFile("ABCD1234.BOO", "BOOK", contents);

  kvt::uitest::enableScripts([](const std::string &) {});
  ftpObject process(&list.container, &list);
  run(process, 2000);
  EXPECT_TRUE(shown({"/BOOKS/ABCD1234.BOO", "FTP process cannot continue."}));
  // The first run's partial temporary is still on the host.
  std::vector<fs::path> partial;
  for (const auto &entry : fs::directory_iterator(books))
    if (entry.path() != target) partial.push_back(entry.path());
  ASSERT_EQ(partial.size(), 1u);

  // While the second run waits for its RNFR, the first run's DELE lands.
  std::thread releaser([&] {
    const auto deadline = std::chrono::steady_clock::now() + kvt::test::eventDeadline;
    const auto waitFor = [&](const std::function<bool()> &done) {
      while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    waitFor([&] {
      const std::vector<std::string> lines = peer->logLines();
      return std::any_of(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("RNFR", 0) == 0; });
    });
    writeFile(releaseDele, "");
    waitFor([&] { return !fs::exists(partial.front()); });
    writeFile(releaseRnfr, "");
  });
  kvt::uitest::resetScripts();
  kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  list.clearEvents();
  list.container.removeAllObjects();
  list.container.addObject(book);
  kvt::uitest::answerMessageBox(1, "Transfer complete");
  EXPECT_EQ(run(process), 0);
  releaser.join();
  ASSERT_TRUE(peer->waitUntilSettled());
  EXPECT_FALSE(fs::exists(partial.front()));
  EXPECT_EQ(readFile(target), contents);
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(books)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"abcd1234.boo"});
}

// The host refuses every rename into the book's name: the first try puts
// the old copy aside and cannot put it back; Retry finds the name empty, is
// refused again and removes its new copy. From the first refusal on, every
// box says where the old copy is and that the book's name is empty; the
// end, at Abort as at Ignore, names what is left on the host and no new
// copy that went. The next run puts the old copy back before it sends the
// book.
TEST_F(ManagedTest, RetryAfterTheOldCopyWasLeftAsideSaysWhereItIsAtEveryEnd)
{
  const struct {
    const char *name;
    int answer;       // to the second refusal
    const char *end;  // the end box holds it
  } cases[] = {
      {"Abort", IMessageBox::abort, "The transfer stopped. Left on the host"},
      {"Ignore", IMessageBox::ignore,
       "The transfer ended. 1 file was not transferred:\n/BOOKS/ABCD1234.BOO\n\nLeft on the host"},
  };
  const fs::path books = root_ / "books";
  const fs::path journal = dir_ / "state/vask/ftp-left-on-hosts";
  const std::string contents = "the new book";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    peer.reset();
    fs::remove_all(root_);
    fs::remove_all(dir_ / "state");
    fs::create_directories(books);
    manage(ARepository::UNIX, "unix",
           R"({"faults": [{"command": "RNTO", "match": "abcd1234", "reply": "553 Will not overwrite.", "times": 4}]})");
    repository.setSoftcopyDirectories("/books");
    writeFile(books / "abcd1234.boo", "the old book");
    list.clearEvents();
    list.container.removeAllObjects();
    fileObject *book = addFile("ABCD1234.BOO", "BOOK", contents);
    kvt::uitest::answerMessageBox(IMessageBox::retry, "553 Will not overwrite.");
    kvt::uitest::answerMessageBox(c.answer, "553 Will not overwrite.");
    kvt::uitest::answerMessageBox(IMessageBox::ok, c.end);
    int shot = 0;
    kvt::uitest::grabPopUps([&](const IString &) {
      return screenshotPath("ftp-retry-left-aside-" + std::string(c.name) + "-" + std::to_string(++shot) + ".png");
    });
    ftpObject process(&list.container, &list);
    run(process);
    kvt::uitest::grabPopUps({});
    ASSERT_TRUE(peer->waitUntilSettled());

    // The old copy is aside, the book's name is empty, the new copy went.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(books)) names.push_back(entry.path().filename());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(readFile(books / names.front()), "the old book");
    const std::string aside = "/books/" + names.front();
    std::string temp;
    for (const std::string &line : peer->logLines())
      if (line.rfind("STOR ", 0) == 0) temp = line.substr(5);
    ASSERT_NE(temp, aside);
    const std::string where = "The old copy of /books/abcd1234.boo is on the host as " + aside +
                              ", and /books/abcd1234.boo is missing on the host.";
    const std::vector<kvt::uitest::MessageBoxRecord> boxes = kvt::uitest::messageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto &box : boxes) EXPECT_TRUE(box.text.includes(where.c_str())) << box.text;
    EXPECT_TRUE(boxes[0].text.includes(("The new copy of /books/abcd1234.boo is on the host as " + temp).c_str()))
        << boxes[0].text;
    for (std::size_t i = 1; i < boxes.size(); ++i) EXPECT_FALSE(boxes[i].text.includes(temp.c_str())) << boxes[i].text;
    // Each box says what the next session does with each name: the first
    // one's new copy is removed, the old copy goes back under the book's
    // name.
    EXPECT_TRUE(boxes[0].text.includes(("Left on the host: " + temp + " (the next session with this host removes it); " +
                                        aside + " (the next session with this host puts it back as /books/abcd1234.boo).")
                                           .c_str()))
        << boxes[0].text;
    for (std::size_t i = 1; i < boxes.size(); ++i) EXPECT_FALSE(boxes[i].text.includes("removes")) << boxes[i].text;
    EXPECT_TRUE(boxes[1].text.includes(
        ("Left on the host: " + aside + " (the next session with this host puts it back as /books/abcd1234.boo).").c_str()))
        << boxes[1].text;
    EXPECT_TRUE(boxes[2].text.includes(
        ("Left on the host (the next session with this host puts each back under its name):\n" + aside +
         " as /books/abcd1234.boo")
            .c_str()))
        << boxes[2].text;
    const std::string recorded = readFile(journal);
    EXPECT_NE(recorded.find(aside), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find(temp), std::string::npos) << recorded;
    const std::size_t linesOfFirstRun = peer->logLines().size();

    // The next run puts the old copy back, then replaces it.
    runAgainToCompletion(process, book);
    const std::vector<std::string> lines = peer->logLines();
    const std::vector<std::string> second(lines.begin() + static_cast<long>(linesOfFirstRun), lines.end());
    const auto putBack = std::find(second.begin(), second.end(), "RNFR " + aside);
    EXPECT_LT(putBack - second.begin(), std::find_if(second.begin(), second.end(), [](const std::string &l) {
                                          return l.rfind("STOR ", 0) == 0;
                                        }) - second.begin());
    names.clear();
    for (const auto &entry : fs::directory_iterator(books)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"abcd1234.boo"});
    EXPECT_EQ(readFile(books / "abcd1234.boo"), contents);
    EXPECT_FALSE(fs::exists(journal));
  }
}

// A host that refuses PWD: the process goes on as the session's own road
// does, the names under the directory the CWDs led to (or relative to the
// logon directory), and the book arrives there.
TEST_F(FtpProcessTest, AHostThatRefusesPwdGetsTheBooksWhereTheCwdsLed)
{
  const struct {
    const char *dialect;
    const char *commands;
    fs::path arrives;
  } cases[] = {{"unix", "CWD /books", root_ / "books/abcd1234.boo"},
               {"unix", "", root_ / "abcd1234.boo"},
               // Names relative to the host's own prefix, never quoted without it.
               {"dataset", "", root_ / "KVTUSER.ABCD1234.BOOK"},
               {"dataset", "CWD 'KVTUSER.BOOKS'", root_ / "KVTUSER.BOOKS.ABCD1234.BOOK"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.dialect) + " " + c.commands);
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    peer.reset();
    fs::remove_all(root_);
    fs::create_directories(root_ / "books");
    startPeer(c.dialect, R"({"faults": [{"command": "PWD", "reply": "550 PWD is not allowed here."}]})");
    list.clearEvents();
    list.container.removeAllObjects();
    files_.clear();
    addFile("ABCD1234.BOO", "BOOK", "the book");
    profile_->setFtpCommands(c.commands);
    ftpObject process(&list.container, &list);
    scriptWindows({{{1}, ""}, {{18, 23}, ""}, {{9}, ""}});
    kvt::uitest::answerMessageBox(7, removeQuestion);
    EXPECT_EQ(run(process), 0);
    EXPECT_EQ(fs::exists(c.arrives) ? readFile(c.arrives) : std::string("(none)"), "the book");
    for (const auto &box : kvt::uitest::messageBoxes())
      EXPECT_FALSE(box.text.includes("Error querying the working directory")) << box.text;
    EXPECT_TRUE(shown({removeQuestion}));
  }
}

// A host that refuses an upload names no file of its own: the box names
// the book, the command and the host's reply.
TEST_F(FtpProcessTest, ARefusedUploadNamesTheBookAndTheCommand)
{
  kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  startPeer("unix", R"({"faults": [{"command": "STOR", "reply": "550 Permission denied."}]})");
  addFile("FIRST.BOO", "BOOK", "first");
  ftpObject process(&list.container, &list);
  scriptWindows({{{1}, ""}, {{23}, ""}, {{9}, ""}});
  kvt::uitest::answerMessageBox(5, "550 Permission denied.");  // Ignore
  kvt::uitest::answerMessageBox(7, "1 file was not transferred:\n/BOOKS/FIRST.BOO");  // No
  EXPECT_EQ(run(process), 0);
  ASSERT_FALSE(kvt::uitest::messageBoxes().empty());
  const IString box = kvt::uitest::messageBoxes().front().text;
  EXPECT_TRUE(box.includes("File /BOOKS/FIRST.BOO could not be sent to /first.boo.")) << box;
  EXPECT_TRUE(box.includes("\nSTOR KVT")) << box;
  EXPECT_TRUE(box.includes(".boo\r\n550 Permission denied.")) << box;
  EXPECT_TRUE(fs::is_empty(root_));
}

// Ignore on a refused file: the end says how many files were not
// transferred, and Yes removes only the items whose files all went.
TEST_F(FtpProcessTest, IgnoredFilesAreCountedAndStayInTheProcessList)
{
  kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  startPeer("unix", R"({"faults": [{"command": "STOR", "reply": "553 Not allowed.", "times": 1}]})");
  fileObject *refused = addFile("FIRST.BOO", "BOOK", "first");
  addFile("SECOND.BOO", "BOOK", "second");
  ftpObject process(&list.container, &list);
  scriptWindows({{{1}, ""}, {{23}, ""}, {{9}, ""}});
  kvt::uitest::answerMessageBox(5, "553 Not allowed.");  // Ignore
  kvt::uitest::answerMessageBox(6, "1 file was not transferred:\n/BOOKS/FIRST.BOO");  // Yes: remove
  EXPECT_EQ(run(process), 0);
  EXPECT_TRUE(shown({"This function has completed.", "1 file was not transferred:\n/BOOKS/FIRST.BOO", removeQuestion}));
  EXPECT_EQ(readFile(root_ / "second.boo"), "second");
  EXPECT_FALSE(fs::exists(root_ / "first.boo"));
  const std::vector<ICnrObj *> left = list.container.objects();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front(), refused);
}

}  // namespace
