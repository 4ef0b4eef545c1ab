// Catalogue builds beside the tools that read the same things. Reports
// figures and asserts no time; every build is checked (records and shelves
// built, shelf titles read) and a wrong build makes the run fail.
//
// PC: a generated tree of 100,000 files in 100 directories (1,000 shelves
// of 100 books each, 1,000 indexes, every 50th book missing), read by
// `find <dir> -printf '%s %p\n' > /dev/null` and by a build with an empty
// cache (first build) and with a filled cache and the previous catalogue
// (rebuild), each with a temporary directory of a short path and with one
// whose absolute path is over 100 characters; and the librarian's own
// "create or re-create the catalogue" job, first build and rebuild, which
// also reads the old catalogue file and writes the new one. Two more trees of many
// shelves (3,000 shelves of 32 books, 10,000 shelves of 10 books:
// 100,080 and 118,000 files), where a first build stages many shelf copies
// into one directory, beside find over each.
// The same job in a fresh process, as a user meets it after starting the
// librarian: this program started again as the librarian (its real entry,
// profile, trace window and main window), the tree's definition selected and
// "Create or re-create the catalog" clicked, timed from the click until the
// job has ended with its "Catalog created" box and the main window takes
// commands again; a first build and a rebuild on each of the three trees,
// beside `cat` of the catalogue file that job reads and writes.
// KVT_BENCH_FRESH=1: only find and the fresh jobs (no FTP peers, no builds
// in the bench's own process).
// KVT_BENCH_COLD=1: the cold-directory form. The trees, the work and the
// temporary directories lie on an ext4 image mounted through a loop device,
// unmounted and mounted again before every timed round, so that find and the
// fresh jobs start with none of the tree's directories, inodes or shelf files
// in memory (the rest of the machine keeps its caches). Only find and the
// fresh jobs run; the form is skipped with its reason (exit status 77) where
// the image cannot be made or mounted (not root, no loop device).
// Host: one directory of 10,000 entries (100 shelves) on the FTP peer in its
// UNIX dialect, built with an empty and a filled cache, beside curl's LIST
// of the same directory in active mode; the same data sets on the peer's
// data-set dialect, built both ways.
//
// The benchmarks run interleaved in random order after one warm-up run of
// each; the medians and their ratios are printed at the end.
// KVT_BENCH_SHORT=1: small trees and one round (the ctest form).
// KVT_BENCH_PEAK=1: the memory form. The fresh job's peak resident set
// (first build, full rebuild and a rebuild that keeps the file) over a tree of 2,000 shelves and one of
// KVT_BENCH_PEAK_SHELVES (5,000 unless given: 65,000 records; 100,000
// gives 1.3 million) shelves of 10 books; the growth between the two per
// record is the job's cost of a record, and a growth over 400 bytes a
// record fails the run.
// KVT_BENCH_MANY_SHELVES=N (over 10,000): the largest tree has N shelves of
// 10 books (100,000 gives 1.3 million records), its rows named by its
// thousands ("pc100k/fresh_job_full_rebuild").
// KVT_BENCH_TREES=DIR: the PC trees are made under DIR once and kept
// there for later runs (each tree's size written beside it), not under
// the run's temporary directory.
// KVT_BENCH_OTHER=PATH (the fresh form): every fresh job's row has a twin,
// "<row>_other", whose child is PATH, another build of this bench (an A/B
// pair on one tree, the rounds taking turns); its figures end in
// ", other".
// KVT_BENCH_PROGRAM=1: the same jobs on the 10,000-shelf tree also run in
// the real librarian's test build (kvtmgmtw_driven), whose driver clicks
// the action and reports the job's time, processor time and peak
// (bench/librariandriver.cpp), as rows of their own taking turns with the
// child's, each set against the child's; the catalogue it writes is not
// checked. In the memory form every fresh job runs in the program. The
// program's pairs: in each round its job and find over the same tree, one
// after the other, the order turning with the rounds, and the job's time
// over that find's (each round's ratio printed, the rounds within the goal
// counted): first build; the first re-create, right after an untimed first
// build; on the 1,000- and the 10,000-shelf trees.
// KVT_BENCH_ROUNDS: rounds a row (7 unless given).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bench/processstatus.h"
#include "bench/windowbenchmarks.h"
#include "foundation/aleafmarkshelf.h"
#include "foundation/aprofileobject.h"
#include "librarian/alibrarymainwindow.h"
#include "librarian/librarianentry.h"
#include "librarian/repositoryjobs.h"
#include "platform/os/clock.h"
#include "platform/os/filecopy.h"
#include "platform/os/resolver.h"
#include "platform/os/files.h"
#include "platform/os/ithread.h"
#include "platform/os/parallel.h"
#include "platform/os/textfile.h"
#include "platform/os/uniquefd.h"
#include "platform/ui/icombobox.h"
#include "repository/buildrecord.h"
#include "repository/cachefill.h"
#include "repository/catalogcreatejob.h"
#include "repository/catalogfile.h"
#include "repository/cataloglistings.h"
#include "repository/shelfstamps.h"
#include "peers/peerprocess.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "repository/arepositorylistfile.h"
#include "support/tempdir.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const bool kShort = [] {
  const char *v = std::getenv("KVT_BENCH_SHORT");
  return v && std::string(v) == "1";
}();
const bool kPeak = [] {
  const char *v = std::getenv("KVT_BENCH_PEAK");
  return v && std::string(v) == "1";
}();
#ifndef KVT_LIBRARIAN_PROGRAM
// Without the librarian's test build the program form cannot start.
#define KVT_LIBRARIAN_PROGRAM ""
#define KVT_LIBRARIAN_DRIVER ""
#endif
const bool kProgram = [] {
  const char *v = std::getenv("KVT_BENCH_PROGRAM");
  return v && std::string(v) == "1";
}();
const int kPeakShelves = [] {
  const char *v = std::getenv("KVT_BENCH_PEAK_SHELVES");
  return v && std::atoi(v) > 2000 ? std::atoi(v) : kShort ? 4000 : 5000;
}();
// The job's growth of the peak resident set per record that the memory form
// accepts.
constexpr double kPeakBytesPerRecordGoal = 400;
const int kDirectories = kShort ? 10 : 100;
const int kShelves = kPeak ? 200 : kShort ? 20 : 1000;
const int kBooksPerShelf = kPeak ? 10 : kShort ? 10 : 100;
constexpr int kMissingEvery = 50;
// The trees of many shelves: shelves and books per shelf.
const int kManyShelvesA = kPeak ? 2000 : kShort ? 30 : 3000;
const int kBooksA = kPeak ? 10 : kShort ? 3 : 32;
const int kManyShelvesAsked = [] {
  const char *v = std::getenv("KVT_BENCH_MANY_SHELVES");
  return v && std::atoi(v) > 10000 ? std::atoi(v) : 10000;
}();
const int kManyShelvesB = kPeak ? kPeakShelves : kShort ? 60 : kManyShelvesAsked;
const int kBooksB = kPeak ? 10 : kShort ? 2 : 10;
const int kHostShelves = kShort ? 5 : 100;
const int kHostBooks = kShort ? 95 : 9900;
const bool kCold = [] {
  const char *v = std::getenv("KVT_BENCH_COLD");
  return v && std::string(v) == "1";
}();
// Another build of this bench, whose fresh jobs the twin rows run.
const std::string kOther = [] {
  const char *v = std::getenv("KVT_BENCH_OTHER");
  return std::string(v ? v : "");
}();
// Where the PC trees are kept from run to run; empty: the run's own.
const std::string kTrees = [] {
  const char *v = std::getenv("KVT_BENCH_TREES");
  return std::string(v && !kCold ? v : "");
}();
// Set while a twin row runs.
bool runningOther = false;
// Only find and the fresh jobs: no FTP peers, no builds in this process.
const bool kFreshOnly = kCold || kPeak || [] {
  const char *v = std::getenv("KVT_BENCH_FRESH");
  return v && std::string(v) == "1";
}();
// The exit status of a run whose form cannot be had here (ctest's skip).
constexpr int kSkipped = 77;

std::map<std::string, std::vector<double>> figures;
int failures = 0;

void fail(const std::string &what)
{
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  ++failures;
}

