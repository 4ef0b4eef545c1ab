/*
 * Checks a store of text, integer and binary values, grouped by application and kept in one text
 * file per profile. Values are written through one ProfileStore and mostly read back through
 * another or straight from the file, because the file is the only state that instances share.
 * Further tests look at access modes, at changes that reach the file whole or not at all, and at
 * how the parser treats damaged lines. The last two let several threads and then two processes
 * write to the same profile, where one lost update would show as a missing key.
 */
#include "platform/os/oserror.h"
#include "platform/os/profilestore.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"
#include "support/immutablefile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

using namespace kvt::os;
using kvt::ostest::readFile;
using kvt::ostest::ScopedEnv;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;
using Kind = ProfileStore::Kind;

namespace {

// If stat fails the zeroed structure gives 0, which matches none of the modes expected in these
// tests.
mode_t modeOf(const std::filesystem::path &path)
{
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The 16 bytes of a rectangle record: four little-endian 32-bit integers.
std::string rectangleBytes()
{
  // The values are 50, 10, 924 (0x39c) and 586 (0x24a). The length is passed explicitly because
  // the second byte is already zero and would end a C string.
  const unsigned char raw[16] = {50, 0, 0, 0, 10, 0, 0, 0, 0x9c, 3, 0, 0, 0x4a, 2, 0, 0};
  return std::string(reinterpret_cast<const char *>(raw), 16);
}

} // namespace

TEST(ProfileStore, ValuesRoundTripAnyBytes)
{
  TempDir dir;
  const struct {
    const char *key;
    // Holds bytes and not characters: the latin1 row is not valid UTF-8 and the control row starts
    // with a zero byte. The literal "B\xfc" "cher" is split because the c after it would otherwise
    // be read as another hex digit.
    std::string text;
  } texts[] = {
      {"viewWinRect", rectangleBytes()},
      {"ftpCommands", "site umask 002\r\nquote stat\r\n"},
      {"blanks", "  leading and trailing  "},
      {"separators", "a=b [c] \\d # e"},
      {"utf8", "Bücher\xe2\x82\xac"},
      {"latin1", "B\xfc" "cher"},
      {"empty", ""},
      {"control", std::string("\0\x01\x1f\x7f", 4)},
  };
  {
    ProfileStore store("QVX", dir.path());
    for (const auto &t : texts)
      ASSERT_TRUE(store.setText("Vaskline", t.key, t.text)) << t.key;
    ASSERT_TRUE(store.setInteger("Vaskline", "installPromptDays", -152000));
    // 1099511627776 does not fit in 32 bits, so a narrower type anywhere on the way would show.
    ASSERT_TRUE(store.setInteger("Vaskline", "big", 1LL << 40));
    ASSERT_TRUE(store.setBinary("Vaskline", "raw", rectangleBytes()));
    // Both names contain characters that the file format uses itself: brackets, "=", a backslash
    // and a line end. They have to be escaped like the values, or the line would be read back as
    // something else.
    ASSERT_TRUE(store.setText("odd [app]=\\", std::string("key=\n[x]", 8), "v"));
  }
  // A new instance, created after the writing one is gone, can know the values only from the file.
  ProfileStore reread("QVX", dir.path());
  for (const auto &t : texts) {
    EXPECT_EQ(reread.text("Vaskline", t.key), t.text) << t.key;
    EXPECT_EQ(reread.value("Vaskline", t.key)->kind, Kind::Text) << t.key;
  }
  EXPECT_EQ(reread.integer("Vaskline", "installPromptDays"), -152000);
  // An integer can also be read as text, in its decimal form.
  EXPECT_EQ(reread.text("Vaskline", "installPromptDays"), "-152000");
  EXPECT_EQ(reread.integer("Vaskline", "big"), 1LL << 40);
  EXPECT_EQ(reread.value("Vaskline", "raw"), (ProfileStore::Value{Kind::Binary, rectangleBytes(), 0}));
  EXPECT_EQ(reread.text("odd [app]=\\", std::string("key=\n[x]", 8)), "v");
  EXPECT_EQ(reread.applicationNames(), (std::vector<std::string>{"Vaskline", "odd [app]=\\"}));
  // The three extra keys are installPromptDays, big and raw, which makes eleven; the one under the
  // other application does not count.
  EXPECT_EQ(reread.keyNames("Vaskline").size(), std::size(texts) + 3);
  EXPECT_EQ(reread.keyNames("Vaskline").front(), "viewWinRect");   // in the order written

  // The stored file is text: one line per key, nothing raw in it.
  const std::string file = readFile(dir / "QVX.profile");
  // Several values contain zero bytes or carriage returns, so finding neither in the file shows
  // that they were escaped.
  EXPECT_EQ(file.find('\0'), std::string::npos);
  EXPECT_EQ(file.find('\r'), std::string::npos);
  EXPECT_NE(file.find("int installPromptDays=-152000\n"), std::string::npos);
}

TEST(ProfileStore, KeyTestsAndConversions)
{
  TempDir dir;
  ProfileStore store("QVX", dir.path());
  EXPECT_FALSE(store.containsApplication("Vaskline"));   // no file yet
  EXPECT_FALSE(store.containsKey("Vaskline", "activeView"));
  // Asking before there is a file is answered with no and does not count as an error.
  EXPECT_EQ(lastError(), 0u);

  store.setText("Vaskline", "numeric", "42");
  store.setText("Vaskline", "words", "forty-two");
  store.setInteger("Vaskline", "activeView", 2);
  EXPECT_TRUE(store.containsApplication("Vaskline"));
  EXPECT_TRUE(store.containsKey("Vaskline", "activeView"));
  EXPECT_FALSE(store.containsKey("Vaskline", "ActiveView"));   // keys keep their case
  EXPECT_FALSE(store.containsKey("Other", "activeView"));
  // Text converts to a number only when it reads as one: "42" does, while "forty-two" gives no
  // value rather than 0.
  EXPECT_EQ(store.integer("Vaskline", "numeric"), 42);
  EXPECT_FALSE(store.integer("Vaskline", "words").has_value());
  EXPECT_EQ(store.text("Vaskline", "activeView"), "2");

  // Replacing changes the kind as well.
  store.setText("Vaskline", "activeView", "three");
  EXPECT_EQ(store.value("Vaskline", "activeView")->kind, Kind::Text);
}

TEST(ProfileStore, RemovingKeysAndApplications)
{
  TempDir dir;
  ProfileStore store("QVX", dir.path());
  store.setText("Vaskline", "a", "1");
  store.setText("Vaskline", "b", "2");
  store.setText("Other", "a", "3");

  EXPECT_TRUE(store.removeKey("Vaskline", "a"));
  EXPECT_FALSE(store.containsKey("Vaskline", "a"));
  EXPECT_TRUE(store.containsKey("Other", "a"));
  // Removing what is not there succeeds, since the state asked for already holds. The repeated
  // removeApplication below follows the same rule.
  EXPECT_TRUE(store.removeKey("Vaskline", "never-there"));
  EXPECT_TRUE(store.removeApplication("Vaskline"));
  EXPECT_FALSE(store.containsApplication("Vaskline"));
  EXPECT_TRUE(store.containsKey("Other", "a"));
  EXPECT_TRUE(store.removeApplication("Vaskline"));
}

TEST(ProfileStore, FilesAreOwnerOnly)
{
  TempDir dir;
  // Neither config nor vask exists yet, so the first write has to create the folder, and with
  // owner-only access.
  ScopedEnv profileDir("KVT_PROFILE_DIR", (dir / "config" / "vask").string());
  EXPECT_EQ(ProfileStore::defaultDirectory(), dir / "config" / "vask");
  ProfileStore store("QVX");
  ASSERT_TRUE(store.setText("Vaskline", "ftpPassword", "secret"));
  EXPECT_EQ(modeOf(dir / "config" / "vask"), 0700u);
  EXPECT_EQ(modeOf(store.filePath()), 0600u);

  // A file that was made readable by others is narrowed by the next change.
  ::chmod(store.filePath().c_str(), 0644);
  ASSERT_TRUE(store.setText("Vaskline", "ftpPassword", "other"));
  EXPECT_EQ(modeOf(store.filePath()), 0600u);
}

// In a folder that takes no new file the store is written in place: it
// ends owner-only all the same.
TEST(ProfileStore, AFileWrittenInPlaceIsOwnerOnly)
{
  TempDir dir;
  // Folder permissions do not hold back root, so the test has to run as an ordinary user for the
  // 0555 below to have an effect.
  kvt::test::openForPlainUser(dir.path());
  const std::filesystem::path folder = dir / "profiles";
  std::filesystem::create_directories(folder);
  kvt::test::giveToPlainUser(folder);
  kvt::ostest::PlainUserStateHome state;
  kvt::test::AsPlainUser plain(folder);
  // Without the change of user the refusal cannot be produced, so the test is skipped rather than
  // passed without having checked anything.
  if (!plain.active())
    GTEST_SKIP() << plain.whyNot();
  ProfileStore store("QVX", folder);
  ASSERT_TRUE(store.setText("Vaskline", "ftpPassword", "secret"));
  ::chmod(store.filePath().c_str(), 0644);
  ::chmod(folder.c_str(), 0555);
  // With the folder at 0555 no new file can be created beside the old one, but its owner can still
  // write to the file itself. The folder is opened again right after, before the checks.
  EXPECT_TRUE(store.setText("Vaskline", "ftpPassword", "other")) << lastErrorText();
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(modeOf(store.filePath()), 0600u);
  EXPECT_EQ(store.text("Vaskline", "ftpPassword"), "other");
}

TEST(ProfileStore, UnsafeNamesAndUnwritableFolders)
{
  TempDir dir;
  for (const char *name : {"", "..", "../QVX", "a/b"}) {
    // A bad name does not make the constructor fail. The store is marked invalid instead, writes
    // are refused with a name error, and lookups simply find nothing.
    ProfileStore store(name, dir.path());
    EXPECT_FALSE(store.isValid()) << name;
    EXPECT_FALSE(store.setText("Vaskline", "k", "v")) << name;
    EXPECT_EQ(lastError(), KVT_ERROR_INVALID_NAME);
    EXPECT_FALSE(store.containsKey("Vaskline", "k"));
  }
  // A regular file stands where a folder is needed, so sub cannot be created, not even by root.
  writeFile(dir / "file", "");
  ProfileStore blocked("QVX", dir / "file" / "sub");
  EXPECT_FALSE(blocked.setText("Vaskline", "k", "v"));
  // Only the presence of an error is required here, not a particular code.
  EXPECT_NE(lastError(), 0u);
}

// Several keys in one change: one file replaced, with all of them; a file
// that cannot be replaced keeps none of them.
TEST(ProfileStore, SeveralKeysReachTheFileInOneWriteOrNotAtAll)
{
  TempDir dir;
  ProfileStore store("QVX", dir.path());
  ASSERT_TRUE(store.setText("Vaskline", "kept", "before"));
  // Each value lists its kind, its bytes and its number; an integer leaves the bytes empty and a
  // text leaves the number at 0.
  const std::vector<std::pair<std::string, ProfileStore::Value>> values = {
      {"kept", {Kind::Text, "after", 0}}, {"count", {Kind::Integer, {}, 7}}, {"new", {Kind::Text, "new", 0}}};
  struct stat before{};
  ASSERT_EQ(::stat(store.filePath().c_str(), &before), 0);
  ASSERT_TRUE(store.setValues("Vaskline", values));
  struct stat after{};
  ASSERT_EQ(::stat(store.filePath().c_str(), &after), 0);
  // The inode number tells the two ways of writing apart. A new file renamed over the old one has
  // another number, because both exist for a moment, while a write in place would keep it.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(store.text("Vaskline", "kept"), "after");
  EXPECT_EQ(store.integer("Vaskline", "count"), 7);
  EXPECT_EQ(store.text("Vaskline", "new"), "new");
  // The same values again change nothing: the file stays.
  ASSERT_TRUE(store.setValues("Vaskline", values));
  struct stat again{};
  ASSERT_EQ(::stat(store.filePath().c_str(), &again), 0);
  // An unchanged inode shows that setting equal values did not replace the file.
  EXPECT_EQ(again.st_ino, after.st_ino);

  // A file that cannot be replaced, by root either.
  {
    kvt::test::ImmutableFile immutable(store.filePath());
    if (!immutable.made()) GTEST_SKIP() << "no immutable file here";
    // One key exists and the other is new, so the checks below can tell whether either half of the
    // refused change got through.
    EXPECT_FALSE(store.setValues("Vaskline", {{"kept", {Kind::Text, "refused", 0}}, {"other", {Kind::Text, "x", 0}}}));
  }
  // Read through the same store that was refused, so it must not keep the rejected values in
  // memory either.
  EXPECT_EQ(store.text("Vaskline", "kept"), "after");
  EXPECT_FALSE(store.containsKey("Vaskline", "other"));
}

TEST(ProfileStore, EditedOrDamagedLinesAreSkipped)
{
  // Of all these lines only good and good2 survive. The others come before any section, hold a
  // value that does not fit their kind, name an unknown kind or have none. "[broken" ends the
  // section before it, so the text after it is not added to Vaskline.
  const auto document = ProfileStore::parse(
      "# comment\r\n"
      "text before=any section\n"
      "[Vaskline]\r\n"
      "text good=value\r\n"
      "int bad=12x\n"
      "binary odd=abc\n"
      "nonsense\n"
      "weird kind=1\n"
      "int good2=7\n"
      "[broken\n"
      "text lost=1\n");
  // ASSERT is needed for both sizes, as the indexing that follows would otherwise run past the
  // end.
  ASSERT_EQ(document.applications.size(), 1u);
  const auto &entries = document.applications[0].entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, "good");
  // The line ended in "\r\n", so an exact "value" shows that the carriage return was removed.
  EXPECT_EQ(entries[0].value.bytes, "value");
  EXPECT_EQ(entries[1].value.number, 7);
  // What was read, once written out, has to parse and serialise to the same text again, so a
  // rewrite does not alter the entries that were kept.
  const auto again = ProfileStore::parse(ProfileStore::serialise(document));
  EXPECT_EQ(ProfileStore::serialise(again), ProfileStore::serialise(document));
}

