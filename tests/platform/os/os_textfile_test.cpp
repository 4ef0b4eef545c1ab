// The bounded text reader: what it gives back, and what it refuses, with
// small bounds. A named pipe without a writer would hold a blocking open for
// ever, so the test ends only if the reader never opened it so.
#include "platform/os/oserror.h"
#include "platform/os/textfile.h"
#include "platform/os/uniquefd.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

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