double median(std::vector<double> values)
{
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a program with its standard output sent to out and its errors to
// err, this process's environment and `more` ("NAME=value") given it;
// its wait status (-1 when it could not start), in ms the milliseconds it
// took and in cpuMs the processor time it and its children used.
int runWith(const std::vector<std::string> &args, const std::string &out, const std::string &err, double *ms = nullptr,
            const std::vector<std::string> &more = {}, double *cpuMs = nullptr)
{
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (char **e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    // What `more` sets replaces what this process has.
    const auto setByMore = [name](const std::string &m) {
      return m.size() > name.size() && m.compare(0, name.size(), name) == 0 && m[name.size()] == '=';
    };
    if (std::none_of(more.begin(), more.end(), setByMore))
      envp.push_back(*e);
  }
  for (const std::string &m : more)
    envp.push_back(const_cast<char *>(m.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = Clock::now();
  pid_t pid = 0;
  int status = -1;
  const double cpuBefore = kvt::bench::childrenCpuMs();
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (ms)
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (cpuMs)
    *cpuMs = kvt::bench::childrenCpuMs() - cpuBefore;
  return status;
}

// Runs a program with its standard output sent to out (the null device
// when empty) and its errors to the null device; the milliseconds it took
// (its processor time into cpuMs). A program that cannot start or ends
// with another status than 0 is a failed check.
double runQuietly(const std::vector<std::string> &args, const std::string &out = "/dev/null", double *cpuMs = nullptr)
{
  double ms = 0;
  const int status = runWith(args, out, "/dev/null", &ms, {}, cpuMs);
  if (status != 0)
    fail(args[0] + " failed (status " + std::to_string(status) + ")");
  return ms;
}

std::string readWhole(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An ext4 image mounted through a loop device; mounted again on request,
// which empties the kernel's caches of everything on it.
class ColdImage {
public:
  ColdImage() = default;
  ColdImage(const ColdImage &) = delete;
  ColdImage &operator=(const ColdImage &) = delete;
  ~ColdImage()
  {
    if (mounted_)
      runWith({"umount", mountPoint_.string()}, "/dev/null", "/dev/null");
  }

  // Makes an image of the size and inodes given under scratch and mounts
  // it; the reason when it cannot.
  std::string make(const fs::path &scratch, std::uintmax_t bytes, unsigned long inodes)
  {
    image_ = scratch / "cold.img";
    mountPoint_ = scratch / "cold";
    messages_ = scratch / "cold.messages";
    fs::create_directories(mountPoint_);
    {
      std::ofstream(image_).put('\0');
    }
    std::error_code ec;
    fs::resize_file(image_, bytes, ec);
    if (ec)
      return "the image file cannot be made: " + ec.message();
    // Inode tables and journal written now: no lazy initialisation in the
    // background of the timed rounds.
    if (const std::string why = step({"mkfs.ext4", "-q", "-F", "-N", std::to_string(inodes), "-E",
                                      "lazy_itable_init=0,lazy_journal_init=0", image_.string()});
        !why.empty())
      return why;
    if (const std::string why = step({"mount", "-o", "loop", image_.string(), mountPoint_.string()}); !why.empty())
      return why;
    mounted_ = true;
    return {};
  }
  const fs::path &root() const { return mountPoint_; }
  // Unmounted (every change written to the image) and mounted again.
  bool remount()
  {
    std::string why = step({"umount", mountPoint_.string()});
    if (why.empty()) {
      mounted_ = false;
      why = step({"mount", "-o", "loop", image_.string(), mountPoint_.string()});
      mounted_ = why.empty();
    }
    if (!why.empty())
      fail("the cold image could not be mounted again: " + why);
    return why.empty();
  }

private:
  // Runs a command; its failure as a line, or nothing.
  std::string step(const std::vector<std::string> &args)
  {
    const int status = runWith(args, "/dev/null", messages_.string());
    if (status == 0)
      return {};
    std::string said = readWhole(messages_);
    while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
      said.pop_back();
    return args[0] + (status == -1 ? " could not be started" : " failed") + (said.empty() ? "" : ": " + said);
  }

  fs::path image_, mountPoint_, messages_;
  bool mounted_ = false;
};

// The baseline's work checked once, outside the timed runs (which send
// their output to the null device): the same command, its output counted,
// at least `lines` lines (an entry a line).
void checkBaseline(const std::vector<std::string> &args, std::size_t lines, const std::string &what,
                   const fs::path &scratch)
{
  const std::string out = (scratch / "baseline.out").string();
  runQuietly(args, out);
  std::ifstream in(out, std::ios::binary);
  const std::size_t got = static_cast<std::size_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  if (got < lines)
    fail(what + " gave " + std::to_string(got) + " lines, at least " + std::to_string(lines) + " expected");
  std::remove(out.c_str());
}

std::string number(int n, int width)
{
  std::string text = std::to_string(n);
  return std::string(width > int(text.size()) ? width - text.size() : 0, '0') + text;
}

void write(const fs::path &path, const std::string &text)
{
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A shelf listing books first..first+count-1 by name, or by data-set name
// when dsnPrefix is given.
std::string shelfText(const std::string &name, int first, int count, const std::string &index,
                      const std::string &dsnPrefix = {})
{
  std::string text = "BKSHELF=" + name + "\r\nBKSTITLE=Shelf " + name +
                     "\r\nBKSDATETIME=05/01/24 10:00:00\r\nBKSINDEX=" + index +
                     "\r\nBKIDATETIME=05/01/24 10:00:00\r\n";
  for (int b = first; b < first + count; ++b) {
    const std::string book = "B" + number(b, 6);
    text += "SH=" + std::to_string(b - first + 1) + "\r\nST Book " + book + "\r\nBKNAME=" + book + "\r\n";
    if (!dsnPrefix.empty())
      text += "BKMDSN=" + dsnPrefix + "B" + number(b, 4) + ".BOOK\r\n";
    text += "BKDATETIME=04/01/24 10:00:00\r\n";
  }
  return text;
}

struct Bench {
  kvt::test::TempDir dir;
  // In the cold form, where everything below lies; unmounted before the
  // directory goes.
  ColdImage cold;
  fs::path base = dir.path();
  std::unique_ptr<AProfileObject> profile;
  // Temporary directories: a short path, and one whose absolute path is
  // over 100 characters.
  AVaskDirectory shortTemp, longTemp;
  fs::path tree;
  // What a correct build holds: real file records.
  std::size_t pcFiles = 0, hostFiles = 0;
  ARepository pc;
  std::unique_ptr<ACatalog> pcPrevious;
  // The trees of many shelves.
  struct Tree {
    fs::path root;
    ARepository repository;
    std::size_t files = 0;
    int shelves = 0;
  } manyA, manyB;
  // The librarian's definitions of the three trees, for the job in a fresh
  // process: the entry in its list box, where the job keeps its cache and
  // catalogue, what a correct build holds.
  struct Fresh {
    std::string label;
    unsigned long entry = 0;
    fs::path cache, catalog;
    // A shelf file of the tree, which the changed rebuild touches.
    fs::path shelf;
    // The tree's directories, which the first build's floor lists.
    std::vector<fs::path> directories;
    std::size_t files = 0;
    int shelves = 0;
  } fresh[3];

  fs::path hostRoot;
  fs::path dataSetRoot;
  std::unique_ptr<kvt::test::PeerProcess> unixPeer, dataSetPeer;
  ARepository hfs, dataSets;
  std::unique_ptr<ACatalog> hfsPrevious, dataSetPrevious;
};
Bench *bench = nullptr;

// A PC tree of shelves x booksPerShelf books (every 50th missing), each
// shelf with an index, in 100 directories; the number of real files.
std::size_t makeTree(const fs::path &tree, int shelves, int booksPerShelf, ARepository &repository,
                     const char *title)
{
  std::string lines;
  for (int d = 0; d < kDirectories; ++d)
    lines += (tree / ("d" + number(d, 2))).string() + "\r\n";
  repository.setTitle(title);
  repository.setHostType(ARepository::PC);
  repository.setAccessMethod(ARepository::LOCAL);
  repository.setSoftcopyDirectories(IString(lines));
  // A kept tree of this size is taken as it is.
  const fs::path made = tree.string() + ".made";
  const std::string size = std::to_string(shelves) + " " + std::to_string(booksPerShelf) + " ";
  if (!kTrees.empty() && fs::exists(made)) {
    const std::string said = readWhole(made);
    if (said.starts_with(size))
      return std::strtoul(said.c_str() + size.size(), nullptr, 10);
  }
  fs::remove(made);
  fs::remove_all(tree);
  for (int d = 0; d < kDirectories; ++d)
    fs::create_directories(tree / ("d" + number(d, 2)));
  for (int n = 0; n < shelves * booksPerShelf; ++n)
    if (n % kMissingEvery != kMissingEvery - 1)
      write(tree / ("d" + number(n % kDirectories, 2)) / ("B" + number(n, 6) + ".boo"), "b");
  for (int s = 0; s < shelves; ++s) {
    const fs::path dir = tree / ("d" + number(s % kDirectories, 2));
    const std::string name = "S" + number(s, 5);
    write(dir / (name + ".bks"), shelfText(name + ".bks", s * booksPerShelf, booksPerShelf, "I" + number(s, 5)));
    write(dir / ("I" + number(s, 5) + ".bki"), "i");
    // Written an hour back, as a repository's shelves are: a shelf written
    // just before a build's read is read again by the next (the small
    // trees are made within that time).
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = std::time(nullptr) - 3600;
    ::utimensat(AT_FDCWD, (dir / (name + ".bks")).c_str(), times, 0);
  }
  std::size_t files = 0;
  for (const auto &entry : fs::recursive_directory_iterator(tree))
    if (entry.is_regular_file())
      ++files;
  if (!kTrees.empty())
    write(made, size + std::to_string(files) + "\n");
  return files;
}

void setUpPc(Bench &b)
{
  b.pcFiles = makeTree(b.tree, kShelves, kBooksPerShelf, b.pc, "Bench PC");
  const fs::path trees = kTrees.empty() ? b.base : fs::path(kTrees);
  b.manyA.root = trees / "tree3k";
  b.manyA.shelves = kManyShelvesA;
  b.manyA.files = makeTree(b.manyA.root, kManyShelvesA, kBooksA, b.manyA.repository, "Bench PC 3k");
  b.manyB.root = trees / ("tree" + std::to_string(kManyShelvesB / 1000) + "k");
  b.manyB.shelves = kManyShelvesB;
  b.manyB.files = makeTree(b.manyB.root, kManyShelvesB, kBooksB, b.manyB.repository, "Bench PC 10k");
}

void setUpHosts(Bench &b)
{
  fs::create_directories(b.hostRoot / "big");
  fs::create_directories(b.dataSetRoot);
  const int perShelf = kHostBooks / kHostShelves;
  for (int n = 0; n < kHostBooks; ++n) {
    write(b.hostRoot / "big" / ("B" + number(n, 6) + ".boo"), "b");
    write(b.dataSetRoot / ("KVT.BIG.B" + number(n, 4) + ".BOOK"), "b");
  }
  for (int s = 0; s < kHostShelves; ++s) {
    const std::string name = "S" + number(s, 4);
    write(b.hostRoot / "big" / (name + ".bks"), shelfText(name + ".bks", s * perShelf, perShelf, "IDX"));
    write(b.dataSetRoot / ("KVT.BIG." + name + ".BKSHELF"),
          shelfText(name + ".bks", s * perShelf, perShelf, "IDX", "KVT.BIG."));
  }
  b.hostFiles = std::size_t(kHostBooks + kHostShelves);
  b.unixPeer = kvt::test::startFtpPeer(b.hostRoot, "unix");
  b.dataSetPeer = kvt::test::startFtpPeer(b.dataSetRoot, "dataset");
  const auto connect = [](ARepository &r, const kvt::test::PeerProcess &peer, const char *title,
                          ARepository::hostTypeEnum type, const char *lines) {
    r.setTitle(title);
    r.setHostType(type);
    r.setAccessMethod(ARepository::FTP);
    r.setFtpHost(IString(peer.host()));
    r.setFtpPort(IString(unsigned(peer.port())));
    r.setFtpUserid(kvt::test::kPeerFtpUser);
    r.setFtpPassword(kvt::test::kPeerFtpPassword);
    r.setFtpPasswordVerified(1);
    r.setShelvesDirectories(lines);
  };
  connect(b.hfs, *b.unixPeer, "Bench HFS", ARepository::HaldenQuellix, "/big");
  connect(b.dataSets, *b.dataSetPeer, "Bench data sets", ARepository::DPX, "'KVT.BIG'");
}

// A build holds every file as a real record and every shelf, each shelf
// with the title its file gives.
void check(const ACatalog &catalog, const ARepository &repository, std::size_t files, std::size_t shelves)
{
  const std::string name = repository.title().str();
  std::size_t real = 0;
  ACatalogFileObjectsSet::Cursor f(*catalog.fileObjectsSet());
  for (f.setToFirst(); f.isValid(); f.setToNext())
    if (!f.element()->missingFromGroup())
      ++real;
  if (real != files)
    fail(name + ": " + std::to_string(real) + " file records, " + std::to_string(files) + " expected");
  if (catalog.groupObjectsSet()->numberOfElements() != shelves)
    fail(name + ": " + std::to_string(catalog.groupObjectsSet()->numberOfElements()) + " shelves, " +
         std::to_string(shelves) + " expected");
  ACatalogGroupObjectsSet::Cursor g(*catalog.groupObjectsSet());
  for (g.setToFirst(); g.isValid(); g.setToNext())
    if (g.element()->title().str().rfind("Shelf S", 0) != 0) {
      fail(name + ": shelf " + g.element()->fileNameType().str() + " has the title \"" +
           g.element()->title().str() + "\"");
      break;
    }
}

// A first build's start: no cache, and no record of the shelves' stamps
// beside it, as a repository that never had a catalogue.
void forgetCache(const fs::path &cache)
{
  fs::remove_all(cache);
  fs::remove(kvt::catalog::ShelfStamps::pathFor(cache));
  fs::remove(kvt::catalog::BuildRecord::pathFor(cache));
}

// The catalogue a job left: in memory, or (where it kept the file) read
// from its file.
void checkLeft(ARepository &repository, std::size_t files, std::size_t shelves)
{
  if (repository.catalog()) {
    check(*repository.catalog(), repository, files, shelves);
    return;
  }
  ACatalog read(&repository, nullptr);
  if (kvt::catalog::CatalogFile(read).read() != 0)
    fail("the catalogue the job kept on " + repository.title().str() + " cannot be read");
  else
    check(read, repository, files, shelves);
}

// One build of a repository's catalogue with the temporary directory given,
// timed and checked; an empty cache first when asked.
double timedBuild(ARepository &repository, ACatalog *previous, bool emptyCache, const AVaskDirectory &temp,
                  std::unique_ptr<ACatalog> *keep = nullptr)
{
  if (emptyCache)
    forgetCache(repository.cacheDirectory().text().str());
  vaskProfile->tempDirectory = temp;
  auto catalog = std::make_unique<ACatalog>(&repository, nullptr);
  const auto start = Clock::now();
  const int result = kvt::catalog::CreateJob(*catalog).run(previous);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (result != 0)
    fail("build of " + repository.title().str() + " returned " + std::to_string(result));
  const bool pc = repository.hostType() == ARepository::PC;
  if (&repository == &bench->manyA.repository || &repository == &bench->manyB.repository) {
    const Bench::Tree &tree = &repository == &bench->manyA.repository ? bench->manyA : bench->manyB;
    check(*catalog, repository, tree.files, std::size_t(tree.shelves));
  } else {
    check(*catalog, repository, pc ? bench->pcFiles : bench->hostFiles, std::size_t(pc ? kShelves : kHostShelves));
  }
  if (keep)
    *keep = std::move(catalog);
  return ms;
}

// The expected records of a PC repository of the bench's.
void checkPc(const ACatalog &catalog, ARepository &repository)
{
  if (&repository == &bench->manyA.repository || &repository == &bench->manyB.repository) {
    const Bench::Tree &tree = &repository == &bench->manyA.repository ? bench->manyA : bench->manyB;
    check(catalog, repository, tree.files, std::size_t(tree.shelves));
  } else {
    check(catalog, repository, bench->pcFiles, std::size_t(kShelves));
  }
}

// The librarian's "create or re-create the catalogue" job as its menu runs
// it, timed from the job's start to its "Catalog created" box: the old
// catalogue read from its file (the librarian holds none yet), the build,
// the new catalogue written. A first build starts without cache and
// catalogue file; a rebuild finds both from the job before.
double timedJob(ARepository &repository, bool first)
{
  delete repository.catalog();
  repository.setCatalog(nullptr);
  if (first) {
    forgetCache(repository.cacheDirectory().text().str());
    fs::remove(repository.catalogFilename().str());
  }
  vaskProfile->tempDirectory = bench->shortTemp;
  const std::size_t boxes = kvt::uitest::messageBoxes().size();
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
  const auto start = Clock::now();
  kvt::librarian::createCatalog(&repository, nullptr);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const auto shown = kvt::uitest::messageBoxes();
  if (shown.size() != boxes + 1 || shown.back().text.str().find("Catalog created") == std::string::npos)
    fail("the job on " + repository.title().str() + " did not end with its \"Catalog created\" box");
  if (!fs::exists(repository.catalogFilename().str()))
    fail("the job on " + repository.title().str() + " left no catalogue");
  else if (repository.catalog())
    checkPc(*repository.catalog(), repository);
  else if (ACatalog read(&repository, nullptr); kvt::catalog::CatalogFile(read).read() != 0)
    fail("the catalogue the job kept on " + repository.title().str() + " cannot be read");
  else
    checkPc(read, repository);
  return ms;
}

// The three trees' definitions in the librarian's list file, in the order
// 1,000 / 3,000 / 10,000 shelves, and the profile a fresh librarian reads.
void setUpFresh(Bench &b)
{
  ARepositoryListFile file(vaskProfile->workDirectory);
  ARepositoryListFile::List list;
  const ARepository *models[] = {&b.pc, &b.manyA.repository, &b.manyB.repository};
  const std::size_t files[] = {b.pcFiles, b.manyA.files, b.manyB.files};
  const int shelves[] = {kShelves, b.manyA.shelves, b.manyB.shelves};
  for (int i = 0; i < 3; ++i) {
    ARepository definition;
    definition.setTitle(IString("Fresh ") + IString(shelves[i]));
    definition.setHostType(ARepository::PC);
    definition.setAccessMethod(ARepository::LOCAL);
    definition.setSoftcopyDirectories(models[i]->softcopyDirectories());
    if (file.applyChange(ARepositoryListFile::Change::add, &definition, list) != 0 ||
        list.size() != std::size_t(i + 1)) {
      fail("the librarian's list file could not be written");
      return;
    }
    Bench::Fresh &f = b.fresh[i];
    f.label = i == 0 ? "pc" : "pc " + std::to_string(shelves[i]);
    // The list box shows the new entry's line first.
    f.entry = static_cast<unsigned long>(i + 1);
    f.cache = list.back()->cacheDirectory().text().str();
    f.catalog = list.back()->catalogFilename().str();
    for (const IString &line : kvt::catalog::scanLines(models[i]->softcopyDirectories(), IString(),
                                                       kvt::catalog::DirectoryLineKind::Path))
      f.directories.emplace_back(line.str());
    for (const fs::path &directory : f.directories) {
      for (const auto &entry : fs::directory_iterator(directory))
        if (entry.path().extension() == ".bks") {
          f.shelf = entry.path();
          break;
        }
      if (!f.shelf.empty())
        break;
    }
    f.files = files[i];
    f.shelves = shelves[i];
  }
  vaskProfile->writeProfile();
}

// The job in a fresh librarian process (freshJobChild), timed there from
// the click to the job's end (the processor time of all its threads
// meanwhile into cpuMs, where the child tells it); the process's whole
// time into processMs. A first build starts without cache and catalogue
// file, a rebuild finds both from the job before. The cold form mounts the
// image again first. program: in the librarian's test build instead.
double freshJob(Bench::Fresh &f, bool first, bool program, double *processMs = nullptr, long *peakKb = nullptr,
                double *readMs = nullptr, double *cpuMs = nullptr)
{
  if (first) {
    forgetCache(f.cache);
    fs::remove(f.catalog);
  }
  if (kCold && !bench->cold.remount())
    return 0;
  const fs::path out = bench->dir / "fresh.out";
  const fs::path err = bench->dir / "fresh.err";
  const std::string exe = runningOther ? kOther : fs::read_symlink("/proc/self/exe").string();
  double ms = 0;
  const int status = program ? runWith({KVT_LIBRARIAN_PROGRAM}, out.string(), err.string(), &ms,
                                       {std::string("KVT_DRIVER=") + KVT_LIBRARIAN_DRIVER, "KVT_DRIVE_JOB=1",
                                        "KVT_DRIVE_ENTRY=" + std::to_string(f.entry)})
                             : runWith({exe, "--fresh-job", std::to_string(f.entry), std::to_string(f.files),
                                        std::to_string(f.shelves)},
                                       out.string(), err.string(), &ms);
  if (processMs)
    *processMs = ms;
  const std::string said = readWhole(out);
  const auto at = said.find("job_ms ");
  if (status != 0 || at == std::string::npos) {
    fail("the fresh librarian's job on " + f.label + " failed (status " + std::to_string(status) + "): " +
         readWhole(err));
    return 0;
  }
  if (peakKb) {
    const auto peak = said.find("peak_kb ");
    *peakKb = peak == std::string::npos ? -1 : std::atol(said.c_str() + peak + 8);
  }
  if (readMs) {
    const auto read = said.find("read_ms ");
    *readMs = read == std::string::npos ? -1 : std::atof(said.c_str() + read + 8);
  }
  if (cpuMs) {
    const auto cpu = said.find("job_cpu_ms ");
    *cpuMs = cpu == std::string::npos ? -1 : std::atof(said.c_str() + cpu + 11);
  }
  return std::atof(said.c_str() + at + 7);
}

// The child of freshJob: the librarian's own entry on a thread of its own,
// driven as a user would drive it. Prints the job's milliseconds.
int freshJobChild(unsigned long entry, std::size_t files, int shelves)
{
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
  // The job's box wakes this thread, which meanwhile sleeps rather than
  // polls: a poll every millisecond takes processor time from the job.
  std::mutex boxLock;
  std::condition_variable boxShown;
  bool shown = false;
  kvt::uitest::onMessageBox("Catalog created", [&] {
    std::lock_guard hold(boxLock);
    shown = true;
    boxShown.notify_all();
  });
  std::atomic<int> result{-1};
  IThread librarian;
  librarian.start([&result] {
    char name[] = "kvtmgmtw";
    char *argv[] = {name, nullptr};
    result = mainMGMT(1, argv);
  });
  auto *window = dynamic_cast<ALibraryMainWindow *>(
      kvt::uitest::shownTopLevel(15000, ALibraryMainWindow::defaultTitle()));
  if (!window) {
    fail("the librarian's main window did not open");
    librarian.waitFor(kvt::uitest::eventDeadlineMs);
    return 1;
  }
  kvt::uitest::selectItem(*window->listBox(), entry);
  kvt::uitest::settle();
  double ms = 0;
  double cpuMs = -1;
  long peakKb = -1;
  double readMs = -1;
  IWindow *create = kvt::uitest::control(*window, window->id() + ALibraryMainWindow::createTextId);
  if (!create || !window->selectedRepository()) {
    fail("the tree's definition could not be chosen");
  } else {
    const double cpuBefore = kvt::bench::processCpuMs();
    const auto start = Clock::now();
    kvt::uitest::mouseClick(*create);
    {
      std::unique_lock hold(boxLock);
      boxShown.wait_for(hold, std::chrono::milliseconds(kvt::uitest::eventDeadlineMs), [&] { return shown; });
    }
    const bool ended = kvt::uitest::waitUntil([window] {
      return kvt::uitest::messageBoxShown("Catalog created") && !window->isJobRunning() &&
             kvt::uitest::isShown(*window);
    });
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    cpuMs = kvt::bench::processCpuMs() - cpuBefore;
    // The copies for the cache, made after the box, untimed: the next job
    // of a librarian that goes on running finds them made.
    kvt::catalog::waitForCacheFills();
    ARepository *repository = window->currentRepository();
    if (!ended)
      fail("the job did not end with its \"Catalog created\" box");
    else if (!repository)
      fail("the job left no repository");
    if (kPeak && ended && repository) {
      // The memory form also reads the file the job wrote, once the job's
      // peak is taken: the read a later open of the notebook makes.
      peakKb = kvt::bench::processStatusField("VmHWM");
      ACatalog again(repository, nullptr);
      kvt::catalog::CatalogFile againFile(again);
      const auto start = Clock::now();
      const int rc = againFile.read();
      readMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (rc != 0)
        fail("the catalogue the job wrote could not be read (" + std::to_string(rc) + ")");
    }
    // After the peak: where the job kept the file, the check reads it.
    if (ended && repository)
      checkLeft(*repository, files, std::size_t(shelves));
  }
  kvt::uitest::pressCloseBox(*window);
  if (!librarian.waitFor(kvt::uitest::eventDeadlineMs) || result != 0)
    fail("the librarian did not end after its window closed");
  std::printf("job_ms %.3f\npeak_kb %ld\n", ms, peakKb >= 0 ? peakKb : kvt::bench::processStatusField("VmHWM"));
  if (readMs >= 0)
    std::printf("read_ms %.3f\n", readMs);
  if (cpuMs >= 0)
    std::printf("job_cpu_ms %.3f\n", cpuMs);
  std::fflush(stdout);
  return failures ? 1 : 0;
}

void record(benchmark::State &state, const std::string &name, double ms)
{
  figures[name].push_back(ms);
  state.SetIterationTime(ms / 1000);
}

// find over a tree; in the cold form with the image mounted again first.
// Its processor time goes to the figures under `name`, ", processor time".
double timedFind(const fs::path &root, const std::string &name)
{
  if (kCold && !bench->cold.remount())
    return 0;
  double cpuMs = 0;
  const double ms = runQuietly({"find", root.string(), "-printf", "%s %p\n"}, "/dev/null", &cpuMs);
  figures[name + ", processor time"].push_back(cpuMs);
  return ms;
}

void findTree(benchmark::State &state)
{
  for (auto _ : state)
    record(state, "pc find", timedFind(bench->tree, "pc find"));
}
void pcFirstBuild(benchmark::State &state)
{
  for (auto _ : state)
    record(state, "pc first build", timedBuild(bench->pc, nullptr, true, bench->shortTemp));
}
void pcFirstBuildLongTemp(benchmark::State &state)
{
  for (auto _ : state)
    record(state, "pc first build, long temp", timedBuild(bench->pc, nullptr, true, bench->longTemp));
}
void pcRebuild(benchmark::State &state)
{
  for (auto _ : state)
    record(state, "pc rebuild", timedBuild(bench->pc, bench->pcPrevious.get(), false, bench->shortTemp));
}
void pcRebuildLongTemp(benchmark::State &state)
{
  for (auto _ : state)
    record(state, "pc rebuild, long temp",
           timedBuild(bench->pc, bench->pcPrevious.get(), false, bench->longTemp));
}
template <Bench::Tree Bench::*tree>
void manyFind(benchmark::State &state)
{
  const Bench::Tree &t = bench->*tree;
  const std::string name = "pc " + std::to_string(t.shelves) + " find";
  for (auto _ : state)
    record(state, name, timedFind(t.root, name));
}
template <Bench::Tree Bench::*tree, AVaskDirectory Bench::*temp>
void manyFirstBuild(benchmark::State &state)
{
  Bench::Tree &t = bench->*tree;
  const bool longTemp = temp == &Bench::longTemp;
  for (auto _ : state)
    record(state, "pc " + std::to_string(t.shelves) + " first build" + (longTemp ? ", long temp" : ""),
           timedBuild(t.repository, nullptr, true, bench->*temp));
}
template <bool first>
void pcJob(benchmark::State &state)
{
  for (auto _ : state)
    record(state, std::string("pc job, ") + (first ? "first build" : "rebuild"), timedJob(bench->pc, first));
}
template <Bench::Tree Bench::*tree, bool first>
void manyJob(benchmark::State &state)
{
  Bench::Tree &t = bench->*tree;
  for (auto _ : state)
    record(state, "pc " + std::to_string(t.shelves) + " job, " + (first ? "first build" : "rebuild"),
           timedJob(t.repository, first));
}
// A rebuild keeps the catalogue file where the build before it wrote back
// what it read (buildrecord.h): "rebuild" starts from such a build (one is
// made, untimed, where the job before was a first build or a full
// rebuild), "full rebuild" from none (the record removed), "rebuild, a
// shelf touched" from such a build and one shelf file's times set, so the
// job finds the record, lists, reads that shelf again, finds the links
// recorded and keeps the file; "first re-create" right after a first build
// (untimed), whatever that build left.
enum class FreshKind { firstBuild, rebuild, fullRebuild, touchedRebuild, firstRebuild };
const char *kindName(FreshKind kind)
{
  switch (kind) {
  case FreshKind::firstBuild: return "first build";
  case FreshKind::rebuild: return "rebuild";
  case FreshKind::touchedRebuild: return "rebuild, a shelf touched";
  case FreshKind::fullRebuild: return "full rebuild";
  case FreshKind::firstRebuild: return "first re-create";
  }
  return "";
}
// Leaves the tree's cache, catalogue and build record as the job of that
// kind starts from (untimed jobs where needed).
void prepareFresh(Bench::Fresh &f, FreshKind kind, bool program)
{
  const fs::path buildRecord = kvt::catalog::BuildRecord::pathFor(f.cache);
  const bool recorded = kind == FreshKind::rebuild || kind == FreshKind::touchedRebuild;
  if (kind == FreshKind::fullRebuild)
    fs::remove(buildRecord);
  if (kind == FreshKind::firstRebuild) {
    freshJob(f, true, program);
    if (!fs::exists(buildRecord))
      std::printf("note: the %s first build left no build record\n", f.label.c_str());
  }
  // After a first build or a full rebuild, one untimed rebuild leaves
  // the record.
  for (int n = 0; recorded && n < 2 && !fs::exists(buildRecord); ++n)
    freshJob(f, false, program);
  if (recorded && !fs::exists(buildRecord))
    fail("the rebuilds before the " + f.label + " " + kindName(kind) + " left no build record");
  // Its last write a minute back: the next build trusts the stamp this
  // one takes.
  timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = std::time(nullptr) - 60;
  if (kind == FreshKind::touchedRebuild && ::utimensat(AT_FDCWD, f.shelf.c_str(), times, 0) != 0)
    fail("the shelf " + f.shelf.string() + " could not be touched");
}
template <int tree, FreshKind kind, bool program = false>
void freshJobBench(benchmark::State &state)
{
  Bench::Fresh &f = bench->fresh[tree];
  const std::string job = f.label + (program ? " program job, " : " fresh job, ");
  const bool first = kind == FreshKind::firstBuild;
  const std::string name = std::string(kindName(kind)) + (runningOther ? ", other" : "");
  for (auto _ : state) {
    prepareFresh(f, kind, program);
    double processMs = 0;
    double cpuMs = -1;
    record(state, job + name, freshJob(f, first, program, &processMs, nullptr, nullptr, &cpuMs));
    figures[f.label + (program ? " program process, " : " fresh process, ") + name].push_back(processMs);
    if (cpuMs >= 0)
      figures[job + name + ", processor time"].push_back(cpuMs);
  }
}
// The tree that find reads for fresh tree i.
const fs::path &freshRoot(int tree)
{
  return tree == 0 ? bench->tree : tree == 1 ? bench->manyA.root : bench->manyB.root;
}
// The job and find over its tree as a pair in each round, the order turning
// with the rounds; the job's time over that find's goes to the figures
// under "<job> / find, pairs" and is printed with the round.
template <int tree, FreshKind kind, bool program = true>
void pairBench(benchmark::State &state)
{
  Bench::Fresh &f = bench->fresh[tree];
  const std::string job = f.label + (program ? " program job, " : " fresh job, ") + kindName(kind);
  const std::string find = f.label + " find, paired";
  static int round = 0;
  for (auto _ : state) {
    prepareFresh(f, kind, program);
    const bool findFirst = round % 2 == 0;
    double findMs = findFirst ? timedFind(freshRoot(tree), find) : 0;
    const double ms = freshJob(f, kind == FreshKind::firstBuild, program);
    if (!findFirst)
      findMs = timedFind(freshRoot(tree), find);
    record(state, job + ", paired", ms);
    figures[find].push_back(findMs);
    if (findMs > 0)
      figures[job + " / find, pairs"].push_back(ms / findMs);
    std::printf("pair %d %s: %.1f ms, find %.1f ms (%s): %.2f\n", round + 1, job.c_str(), ms, findMs,
                findFirst ? "before" : "after", findMs > 0 ? ms / findMs : 0.0);
    std::fflush(stdout);
    ++round;
  }
}
// A first build's floor beside find: the system calls no first build can
// leave out, made alone on as many threads as the job may use. Every
// directory is read (names and types, as the build lists them), and each
// shelf file is read (open, fstat, read, close) and copied into a new
// directory beside the cache as the build stages it (open exclusive,
// write, futimens, close). The copies are checked and removed
// untimed. guarded: each shelf is read and copied through the layer's
// calls that the build makes (the safe open under the shared lock, and
// writeNewFile with a new file's mode and the shelf's time), so the floor keeps the
// build's guarantees; without, through the bare system calls.
template <int tree, bool guarded>
void firstBuildFloor(benchmark::State &state)
{
  const Bench::Fresh &f = bench->fresh[tree];
  const std::string name = f.label + (guarded ? " first build's floor with its guarantees" : " first build's floor");
  const unsigned threads = kvt::os::usableCores();
  const fs::path copies = f.cache.parent_path() / "floor-copies";
  for (auto _ : state) {
    if (kCold && !bench->cold.remount())
      return;
    fs::remove_all(copies);
    const double cpuBefore = kvt::bench::processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<fs::path>> shelves(f.directories.size());
    kvt::os::forEachIndex(f.directories.size(), threads, [&](std::size_t d) {
      DIR *dir = ::opendir(f.directories[d].c_str());
      if (!dir)
        return;
      while (const dirent *entry = ::readdir(dir))
        if (entry->d_type == DT_REG && std::string_view(entry->d_name).ends_with(".bks"))
          shelves[d].push_back(f.directories[d] / entry->d_name);
      ::closedir(dir);
    });
    std::vector<fs::path> all;
    for (std::vector<fs::path> &in : shelves)
      std::move(in.begin(), in.end(), std::back_inserter(all));
    ::mkdir(copies.c_str(), 0777);
    std::atomic<std::size_t> copied{0};
    std::atomic<std::size_t> next{0};
    // One worker a thread, each with its own buffer, taking the next shelf.
    kvt::os::forEachIndex(threads, threads, [&](std::size_t) {
      // As the build's readers: each directory walked once while the work lasts.
      const kvt::os::KeptDirectories kept;
      std::string text;
      for (std::size_t i; (i = next.fetch_add(1)) < all.size();) {
        if constexpr (guarded) {
          struct stat st{};
          const kvt::os::UniqueFd in(kvt::os::openRegularFileToReadWhole(all[i], st));
          if (in.isValid() && kvt::os::readTextFrom(in.get(), st, ALeafmarkShelf::fileLimits(), text) &&
              kvt::os::writeNewFile(copies / all[i].filename(), text, 0666,
                                    kvt::os::fileTimeFromTimespec(st.st_mtim)))
            ++copied;
          continue;
        }
        const int in = ::open(all[i].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st{};
        if (in < 0 || ::fstat(in, &st) != 0)
          continue;
        text.resize(std::size_t(st.st_size) + 1);
        const ssize_t got = ::read(in, text.data(), text.size());
        ::close(in);
        const int out = ::open((copies / all[i].filename()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (got != st.st_size || out < 0)
          continue;
        const timespec times[2] = {st.st_mtim, st.st_mtim};
        if (::write(out, text.data(), std::size_t(got)) == got && ::fchmod(out, st.st_mode & 0777) == 0 &&
            ::futimens(out, times) == 0)
          ++copied;
        ::close(out);
      }
    });
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpuMs = kvt::bench::processCpuMs() - cpuBefore;
    if (copied != std::size_t(f.shelves))
      fail("the first build's floor copied " + std::to_string(copied) + " of " + std::to_string(f.shelves) +
           " shelves");
    fs::remove_all(copies);
    record(state, name, ms);
    figures[name + ", processor time"].push_back(cpuMs);
  }
}
// A rebuild's floor beside find: the catalogue file its job reads, read
// by cat (on the cold form's image mounted again first).
template <int tree>
void catCatalogue(benchmark::State &state)
{
  const Bench::Fresh &f = bench->fresh[tree];
  for (auto _ : state) {
    if (kCold && !bench->cold.remount())
      return;
    record(state, f.label + " cat catalogue", runQuietly({"cat", f.catalog.string()}));
  }
}
void curlList(benchmark::State &state)
{
  const std::string url = "ftp://" + bench->unixPeer->hostAndPort() + "/big/";
  const std::string user = std::string(kvt::test::kPeerFtpUser) + ":" + kvt::test::kPeerFtpPassword;
  for (auto _ : state)
    record(state, "host curl LIST", runQuietly({"curl", "-s", "--ftp-port", "-", "--user", user, url, "-o",
                                                "/dev/null"}));
}
void hfsEmptyCache(benchmark::State &state)
{
  for (auto _ : state)
    record(state, "host build, empty cache", timedBuild(bench->hfs, nullptr, true, bench->shortTemp));
}
void hfsFilledCache(benchmark::State &state)
{
  for (auto _ : state)
    record(state, "host build, filled cache", timedBuild(bench->hfs, bench->hfsPrevious.get(), false, bench->shortTemp));
}
void dataSetEmptyCache(benchmark::State &state)
{
  for (auto _ : state)
    record(state, "data sets build, empty cache", timedBuild(bench->dataSets, nullptr, true, bench->shortTemp));
}
void dataSetFilledCache(benchmark::State &state)
{
  for (auto _ : state)
    record(state, "data sets build, filled cache", timedBuild(bench->dataSets, bench->dataSetPrevious.get(), false, bench->shortTemp));
}

// The memory form: the fresh job's peaks over the two trees of many
// shelves, three rounds each (the least peak of each kind counts: a peak
// only grows with what else the machine made the process wait for), and
// the growth per record between them.
int peakRun(Bench &b)
{
  constexpr int kRounds = 3;
  long least[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
  long peaks[kRounds][2][3] = {};
  std::vector<double> find, jobs[3], reads;
  // A first build, a full rebuild after it (its build record removed
  // first), and a rebuild after that, which keeps the file.
  const char *const kinds[] = {"first build", "full rebuild", "rebuild keeping the file"};
  for (int round = 0; round < kRounds; ++round) {
    find.push_back(timedFind(b.manyB.root, "pc " + std::to_string(b.manyB.shelves) + " find"));
    std::printf("find over %d shelves: %.0f ms\n", b.manyB.shelves, find.back());
    for (int t = 0; t < 2; ++t)
      for (int kind = 0; kind < 3; ++kind) {
        long kb = -1;
        double processMs = 0, readMs = 0;
        if (kind == 1)
          fs::remove(kvt::catalog::BuildRecord::pathFor(b.fresh[t + 1].cache));
        const double ms = freshJob(b.fresh[t + 1], kind == 0, kProgram, &processMs, &kb, &readMs);
        std::printf("%s %s: %.0f ms (process %.0f ms), peak %.1f MiB, catalogue %.1f MiB", b.fresh[t + 1].label.c_str(),
                    kinds[kind], ms, processMs, double(kb) / 1024,
                    double(fs::file_size(b.fresh[t + 1].catalog)) / (1 << 20));
        // The real program's driver does not read the catalogue again.
        if (readMs >= 0) std::printf(" read in %.0f ms", readMs);
        std::printf("\n");
        if (t == 1) {
          jobs[kind].push_back(ms);
          if (kind < 2) reads.push_back(readMs);
        }
        peaks[round][t][kind] = kb;
        long &l = least[t][kind];
        if (kb > 0 && (l < 0 || kb < l))
          l = kb;
      }
  }
  std::printf("%d shelves, medians: find %.0f ms; first build %.0f ms (%.2f of find); full rebuild %.0f ms (%.2f of "
              "find); rebuild keeping the file %.0f ms (%.2f of find); catalogue read %.0f ms\n",
              b.manyB.shelves, median(find), median(jobs[0]), median(jobs[0]) / median(find), median(jobs[1]),
              median(jobs[1]) / median(find), median(jobs[2]), median(jobs[2]) / median(find), median(reads));
  // Records: every real file, one placeholder for every 50th book, every
  // shelf record.
  const auto records = [&](int t) {
    const Bench::Fresh &f = b.fresh[t + 1];
    return double(f.files) + double(f.shelves) * (t == 0 ? kBooksA : kBooksB) / kMissingEvery + f.shelves;
  };
  const double more = records(1) - records(0);
  bool met = true;
  for (int kind = 0; kind < 3; ++kind) {
    if (least[0][kind] < 0 || least[1][kind] < 0) {
      fail("a peak could not be read");
      return 1;
    }
    const double perRecord = double(least[1][kind] - least[0][kind]) * 1024 / more;
    std::printf("%s: peak %.1f MiB at %.0f records, %.1f MiB at %.0f records: %.0f bytes a record (goal %.0f)\n",
                kinds[kind], double(least[0][kind]) / 1024, records(0), double(least[1][kind]) / 1024, records(1),
                perRecord, kPeakBytesPerRecordGoal);
    met = met && perRecord <= kPeakBytesPerRecordGoal;
    // Each round's own growth, its two peaks taken in that round.
    std::printf("  each round:");
    int within = 0;
    for (int round = 0; round < kRounds; ++round) {
      const double each = double(peaks[round][1][kind] - peaks[round][0][kind]) * 1024 / more;
      within += each <= kPeakBytesPerRecordGoal ? 1 : 0;
      std::printf(" %.0f", each);
    }
    std::printf(" bytes a record, %d of %d within the goal\n", within, kRounds);
  }
  if (!met)
    fail("the job's peak grows by more than the goal per record");
  return failures ? 1 : 0;
}

void report()
{
  std::printf("\nmedians (ms):\n");
  for (const auto &[name, values] : figures)
    std::printf("  %-32s %9.1f  (%zu runs)\n", name.c_str(), median(values), values.size());
  const auto ratio = [](const char *a, const char *b) {
    const double below = median(figures[b]);
    // A filter may have left either side out.
    if (below > 0 && !figures[a].empty())
      std::printf("  %-32s / %-24s %6.2f\n", a, b, median(figures[a]) / below);
  };
  std::printf("ratios:\n");
  ratio("pc first build", "pc find");
  ratio("pc first build, long temp", "pc find");
  ratio("pc rebuild", "pc find");
  ratio("pc rebuild, long temp", "pc find");
  ratio("pc job, first build", "pc find");
  ratio("pc job, rebuild", "pc find");
  ratio("pc fresh job, first build", "pc find");
  ratio("pc fresh job, rebuild", "pc find");
  ratio("pc cat catalogue", "pc find");
  ratio("pc fresh job, first build, processor time", "pc find, processor time");
  ratio("pc fresh job, rebuild, processor time", "pc find, processor time");
  for (const int shelves : {kManyShelvesA, kManyShelvesB}) {
    const std::string find = "pc " + std::to_string(shelves) + " find";
    const std::string first = "pc " + std::to_string(shelves) + " first build";
    const std::string job = "pc " + std::to_string(shelves) + " job, ";
    ratio(first.c_str(), find.c_str());
    ratio((first + ", long temp").c_str(), find.c_str());
    ratio((job + "first build").c_str(), find.c_str());
    ratio((job + "rebuild").c_str(), find.c_str());
    const std::string fresh = "pc " + std::to_string(shelves) + " fresh job, ";
    ratio((fresh + "first build").c_str(), find.c_str());
    ratio((fresh + "rebuild").c_str(), find.c_str());
    ratio((fresh + "full rebuild").c_str(), find.c_str());
    for (const char *kind : {"first build", "rebuild", "full rebuild", "rebuild, a shelf touched"}) {
      const std::string other = fresh + kind + ", other";
      ratio(other.c_str(), find.c_str());
      ratio((fresh + kind).c_str(), other.c_str());
    }
    const std::string cat = "pc " + std::to_string(shelves) + " cat catalogue";
    ratio(cat.c_str(), find.c_str());
    const std::string floor = "pc " + std::to_string(shelves) + " first build's floor";
    const std::string guardedFloor = floor + " with its guarantees";
    const std::string cpu = ", processor time";
    for (const std::string &what : {floor, guardedFloor}) {
      ratio(what.c_str(), find.c_str());
      ratio((what + cpu).c_str(), (find + cpu).c_str());
      ratio((fresh + "first build").c_str(), what.c_str());
      ratio((fresh + "first build" + cpu).c_str(), (what + cpu).c_str());
    }
    ratio((fresh + "first build" + cpu).c_str(), (find + cpu).c_str());
    ratio((fresh + "rebuild" + cpu).c_str(), (find + cpu).c_str());
    ratio((fresh + "full rebuild" + cpu).c_str(), (find + cpu).c_str());
    const std::string program = "pc " + std::to_string(shelves) + " program job, ";
    for (const char *kind : {"first build", "rebuild", "full rebuild"})
      ratio((program + kind).c_str(), (fresh + kind).c_str());
    ratio((program + "first build" + cpu).c_str(), (fresh + "first build" + cpu).c_str());
  }
  // The pairs: each round's ratio, and the rounds within the goal (a first
  // build at most find's time, a re-create keeping the file 0.4 of it).
  for (const auto &[name, values] : figures) {
    if (!name.ends_with(" / find, pairs"))
      continue;
    const double goal = name.find("first build") != std::string::npos ? 1.0 : 0.4;
    std::printf("  %s: median %.2f;", name.c_str(), median(values));
    for (const double v : values)
      std::printf(" %.2f", v);
    const auto within = std::count_if(values.begin(), values.end(), [goal](double v) { return v <= goal; });
    std::printf("; %ld of %zu at most %.1f\n", long(within), values.size(), goal);
  }
  ratio("host build, empty cache", "host curl LIST");
  ratio("host build, filled cache", "host curl LIST");
  ratio("data sets build, empty cache", "host curl LIST");
  ratio("data sets build, filled cache", "host curl LIST");
}

int run()
{
  // A box nobody scripted is a failure, answered at once: the bench never
  // waits for a click.
  kvt::uitest::enableScripts([](const std::string &box) { fail("unexpected " + box); });
  Bench b;
  bench = &b;
  if (kCold) {
    // Room for the three trees (336,000 files of a 4 KB block or two), the
    // jobs' caches and catalogues.
    const std::string why = kShort ? b.cold.make(b.dir.path(), 64ull << 20, 8192)
                                   : b.cold.make(b.dir.path(), 3ull << 30, 400000);
    if (!why.empty()) {
      std::printf("the cold-directory form is skipped: %s\n", why.c_str());
      return kSkipped;
    }
    b.base = b.cold.root();
  }
  b.tree = (kTrees.empty() ? b.base : fs::path(kTrees)) / "tree";
  b.hostRoot = b.base / "host";
  b.dataSetRoot = b.base / "datasets";
  setenv("KVT_PROFILE_DIR", (b.base / "profiles").c_str(), 1);
  setenv("XDG_DATA_HOME", (b.base / "data").c_str(), 1);
  fs::create_directories(b.base / "work");
  fs::create_directories(b.base / "temp");
  fs::path longTemp = b.base / "a-temporary-directory-with-a-long-name";
  while (longTemp.string().size() < 100)
    longTemp /= "of-a-work-directory";
  fs::create_directories(longTemp);
  b.shortTemp = AVaskDirectory((b.base / "temp").string());
  b.longTemp = AVaskDirectory(longTemp.string());
  std::printf("temporary directories: %zu and %zu characters\n", b.shortTemp.text().length(),
              b.longTemp.text().length());
  b.profile = std::make_unique<AProfileObject>(std::vector<IString>{"bench"});
  b.profile->workDirectory = AVaskDirectory((b.base / "work").string());
  b.profile->tempDirectory = b.shortTemp;
  vaskProfile = b.profile.get();

  setUpPc(b);
  if (!kFreshOnly)
    setUpHosts(b);
  setUpFresh(b);
  // Warm-up, with the baselines' work checked, and the previous catalogues
  // and filled caches of the rebuilds.
  checkBaseline({"find", b.tree.string(), "-printf", "%s %p\n"}, b.pcFiles, "find", b.dir.path());
  for (Bench::Tree *tree : {&b.manyA, &b.manyB})
    checkBaseline({"find", tree->root.string(), "-printf", "%s %p\n"}, tree->files, "find", b.dir.path());
  if (!kFreshOnly) {
    timedBuild(b.pc, nullptr, true, b.shortTemp, &b.pcPrevious);
    // The jobs' catalogue files, which every rebuild job reads.
    timedJob(b.pc, true);
    for (Bench::Tree *tree : {&b.manyA, &b.manyB}) {
      timedBuild(tree->repository, nullptr, true, b.shortTemp);
      timedJob(tree->repository, true);
    }
    checkBaseline({"curl", "-s", "--ftp-port", "-", "--user",
                   std::string(kvt::test::kPeerFtpUser) + ":" + kvt::test::kPeerFtpPassword,
                   "ftp://" + b.unixPeer->hostAndPort() + "/big/"},
                  b.hostFiles, "curl's LIST", b.dir.path());
    timedBuild(b.hfs, nullptr, true, b.shortTemp, &b.hfsPrevious);
    timedBuild(b.dataSets, nullptr, true, b.shortTemp, &b.dataSetPrevious);
  }
  // The fresh jobs' catalogue files and caches, which their rebuilds find.
  if (kPeak) {
    const int rc = peakRun(b);
    vaskProfile = nullptr;
    return rc;
  }
  for (Bench::Fresh &f : b.fresh)
    freshJob(f, true, false);
  figures.clear();

  const int repetitions = kShort ? 1 : [] {
    const char *v = std::getenv("KVT_BENCH_ROUNDS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 7;
  }();
  const std::vector<std::pair<const char *, void (*)(benchmark::State &)>> all = {
      {"pc/find", findTree},
      {"pc/first_build", pcFirstBuild},
      {"pc/first_build_long_temp", pcFirstBuildLongTemp},
      {"pc/rebuild", pcRebuild},
      {"pc/rebuild_long_temp", pcRebuildLongTemp},
      {"pc/job_first_build", pcJob<true>},
      {"pc/job_rebuild", pcJob<false>},
      {"pc3k/job_first_build", manyJob<&Bench::manyA, true>},
      {"pc3k/job_rebuild", manyJob<&Bench::manyA, false>},
      {"pc10k/job_first_build", manyJob<&Bench::manyB, true>},
      {"pc10k/job_rebuild", manyJob<&Bench::manyB, false>},
      {"pc3k/find", manyFind<&Bench::manyA>},
      {"pc3k/first_build", manyFirstBuild<&Bench::manyA, &Bench::shortTemp>},
      {"pc3k/first_build_long_temp", manyFirstBuild<&Bench::manyA, &Bench::longTemp>},
      {"pc10k/find", manyFind<&Bench::manyB>},
      {"pc10k/first_build", manyFirstBuild<&Bench::manyB, &Bench::shortTemp>},
      {"pc10k/first_build_long_temp", manyFirstBuild<&Bench::manyB, &Bench::longTemp>},
      {"host/curl_list", curlList},
      {"host/build_empty_cache", hfsEmptyCache},
      {"host/build_filled_cache", hfsFilledCache},
      {"datasets/build_empty_cache", dataSetEmptyCache},
      {"datasets/build_filled_cache", dataSetFilledCache},
  };
  const std::vector<std::pair<const char *, void (*)(benchmark::State &)>> fresh = {
      {"pc/fresh_job_first_build", freshJobBench<0, FreshKind::firstBuild>},
      {"pc/fresh_job_rebuild", freshJobBench<0, FreshKind::rebuild>},
      {"pc/fresh_job_full_rebuild", freshJobBench<0, FreshKind::fullRebuild>},
      {"pc3k/fresh_job_first_build", freshJobBench<1, FreshKind::firstBuild>},
      {"pc3k/fresh_job_rebuild", freshJobBench<1, FreshKind::rebuild>},
      {"pc3k/fresh_job_full_rebuild", freshJobBench<1, FreshKind::fullRebuild>},
      {"pc10k/fresh_job_first_build", freshJobBench<2, FreshKind::firstBuild>},
      {"pc10k/fresh_job_rebuild", freshJobBench<2, FreshKind::rebuild>},
      {"pc10k/fresh_job_full_rebuild", freshJobBench<2, FreshKind::fullRebuild>},
      {"pc10k/fresh_job_touched_rebuild", freshJobBench<2, FreshKind::touchedRebuild>},
      {"pc/cat_catalogue", catCatalogue<0>},
      {"pc3k/cat_catalogue", catCatalogue<1>},
      {"pc10k/cat_catalogue", catCatalogue<2>},
      {"pc10k/first_build_floor", firstBuildFloor<2, false>},
      {"pc10k/first_build_guarded_floor", firstBuildFloor<2, true>},
  };
  const std::vector<std::pair<const char *, void (*)(benchmark::State &)>> program = {
      {"pc10k/program_job_first_build", freshJobBench<2, FreshKind::firstBuild, true>},
      {"pc10k/program_job_rebuild", freshJobBench<2, FreshKind::rebuild, true>},
      {"pc10k/program_job_full_rebuild", freshJobBench<2, FreshKind::fullRebuild, true>},
      {"pc/program_job_first_build", freshJobBench<0, FreshKind::firstBuild, true>},
      {"pc/program_job_rebuild", freshJobBench<0, FreshKind::rebuild, true>},
      {"pc/program_job_full_rebuild", freshJobBench<0, FreshKind::fullRebuild, true>},
      {"pc/program_pair_first_build", pairBench<0, FreshKind::firstBuild>},
      {"pc/program_pair_first_recreate", pairBench<0, FreshKind::firstRebuild>},
      {"pc10k/program_pair_first_build", pairBench<2, FreshKind::firstBuild>},
      {"pc10k/program_pair_first_recreate", pairBench<2, FreshKind::firstRebuild>},
  };
  std::vector<std::pair<const char *, void (*)(benchmark::State &)>> chosen;
  for (const auto &entry : all) {
    const std::string name = entry.first;
    if (!kFreshOnly || name.ends_with("/find"))
      chosen.push_back(entry);
  }
  chosen.insert(chosen.end(), fresh.begin(), fresh.end());
  if (kProgram)
    chosen.insert(chosen.end(), program.begin(), program.end());
  // The twins run the same function with the other child.
  std::vector<std::pair<std::string, void (*)(benchmark::State &)>> named;
  for (const auto &[entry, fn] : chosen)
    named.emplace_back(entry, fn);
  if (!kOther.empty())
    for (const auto &[entry, fn] : fresh)
      if (std::string_view(entry).find("fresh_job") != std::string_view::npos)
        named.emplace_back(std::string(entry) + "_other", fn);

  if (kCold)
    std::printf("cold directories: %s mounted again before every timed round\n", b.base.c_str());
  // The largest tree's rows named by its size when it is not 10,000.
  const std::string manyB = kManyShelvesAsked == 10000 || kShort ? std::string("pc10k/")
                                                                  : "pc" + std::to_string(kManyShelvesAsked / 1000) + "k/";
  for (const auto &[entry, fn] : named) {
    const std::string name =
        entry.starts_with("pc10k/") ? manyB + entry.substr(std::string_view("pc10k/").size()) : entry;
    const bool other = entry.ends_with("_other");
    benchmark::RegisterBenchmark(name.c_str(),
                                 [fn, other](benchmark::State &state) {
                                   runningOther = other;
                                   fn(state);
                                   runningOther = false;
                                 })
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  // An empty-cache run refills the cache when it completes, so the
  // filled-cache runs always find every shelf there.
  report();
  benchmark::Shutdown();
  vaskProfile = nullptr;
  b.dataSetPeer.reset();
  b.unixPeer.reset();
  if (failures) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::printf("every build checked\n");
  return 0;
}

}  // namespace

int main(int argc, char **argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc == 5 && std::string(argv[1]) == "--fresh-job") {
    const unsigned long entry = std::strtoul(argv[2], nullptr, 10);
    const std::size_t files = std::strtoul(argv[3], nullptr, 10);
    const int shelves = std::atoi(argv[4]);
    return kvt::runProgram(argc, argv, [=] {
      kvt::uitest::enableScripts([](const std::string &box) { fail("unexpected " + box); });
      return freshJobChild(entry, files, shelves);
    });
  }
  // Interleaved runs, medians only, unless the caller says otherwise.
  std::vector<char *> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {interleave, aggregates});
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  return kvt::runProgram(count, args.data(), [] { return run(); });
}
