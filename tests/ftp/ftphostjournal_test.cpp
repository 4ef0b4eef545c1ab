// The user's record of names left on FTP hosts: its lines, and its entries
// kept per upload across record and remove.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "ftp/ftphostjournal.h"
#include "support/filecontents.h"
#include "support/tempdir.h"

using kvt::ftp::HostJournal;
using kvt::ftp::LeftOnHost;

namespace {

TEST(HostJournalLines, EveryFieldSurvivesTheRoundTrip)
{
  const LeftOnHost entries[] = {
      {"ftp.example.com 21", "bob", "/u/books/a.boo", "/u/books/KVT00001.boo", "/u/books/KVT00002.boo", ""},
      {"[::1] 2121", "", "'HLQ.BOOKS.A.BOOK'", "", "'HLQ.BOOKS.KVT0000A.BOOK'", ""},
      // Tabs, line ends and the escape character itself inside names.
      {"h 21", "u\tv", "/a b/%41\r\n.boo", "/x%", "", ""},
      {"h 21", "bob", "/a.boo", "", "/KVT00003.boo", "ftp-session-0123456789abcdef.lock"},
  };
  for (const LeftOnHost &entry : entries) {
    const std::string line = HostJournal::format(entry);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    LeftOnHost back;
    ASSERT_TRUE(HostJournal::parse(line, back)) << line;
    EXPECT_EQ(back, entry) << line;
  }
}

TEST(HostJournalLines, LinesThatAreNoEntryAreRefused)
{
  const char *lines[] = {
      "",                                   // empty
      "h 21\tbob\t/a.boo\t/b.boo",          // four fields
      "h 21\tbob\t/a.boo\t/b.boo\t/c\td",   // a session that is no session's lock file
      "h 21\tbob\t/a.boo\t/b.boo\t/c\t../x", // the same, outside the directory
      "h 21\tbob\t/a.boo\t/b.boo\t/c\tftp-session-0123456789abcdef.lock\tx",  // seven fields
      "\tbob\t/a.boo\t/b.boo\t/c.boo",      // no host
      "h 21\tbob\t\t/b.boo\t/c.boo",        // no target
      "h 21\tbob\t/a.boo\t\t",              // no name of ours
      "h 21\tbob\t/a%2.boo\t/b\t/c",        // escape cut short
      "h 21\tbob\t/a%zz.boo\t/b\t/c",       // escape not hexadecimal
  };
  for (const char *line : lines) {
    LeftOnHost entry;
    EXPECT_FALSE(HostJournal::parse(line, entry)) << line;
  }
}

TEST(HostJournalFile, EntriesAreKeptPerUploadAndTheFileGoesWithTheLast)
{
  kvt::test::TempDir dir;
  HostJournal journal(dir.path() / "state" / "ftp-left-on-hosts");
  const LeftOnHost first{"h 21", "bob", "/a.boo", "/KVT1.boo", "/KVT2.boo", ""};
  const LeftOnHost other{"h 21", "ann", "/a.boo", "", "/KVT3.boo", ""};
  const LeftOnHost elsewhere{"g 21", "bob", "/a.boo", "", "/KVT4.boo", ""};
  ASSERT_TRUE(journal.record(first));
  ASSERT_TRUE(journal.record(other));
  ASSERT_TRUE(journal.record(elsewhere));
  // Owner-only: the names say where the user's files are.
  struct stat st {};
  ASSERT_EQ(::stat(journal.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  // The same upload again replaces its entry (the old copy went).
  LeftOnHost moved = first;
  moved.aside.clear();
  ASSERT_TRUE(journal.record(moved));
  std::vector<LeftOnHost> found;
  ASSERT_TRUE(journal.entriesFor("h 21", "bob", found));
  EXPECT_EQ(found, std::vector<LeftOnHost>{moved});

  ASSERT_TRUE(journal.remove(moved));
  ASSERT_TRUE(journal.remove(moved));  // nothing left of it: still done
  ASSERT_TRUE(journal.entriesFor("h 21", "bob", found));
  EXPECT_TRUE(found.empty());
  ASSERT_TRUE(journal.entriesFor("h 21", "ann", found));
  EXPECT_EQ(found, std::vector<LeftOnHost>{other});
  ASSERT_TRUE(journal.remove(other));
  ASSERT_TRUE(journal.remove(elsewhere));
  EXPECT_FALSE(std::filesystem::exists(journal.path()));
}

// Lines that are no entry stay as they stand, their CRs too, however many
// times the journal is written again.
TEST(HostJournalFile, LinesThatAreNoEntryKeepEveryByteAcrossRewrites)
{
  kvt::test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "state");
  ::chmod((dir.path() / "state").c_str(), 0700);
  const std::filesystem::path path = dir.path() / "state" / "ftp-left-on-hosts";
  const std::string damaged = "not an entry\r\r\nhalf\tan\tentry\r\n\r\n";
  kvt::test::writeFile(path, damaged + "trailing CR without LF\r");
  ::chmod(path.c_str(), 0600);
  HostJournal journal(path);
  const LeftOnHost entry{"h 21", "bob", "/a.boo", "", "/KVT1.boo", ""};
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(journal.record(entry)) << journal.failure();
    ASSERT_TRUE(journal.remove(entry)) << journal.failure();
  }
  std::vector<LeftOnHost> found;
  ASSERT_TRUE(journal.entriesFor("h 21", "bob", found));
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(journal.damagedLines(), (std::vector<std::size_t>{1, 2, 3}));
  // The empty CR LF line says nothing and goes; the last line gets its LF.
  EXPECT_EQ(kvt::test::readFile(path), "not an entry\r\r\nhalf\tan\tentry\r\ntrailing CR without LF\r\n");
}

TEST(HostJournalFile, AJournalThatCannotBeReadIsNotTakenForNone)
{
  kvt::test::TempDir dir;
  // A directory where the file should be: it exists but cannot be read.
  std::filesystem::create_directories(dir.path() / "ftp-left-on-hosts");
  HostJournal journal(dir.path() / "ftp-left-on-hosts");
  std::vector<LeftOnHost> found;
  EXPECT_FALSE(journal.entriesFor("h 21", "bob", found));
  EXPECT_FALSE(journal.record({"h 21", "bob", "/a.boo", "", "/KVT1.boo", ""}));
}

}  // namespace
