/*
 * Covers finding a program, starting it detached or running it to its end, and choosing the viewer
 * for a document. Small shell scripts in a temporary directory play the programs; a detached one
 * reports through a file that the test polls for with waitFor. The viewer tests follow a chain: a
 * file name gives a MIME type through the globs2 files, xdg-mime gives the desktop entry for that
 * type, and the entry's Exec line gives the argument list. The waitpid checks ask about any child,
 * so they hold only while the test process has no other children.
 */
#include "support/deadline.h"
#include "platform/os/association.h"
#include "platform/os/oserror.h"
#include "platform/os/process.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvt::os;
using kvt::ostest::readFile;
using kvt::ostest::ScopedEnv;
using kvt::ostest::TempDir;
using kvt::ostest::waitFor;
using kvt::ostest::writeFile;
using kvt::ostest::writeScript;

namespace {

// A script that writes its arguments, one a line, then "ppid", its parent's id
// and whether descriptor 57 reached it, into the file named by $1, renaming
// it into place when done.
constexpr const char *kRecorder =
    "out=\"$1\"; shift\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
    "echo \"cwd $(pwd)\" >> \"$out.tmp\"\n"
    "if [ -e /proc/$$/fd/57 ]; then echo fd57 >> \"$out.tmp\"; fi\n"
    "sleep 0.2; echo \"ppid $(awk '{print $4}' /proc/$$/stat)\" >> \"$out.tmp\"\n"
    "mv \"$out.tmp\" \"$out\"\n";

} // namespace

TEST(FindProgram, SearchesOnlyAbsoluteDirectoriesOfPath)
{
  TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "cwd" / "rel");
  writeScript(dir / "bin" / "kvt-tool", "exit 0\n");
  writeScript(dir / "cwd" / "kvt-here", "exit 0\n");
  writeScript(dir / "cwd" / "rel" / "kvt-here", "exit 0\n");
  // A plain file without execute permission, used once through PATH and once by its full path.
  writeFile(dir / "bin" / "kvt-notexec", "");

  const auto oldCwd = std::filesystem::current_path();
  // The working directory belongs to the whole process, so every relative lookup until it is set
  // back starts in cwd.
  std::filesystem::current_path(dir / "cwd");
  // Four entries: ".", an empty one, "rel" and the absolute bin. A shell reads an empty entry as
  // the current directory, so three of the four would lead to kvt-here if they were searched.
  ScopedEnv path("PATH", ".::rel:" + (dir / "bin").string());
  EXPECT_EQ(findProgram("kvt-tool"), dir / "bin" / "kvt-tool");
  EXPECT_FALSE(findProgram("kvt-here").has_value());   // only in ".", "" and "rel"
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(findProgram("kvt-notexec").has_value());
  // A name with a slash bypasses PATH and comes back as given, without being made absolute.
  EXPECT_EQ(findProgram("./kvt-here"), std::filesystem::path("./kvt-here"));   // asked for explicitly
  EXPECT_FALSE(findProgram((dir / "bin" / "kvt-notexec").string()).has_value());
  EXPECT_EQ(lastError(), KVT_ERROR_ACCESS_DENIED);
  EXPECT_FALSE(findProgram("").has_value());
  // Set back by hand, which is why the checks above are EXPECT and not ASSERT: an early return
  // would leave later tests in a directory that is about to go.
  std::filesystem::current_path(oldCwd);
}

