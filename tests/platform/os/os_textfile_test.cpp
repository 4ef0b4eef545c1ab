// The bounded text reader: what it gives back, and what it refuses, with
// small bounds. A named pipe without a writer would hold a blocking open for
// ever, so the test ends only if the reader never opened it so.
#include "platform/os/files.h"
#include "platform/os/oserror.h"
#include "platform/os/textfile.h"
#include "platform/os/uniquefd.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"
#include "support/injectedself.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

using namespace kvt::os;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;

namespace fs = std::filesystem;

TEST(TextFile, ReadsWhatIsWithinItsBoundsAndRefusesTheRest)
{
  TempDir dir;
  const TextLimits limits{8, 64};
  struct Row {
    const char *name;
    std::function<void(const fs::path &)> make;
    bool read;
    unsigned long error;
    const char *reason;
  } rows[] = {
      {"lines within the bound", [](const fs::path &p) { writeFile(p, "1234567\r\n12345678\n\nlast"); }, true, 0, ""},
      {"empty file", [](const fs::path &p) { writeFile(p, ""); }, true, 0, ""},
      {"a line one byte over", [](const fs::path &p) { writeFile(p, "ok\n123456789\n"); }, false,
       KVT_ERROR_FILE_TOO_LARGE, "it holds a line longer than 8 bytes"},
      {"a last line over without a line end", [](const fs::path &p) { writeFile(p, "ok\n123456789"); }, false,
       KVT_ERROR_FILE_TOO_LARGE, "it holds a line longer than 8 bytes"},
      {"a file over", [](const fs::path &p) { writeFile(p, std::string(65, '\n')); },
       false, KVT_ERROR_FILE_TOO_LARGE, "it is larger than 64 bytes"},
      {"named pipe", [](const fs::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false,
       KVT_ERROR_BAD_FILE_TYPE, "it is not a regular file"},
      {"link to /dev/zero", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); }, false,
       KVT_ERROR_BAD_FILE_TYPE, "it is not a regular file"},
      {"directory", [](const fs::path &p) { fs::create_directory(p); }, false, KVT_ERROR_ACCESS_DENIED,
       "it is a directory"},
      {"missing", [](const fs::path &) {}, false, KVT_ERROR_FILE_NOT_FOUND, "No such file or directory"},
  };
  int number = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = dir / ("row" + std::to_string(++number));
    row.make(path);
    std::string text = "left over";
    std::string reason = "left over";
    EXPECT_EQ(readTextFile(path, limits, text, &reason), row.read);
    EXPECT_EQ(lastError(), row.error);
    EXPECT_EQ(reason, row.reason);
    if (row.read)
      EXPECT_EQ(text, kvt::test::readFile(path));
    else
      EXPECT_EQ(text, "");
    // A window over the file refuses the same, at its open or on its way.
    TextWindow window(limits, 4);
    std::string windowReason;
    const bool windowRead = window.open(path, &windowReason) && window.readToEnd(&windowReason);
    EXPECT_EQ(windowRead, row.read);
    EXPECT_EQ(lastError(), row.error);
    EXPECT_EQ(windowReason, row.reason);
  }
}

// Through a window smaller than its lines: each hold gives whole lines
// from where it was asked, the bytes dropped come in the file's order
// before the window moves, and the end without a line end is kept.
TEST(TextFile, AWindowHoldsWholeLinesAndHandsOnWhatItDrops)
{
  TempDir dir;
  const fs::path path = dir / "lines";
  const std::string text = "one\r\ntwo\n\nthree-and-more\r\nfour\nlast without end";
  writeFile(path, text);
  for (const std::size_t room : {std::size_t{1}, std::size_t{5}, std::size_t{16}, std::size_t{0}}) {
    SCOPED_TRACE(room);
    TextWindow window(TextLimits{64, 1024}, room);
    ASSERT_TRUE(window.open(path));
    std::string dropped;
    window.released = [&](std::string_view bytes) { dropped.append(bytes); };
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (;;) {
      const std::uint64_t start = window.start();
      ASSERT_TRUE(window.hold(at, 2));
      if (window.start() != start) at = 0;
      EXPECT_EQ(dropped.size(), window.start()) << "every byte before the window was handed on";
      const std::string_view rest = window.text().substr(at);
      const std::size_t lf = rest.find('\n');
      if (lf == std::string_view::npos) {
        EXPECT_FALSE(window.hasMore());
        lines.emplace_back(rest);
        break;
      }
      EXPECT_TRUE(window.holds(at, window.hasMore() ? 2 : 1));
      lines.emplace_back(rest.substr(0, lf + 1));
      at += lf + 1;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one\r\n", "two\n", "\n", "three-and-more\r\n", "four\n",
                                                "last without end"}));
    EXPECT_EQ(dropped + std::string(window.text()), text.substr(0, dropped.size() + window.text().size()));
    EXPECT_EQ(window.lineEnds(), 5u);
    EXPECT_EQ(window.lastByte(), 'd');
  }
}