TEST(ProfileStore, TwoStoresInOneProcessKeepEachOthersKeys)
{
  TempDir dir;
  ProfileStore first("QVX", dir.path());
  ProfileStore second("QVX", dir.path());
  first.setText("Vaskline", "a", "1");
  EXPECT_EQ(second.text("Vaskline", "a"), "1");   // no stale view
  second.setText("Vaskline", "b", "2");
  // first wrote before second added b, so saving from its older view would drop that key. It has
  // to take in the file's current content before writing.
  first.setText("Vaskline", "c", "3");
  EXPECT_EQ(second.keyNames("Vaskline"), (std::vector<std::string>{"a", "b", "c"}));

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread opens its own store, so the threads share no object that could put their
      // writes in order. A lock held by the process as a whole would not keep them apart.
      ProfileStore own("QVX", dir.path());
      for (int i = 0; i < 50; ++i)
        own.setInteger("Threads", "t" + std::to_string(t) + "-" + std::to_string(i), i);
    });
  for (auto &thread : threads)
    thread.join();
  // Four threads with 50 distinct keys each make 200; one overwritten update would leave fewer.
  EXPECT_EQ(first.keyNames("Threads").size(), 200u);
}

TEST(ProfileStore, TwoProcessesKeepEachOthersKeys)
{
  TempDir dir;
  constexpr int kKeys = 150;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t child = ::fork();
    // The child must leave through _exit. Returning from here would run the destructor of dir, and
    // the rest of the tests, a second time in the child.
    if (child == 0) {
      ProfileStore store("QVX", dir.path());
      bool ok = true;
      for (int i = 0; i < kKeys; ++i) {
        // After the first failure "&&" skips the remaining calls, and the exit code carries that
        // to the parent.
        ok = ok && store.setText("Vaskline", "p" + std::to_string(p) + "-" + std::to_string(i), std::to_string(i));
        // Reads in between, as the suite's readers do.
        ok = ok && store.containsKey("Vaskline", "p" + std::to_string(p) + "-0");
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    // Both parts are needed: a child killed by a signal has no exit code to go by.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ProfileStore store("QVX", dir.path());
  const auto keys = store.keyNames("Vaskline");
  // Two processes with 150 keys each, none in common, so 300 have to be there.
  EXPECT_EQ(keys.size(), 2u * kKeys);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kKeys; ++i)
      EXPECT_EQ(store.text("Vaskline", "p" + std::to_string(p) + "-" + std::to_string(i)), std::to_string(i));
  // Only the profile and its lock side file: no temporary file left behind.
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"QVX.profile", "QVX.profile.lock"}));
}