TEST(StartDetached, PassesArgumentsAsTheyAreAndLeavesNoChild)
{
  TempDir dir;
  writeScript(dir / "recorder", kRecorder);
  const auto out = dir / "out";
  // A descriptor without close-on-exec must not reach the program.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // A descriptor made by dup2 does not carry close-on-exec, so exec would pass it on unless
  // startDetached prevents that. 57 is the number the recorder looks for in /proc.
  ASSERT_EQ(::dup2(leaked, 57), 57);
  ::close(leaked);

  // The first element is the program and the second the output file, which the recorder shifts
  // away. The others would change or vanish if a shell read them: blanks, a command substitution,
  // quotes, a glob and an empty string.
  const std::vector<std::string> args = {(dir / "recorder").string(), out.string(), "two words",
                                         "$(touch injected); rm -rf x", "'quoted'\"", "*", ""};
  const auto pid = startDetached(args, dir / "");
  ::close(57);
  ASSERT_TRUE(pid.has_value());
  EXPECT_GT(*pid, 0);
  EXPECT_EQ(lastError(), 0u);
  // The program is not our child: nothing is left for us to reap.
  errno = 0;
  // With WNOHANG a running child would give 0 and a finished one its id. Only -1 with ECHILD shows
  // that neither the program nor a helper process is left.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // The file's existence is enough to go on, because the recorder writes to out.tmp and renames it
  // only when the text is complete.
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(out); }));
  const std::string text = readFile(out);
  // The empty argument shows up as the blank line after "*". The ppid line has to follow cwd
  // directly, and the recorder would put its fd57 line between the two.
  const std::string expectedStart = "two words\n$(touch injected); rm -rf x\n'quoted'\"\n*\n\ncwd " +
                                    dir.path().string() + "\nppid ";
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(text.find("fd57"), std::string::npos);
  // What remains is the parent's id and a line end. The recorder sleeps 0.2 seconds before reading
  // it, which leaves a helper process time to exit and the program time to get its new parent.
  EXPECT_NE(text.substr(expectedStart.size()), std::to_string(::getpid()) + "\n");
  // The program ran in dir, so a substitution carried out by a shell would have left its file
  // there.
  EXPECT_FALSE(std::filesystem::exists(dir / "injected"));
}

TEST(StartDetached, FailuresToStart)
{
  TempDir dir;
  writeFile(dir / "notexec", "#!/bin/sh\n");
  // The file gets execute permission below but has neither a "#!" line nor a binary header, so
  // exec itself rejects it. A shell would try to run it as a script; here it has to be reported as
  // a bad format.
  writeFile(dir / "badformat", "no interpreter line, not a program");
  std::filesystem::permissions(dir / "badformat", std::filesystem::perms::owner_all);

  EXPECT_FALSE(startDetached({"kvt-no-such-program-anywhere"}).has_value());
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(startDetached({(dir / "notexec").string()}).has_value());
  EXPECT_EQ(lastError(), KVT_ERROR_ACCESS_DENIED);
  EXPECT_FALSE(startDetached({(dir / "badformat").string()}).has_value());
  EXPECT_EQ(lastError(), KVT_ERROR_BAD_FORMAT);
  // The program exists and only the working directory is missing, which is still reported to the
  // caller as a failed start.
  EXPECT_FALSE(startDetached({"/bin/true"}, dir / "missing-dir").has_value());
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(startDetached({}).has_value());
  errno = 0;
  // Failed starts must leave nothing to reap either, even where a process was created before exec
  // failed.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(RunProgram, CollectsOutputAndExitCode)
{
  // printf repeats its format while arguments remain, so "%s|" with two arguments gives "a b|c|"
  // and shows that the blank did not split the first.
  const auto echo = runProgram({"/usr/bin/env", "printf", "%s|", "a b", "c"}, kvt::test::eventDeadline);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->exitCode, 0);
  EXPECT_EQ(echo->output, "a b|c|");

  const auto failing = runProgram({"false"}, kvt::test::eventDeadline);
  ASSERT_TRUE(failing.has_value());
  // A nonzero exit code is a result and not a failure to run, so the optional still holds a value.
  EXPECT_EQ(failing->exitCode, 1);

  // The last argument limits the output kept: of ten digits the first four remain, and the run
  // still counts as successful.
  const auto capped = runProgram({"/usr/bin/env", "printf", "0123456789"}, kvt::test::eventDeadline, 4);
  ASSERT_TRUE(capped.has_value());
  EXPECT_EQ(capped->output, "0123");

  EXPECT_FALSE(runProgram({"sleep", "30"}, std::chrono::milliseconds(100)).has_value());
  EXPECT_EQ(lastError(), KVT_ERROR_TIMEOUT);
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);   // the killed program was reaped
}