// holds(from, n) against the lines counted one by one, from places about
// the counting's chunks and blocks and for few and many lines; the lines
// read are counted the same.
TEST(TextFile, AWindowTellsWhetherItHoldsTheLinesAsked)
{
  TempDir dir;
  const auto lines = [](std::size_t count, std::size_t longAt) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
      text += std::string(i == longAt ? 5000 : (i * 37) % 130, 'x') + (i % 3 == 0 ? "\r\n" : "\n");
    return text;
  };
  const struct {
    const char *name;
    std::string text;
  } rows[] = {
      {"short lines and one over a block", lines(400, 150)},
      {"the last line without its end", lines(120, 1000) + "tail"},
      {"only line ends", std::string(9000, '\n')},
      {"one line longer than a block", std::string(4100, 'y') + "\n"},
      {"no line end", std::string(300, 'z')},
      {"empty", ""},
  };
  int number = 0;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = dir / ("text" + std::to_string(++number));
    writeFile(path, row.text);
    TextWindow window(TextLimits{8192, 1 << 20});
    ASSERT_TRUE(window.open(path));
    ASSERT_TRUE(window.holdAll(0));
    ASSERT_EQ(window.text(), row.text);
    const auto ends = [&](std::size_t from) {
      return static_cast<std::size_t>(std::count(row.text.begin() + std::ptrdiff_t(std::min(from, row.text.size())),
                                                 row.text.end(), '\n'));
    };
    EXPECT_EQ(window.lineEnds(), ends(0));
    const std::size_t size = row.text.size();
    for (const std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                                   std::size_t{4095}, std::size_t{4096}, std::size_t{4097}, size / 2, size - 1, size,
                                   size + 5}) {
      const std::size_t there = ends(from);
      for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{11}, std::size_t{64},
                                  std::size_t{65}, std::size_t{200}, there > 0 ? there - 1 : 0, there, there + 1,
                                  there + 70}) {
        SCOPED_TRACE("from " + std::to_string(from) + ", " + std::to_string(n) + " lines");
        EXPECT_EQ(window.holds(from, n), there >= n);
      }
    }
  }
}

// A line of 64 MB in a file the bounds allow is refused once it passes its
// bound, and the bytes read so far are dropped.
TEST(TextFile, LongLineIsRefusedWhereItPassesTheBound)
{
  TempDir dir;
  const fs::path path = dir / "long";
  writeFile(path, std::string(64u << 20, 'A'));
  std::string text;
  std::string reason;
  EXPECT_FALSE(readTextFile(path, TextLimits{1u << 20, 1ull << 30}, text, &reason));
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(reason, "it holds a line longer than 1048576 bytes");
  EXPECT_TRUE(text.empty());
}