namespace {

// A desktop set up in a temporary folder: a MIME database, desktop entries
// and an xdg-mime that answers from a table.
class DesktopFixture : public ::testing::Test {
protected:
  // The variables are set by the initialisers, before the files they point to are written. bin
  // comes first in PATH so that the xdg-mime below is found before an installed one, while the
  // rest of PATH still supplies tools such as mv.
  DesktopFixture()
      : dataHome_("XDG_DATA_HOME", (dir_ / "data").string()),
        dataDirs_("XDG_DATA_DIRS", (dir_ / "system").string()),
        path_("PATH", (dir_ / "bin").string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"))
  {
    std::filesystem::create_directories(dir_ / "data" / "mime");
    std::filesystem::create_directories(dir_ / "data" / "applications" / "vendor");
    std::filesystem::create_directories(dir_ / "system" / "mime");
    std::filesystem::create_directories(dir_ / "bin");
    // Each line is weight, type, glob and optional flags. Both types claim *.htm and the higher
    // weight wins, so 80 gives text/html. The cs flag makes a glob case-sensitive.
    writeFile(dir_ / "data" / "mime" / "globs2",
              "# comment\n"
              "50:application/xhtml+xml:*.htm\n"
              "80:text/html:*.htm\n"
              "50:application/x-bookshelf:*.bks\n"
              "50:text/x-Readme:*.RDM:cs\n");
    writeFile(dir_ / "system" / "mime" / "globs2", "50:application/x-book:*.boo\n");
    // The second Exec belongs to an action group, so a reader that ignores group headings would
    // pick up --new.
    writeFile(dir_ / "data" / "applications" / "viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer --open %f\n"
              "[Desktop Action New]\nExec=viewer --new\n");
    // A desktop file's id joins its subfolders with "-", so vendor/shelves.desktop is asked for as
    // vendor-shelves.desktop. The quotes keep the blank in the program's path from splitting it.
    writeFile(dir_ / "data" / "applications" / "vendor" / "shelves.desktop",
              "[Desktop Entry]\nExec=\"" + (dir_ / "bin" / "shelf viewer").string() + "\" %U\n");
    writeScript(dir_ / "bin" / "xdg-mime",
                "[ \"$1 $2\" = \"query default\" ] || exit 2\n"
                "case \"$3\" in\n"
                "  text/html) echo viewer.desktop ;;\n"
                "  application/x-bookshelf) echo 'vendor-shelves.desktop;other.desktop' ;;\n"
                "  application/x-book) echo missing.desktop ;;\n"
                "  *) exit 4 ;;\n"
                "esac\n");
  }

  // Must stay the first member: the variables below are initialised from it, and it has to outlive
  // them.
  TempDir dir_;
  ScopedEnv dataHome_, dataDirs_, path_;
};

} // namespace

TEST_F(DesktopFixture, MimeTypesByExtension)
{
  const struct {
    const char *name;
    const char *expected;   // nullptr: none
  } cases[] = {
      {".htm", "text/html"},
      {"/docs/Page.HTM", "text/html"},
      {"SHELF.BKS", "application/x-bookshelf"},
      {"book.boo", "application/x-book"},       // from $XDG_DATA_DIRS
      {"notes.RDM", "text/x-Readme"},
      {"notes.rdm", nullptr},                    // a case-sensitive glob
      {"no-extension", nullptr},
      {"dir.d/no-extension", nullptr},
  };
  for (const auto &c : cases) {
    const auto type = mimeTypeForName(c.name);
    if (c.expected) {
      EXPECT_EQ(type, c.expected) << c.name;
    } else if (type) {
      // The host's own tables may supply a type for these names, so the check only rules out the
      // one from the case-sensitive glob.
      EXPECT_NE(*type, "text/x-Readme") << c.name;   // /etc/mime.types may know it otherwise
    }
  }
}

TEST_F(DesktopFixture, CommandsFromDesktopEntries)
{
  const struct {
    const char *exec;
    std::vector<std::string> expected;
  } cases[] = {
      {"viewer %f", {"viewer", "/d/a b.htm"}},
      {"viewer --file=%u -x", {"viewer", "--file=/d/a b.htm", "-x"}},
      {"viewer", {"viewer", "/d/a b.htm"}},
      {"\"/opt/my viewer\" %F", {"/opt/my viewer", "/d/a b.htm"}},
      {"viewer %i %c %k --pct=100%%", {"viewer", "--pct=100%", "/d/a b.htm"}},
      // As stored: the general escapes (\s, \\) come before the quoting rules.
      {"viewer\\sx \"a \\\\\"q\\\\\" \\\\\\\\ b\" %U", {"viewer", "x", "a \"q\" \\ b", "/d/a b.htm"}},
  };
  for (const auto &c : cases) {
    writeFile(dir_ / "entry.desktop", std::string("[Desktop Entry]\nExec=") + c.exec + "\n");
    EXPECT_EQ(desktopEntryCommand(dir_ / "entry.desktop", "/d/a b.htm"), c.expected) << c.exec;
  }
  // An unfinished quote has to give no command at all rather than one cut short.
  writeFile(dir_ / "entry.desktop", "[Desktop Entry]\nExec=viewer \"unterminated %f\n");
  EXPECT_FALSE(desktopEntryCommand(dir_ / "entry.desktop", "x").has_value());
  writeFile(dir_ / "entry.desktop", "[Desktop Entry]\nName=No command\n");
  EXPECT_FALSE(desktopEntryCommand(dir_ / "entry.desktop", "x").has_value());
}

TEST_F(DesktopFixture, ViewerCommandForAFile)
{
  EXPECT_EQ(viewerCommand("/books/readme.htm"),
            (std::vector<std::string>{"viewer", "--open", "/books/readme.htm"}));
  EXPECT_EQ(viewerCommand(".htm"), (std::vector<std::string>{"viewer", "--open", ".htm"}));
  // xdg-mime answers with a list here, "vendor-shelves.desktop;other.desktop", and the first entry
  // is the one used.
  EXPECT_EQ(viewerCommand("/cd/SHELF.BKS"),
            (std::vector<std::string>{(dir_ / "bin" / "shelf viewer").string(), "/cd/SHELF.BKS"}));
  EXPECT_FALSE(viewerCommand("/cd/BOOK.BOO").has_value());   // entry file missing
  EXPECT_EQ(lastError(), KVT_ERROR_NO_ASSOCIATION);
  EXPECT_FALSE(viewerCommand("/cd/file.unknown-type").has_value());
  EXPECT_EQ(lastError(), KVT_ERROR_NO_ASSOCIATION);
}

TEST_F(DesktopFixture, OpenDocumentHandsOneArgumentToXdgOpen)
{
  const auto out = dir_ / "opened";
  // The script writes its argument count first, so a name split at a blank or a semicolon would
  // show as a number above 1.
  writeScript(dir_ / "bin" / "xdg-open",
              "printf '%s|' \"$#\" \"$@\" > \"" + out.string() + ".tmp\"; mv \"" + out.string() +
                  ".tmp\" \"" + out.string() + "\"\n");
  ASSERT_TRUE(openDocument("/books/a b; echo hi.htm"));
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(out); }));
  EXPECT_EQ(readFile(out), "1|/books/a b; echo hi.htm|");

  // The directory named here is never created, so no xdg-open can be found and the failure has to
  // reach the caller.
  ScopedEnv noPath("PATH", (dir_ / "empty").string());
  EXPECT_FALSE(openDocument("/x.htm"));
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_NOT_FOUND);
}