// Over a descriptor the caller opened: the same bounds, and a pipe refused
// before any read could wait on it.
TEST(TextFile, ReadsFromADescriptor)
{
  TempDir dir;
  writeFile(dir / "a", "one\r\ntwo\r\n");
  UniqueFd file(::open((dir / "a").c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  EXPECT_TRUE(readTextFrom(file.get(), TextLimits{8, 64}, text));
  EXPECT_EQ(text, "one\r\ntwo\r\n");

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  std::string reason;
  EXPECT_FALSE(readTextFrom(readEnd.get(), TextLimits{8, 64}, text, &reason));
  EXPECT_EQ(lastError(), KVT_ERROR_BAD_FILE_TYPE);
  EXPECT_EQ(reason, "it is not a regular file");
}

// With the status the caller took at the open: the reading ends where the
// file ends when it is read, whatever size the status gave, and starts at
// the descriptor's offset.
TEST(TextFile, ReadsToTheEndTheFileHasWhenReadWhateverItsStatusSaid)
{
  TempDir dir;
  const std::string piece(1u << 20, 'x');  // the reader's piece: 1 MiB
  struct Row {
    const char *name;
    std::string before;  // the contents when the status is taken
    std::string after;   // the contents when the file is read
    off_t offset;
  } rows[] = {
      {"as it was", "one\r\ntwo\r\n", "one\r\ntwo\r\n", 0},
      {"grown by a line", "one\r\n", "one\r\ntwo\r\n", 0},
      {"grown by one byte", "one\r\n", "one\r\nt", 0},
      {"shrunk", "one\r\ntwo\r\n", "one\r\n", 0},
      {"emptied", "one\r\n", "", 0},
      {"over several pieces", piece + piece + "end", piece + piece + "end", 0},
      {"grown past a piece", "one\r\n", "one\r\n" + piece, 0},
      {"grown after whole pieces", piece + piece, piece + piece + "end", 0},
      {"from an offset", "one\r\ntwo\r\n", "one\r\ntwo\r\n", 5},
      {"from an offset, grown", "one\r\ntwo\r\n", "one\r\ntwo\r\nthree\r\n", 5},
  };
  const TextLimits limits{4u << 20, 8u << 20};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = dir / "file";
    writeFile(path, row.before);
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(file.isValid());
    struct stat status{};
    ASSERT_EQ(::fstat(file.get(), &status), 0);
    // The same file changed in place, as another writer would.
    writeFile(path, row.after);
    ASSERT_EQ(::lseek(file.get(), row.offset, SEEK_SET), row.offset);
    std::string text;
    EXPECT_TRUE(readTextFrom(file.get(), status, limits, text));
    EXPECT_EQ(text, row.after.substr(std::size_t(row.offset)));
  }
}

// A file read whole is opened non-blocking (a regular file ignores it). A
// read told to wait all the same (a FUSE server may answer EAGAIN) makes
// the descriptor blocking and reads on: the text comes whole, and the
// second read is not told to wait.
TEST(TextFile, AReadToldToWaitReadsOnBlocking)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no EAGAIN can be injected";
  TempDir dir;
  const std::string text = "one\r\ntwo\r\n";
  writeFile(dir / "a.txt", text);
  const auto run = kvt::test::runSelfWithInjectedFault("TextFile.AReadToldToWaitChild",
                                                       {"KVT_WAIT_FILE=" + (dir / "a.txt").string()}, dir / "a.txt",
                                                       "read", "error=EAGAIN:when=1", dir / "strace.txt");
  ASSERT_TRUE(run.injected) << run.trace;
  EXPECT_EQ(run.exitCode, 0) << "the text did not come whole or the descriptor stayed non-blocking (-1: the "
                                "child did not end)\n"
                             << run.trace;
}

TEST(TextFile, AReadToldToWaitChild)
{
  const char *path = std::getenv("KVT_WAIT_FILE");
  if (!path) GTEST_SKIP() << "run by AReadToldToWaitReadsOnBlocking";
  struct stat st{};
  UniqueFd file(openRegularFileToReadWhole(path, st));
  ASSERT_TRUE(file.isValid());
  EXPECT_NE(::fcntl(file.get(), F_GETFL) & O_NONBLOCK, 0);
  std::string text, reason;
  EXPECT_TRUE(readTextFrom(file.get(), st, TextLimits{64, 64}, text, &reason)) << reason;
  EXPECT_EQ(text, "one\r\ntwo\r\n");
  EXPECT_EQ(::fcntl(file.get(), F_GETFL) & O_NONBLOCK, 0);
}
