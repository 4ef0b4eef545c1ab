/*
 * Checks how a document or help topic leads to a started program, and what the user is told when
 * none starts. The fixture writes a small desktop into the test's temporary directory: MIME
 * patterns, default applications, desktop entries and programs on PATH. The tests then call
 * callViewer or getViewingApplication and compare the outcome with the arguments left by the
 * recording program, with captured message boxes or with a command string. The help viewer's name
 * goes through the profile store, so it is written before each call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/viewer.h"
#include "messagecapture.h"
#include "recordingprogram.h"
#include "platform/os/profilestore.h"
#include "platform/ui/uitest.h"
#include "windowtestsupport.h"

namespace fs = std::filesystem;
using kvt::uitest::waitUntil;

namespace {

// A desktop with four associations (MIME type, pattern, Exec line) and a
// recording program in its own PATH directory.
class ViewerTest : public WindowTest {
protected:
  // The base class has already created dir_ and pointed XDG_DATA_HOME at its data directory, which
  // is why the MIME and desktop files below go there. The system-wide search paths name a
  // directory that nothing here creates, so associations installed on the machine cannot change a
  // result.
  ViewerTest()
      : config_("XDG_CONFIG_HOME", dir_ / "config"), dataDirs_("XDG_DATA_DIRS", dir_ / "none"),
        configDirs_("XDG_CONFIG_DIRS", dir_ / "none"), desktop_("XDG_CURRENT_DESKTOP", ""),
        path_("PATH", (dir_ / "bin") + ":/usr/bin:/bin"), record_("KVT_RECORD", dir_ / "args")
  {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "data/mime");
    fs::create_directories(dir_ / "data/applications");
    writeRecorder(dir_ / "bin/kvtrecorder");
    // An executable file that no system can run.
    writeFile(dir_ / "bin/kvtbroken", "not a program");
    // The execute bit makes the start fail on the file's content (Exec format error) and not on
    // its permissions.
    fs::permissions(dir_ / "bin/kvtbroken", fs::perms::owner_all);
    struct Association {
      const char *type, *pattern, *id, *exec;
    };
    const Association associations[] = {
        {"application/x-kvt-f", "*.kvf", "kvtf.desktop", "kvtrecorder --view %f"},
        {"application/x-kvt-u", "*.kvu", "kvtu.desktop", "kvtrecorder %u --new"},
        {"application/x-kvt-n", "*.kvn", "kvtn.desktop", "kvtrecorder"},
        {"text/html", "*.htm", "kvthtml.desktop", "kvtrecorder --page %u"},
        {"application/x-kvt-bare", "*.kvb", "", ""},  // a type without a program
        {"application/x-kvt-broken", "*.kvx", "kvtx.desktop", "kvtbroken %f"},
    };
    std::string globs = "# globs2\n", defaults = "[Default Applications]\n";
    for (const Association &a : associations) {
      globs += std::string("50:") + a.type + ":" + a.pattern + "\n";
      // A type without an id keeps its pattern in globs2 but gets no default and no desktop file,
      // so *.kvb has a known type and still no program.
      if (!*a.id) continue;
      defaults += std::string(a.type) + "=" + a.id + "\n";
      writeFile(dir_ / ("data/applications/" + std::string(a.id)),
                std::string("[Desktop Entry]\nType=Application\nName=Viewer\nExec=") + a.exec + "\n");
    }
    writeFile(dir_ / "data/mime/globs2", globs);
    writeFile(dir_ / "config/mimeapps.list", defaults);
  }

  void setHelpViewer(const std::string &program) { store().setText("Vaskline", "helpViewer", program); }
  std::vector<std::string> recorded() { return recordedArguments(dir_ / "args"); }

private:
  ScopedEnvironment config_, dataDirs_, configDirs_, desktop_, path_, record_;
};

}  // namespace

TEST_F(ViewerTest, DocumentsReachTheirProgramAsOneArgument)
{
  // Spaces, quotes, shell syntax and printf conversions in one name: it must arrive unchanged and
  // unsplit, so neither a shell nor a format string may interpret it.
  const std::string awkward = dir_ / "a b \"c\" 'd';$(touch x)%s%d.kvf";
  // A help document is split at its first blank only: "KVTMGMT Providing Multiple Users" arrives
  // as "KVTMGMT" and "Providing Multiple Users".
  struct Case {
    const char *name;
    std::string helpViewer;
    std::string document, viewer;
    std::vector<std::string> arguments;
  } cases[] = {
      {"association, awkward name", "", awkward, "READQVXW", {"--view", awkward}},
      {"association, empty viewer name", "", dir_ / "s.kvu", "", {dir_ / "s.kvu", "--new"}},
      {"help: book and topic", dir_ / "bin/kvtrecorder", "KVTMGMT Providing Multiple Users", "DOROD",
       {"KVTMGMT", "Providing Multiple Users"}},
      {"help from PATH, book only", "kvtrecorder", "KVTVASK", "DOROD", {"KVTVASK"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setHelpViewer(c.helpViewer);
    EXPECT_EQ(callViewer(c.document, c.viewer), 0);
    EXPECT_EQ(recorded(), c.arguments);
  }
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(ViewerTest, WhatCannotStartIsShownAndGivesTwo)
{
  // The viewer, where it comes from and why it did not start, in words.
  const auto helpFailure = [](const std::string &viewer, const std::string &origin = "the setting helpViewer") {
    return "The help viewer \"" + viewer + "\" (" + origin +
           ") could not be started: No such file or directory.\n\nThe suite ships no help viewer. "
           "Name a program that shows the help with the setting helpViewer in the section [Vaskline] of " +
           (kvt::os::ProfileStore::defaultDirectory() / "QVX.profile").string() + ", for example:\n    text helpViewer=/usr/local/bin/my-help-viewer\n"
           "It is started with the book and the topic as its arguments.";
  };
  const std::string topic = "KVTMGMT Identifying the Location of Bookshelves That You Want to Transfer";
  struct Case {
    const char *name;
    std::string helpViewer;
    std::string document, viewer;
    std::string message;
  } cases[] = {
      {"no association", "", dir_ / "x %s.zzz", "READQVXW", "No viewer is associated with " + (dir_ / "x %s.zzz")},
      {"type without program", "", dir_ / "y.kvb", "", "No viewer is associated with " + (dir_ / "y.kvb")},
      {"associated program that cannot run", "", dir_ / "z.kvx", "READQVXW",
       "Error 193 starting Viewer. - kvtbroken " + (dir_ / "z.kvx") + ": Exec format error."},
      // "dorod" is no program of this system: the message names the setting
      // and the file that holds it.
      {"default help viewer", "", topic, "DOROD", helpFailure("dorod", "the default; the setting helpViewer is not set")},
      {"missing help program", "kvt-no-viewer", topic, "DOROD", helpFailure("kvt-no-viewer")},
      {"help viewer in the current directory only", "kvtlocal", "KVTVASK %s", "DOROD", helpFailure("kvtlocal")},
      {"lower-case name is not the help viewer", "", topic, "dorod",
       "No viewer is associated with " + topic},
  };
  fs::create_directories(dir_ / "cwd");
  // This recorder could run, but the current directory is not on PATH, so starting it by its bare
  // name must fail.
  writeRecorder(dir_ / "cwd/kvtlocal");
  const auto oldDirectory = fs::current_path();
  fs::current_path(dir_.path() / "cwd");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setHelpViewer(c.helpViewer);
    // Announced before the call, since the box comes up while callViewer runs; lastText then holds
    // this case's message.
    MessageCapture::expect();
    EXPECT_EQ(callViewer(c.document, c.viewer), 2);
    EXPECT_EQ(MessageCapture::lastText(), c.message);
  }
  // The working directory belongs to the whole process, so it is put back before later tests run
  // and dir_ is removed.
  fs::current_path(oldDirectory);
  EXPECT_EQ(MessageCapture::shown().size(), std::size(cases));
  EXPECT_EQ(MessageCapture::shown().front().title.str(), "TWD/VASK Message");
  // One run of a recorder, kvtlocal included, would have left this file.
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

TEST_F(ViewerTest, ViewingApplicationIsTheCommandLineProgramFirst)
{
  // The test creates none of these files: the lookup goes by name. %f or %u is replaced where it
  // stands, and a command without either gets the file appended, so n.kvn gives "kvtrecorder
  // /books/n.kvn". The upper-case extension of s.KVU still matches *.kvu, and a blank in a name is
  // left unquoted.
  const struct {
    std::string file, command;
  } cases[] = {
      {"/books/a b.kvf", "kvtrecorder --view /books/a b.kvf"},
      {"/books/s.KVU", "kvtrecorder /books/s.KVU --new"},
      {"/books/n.kvn", "kvtrecorder /books/n.kvn"},
      {".htm", "kvtrecorder --page .htm"},
      {"/books/none.zzz", ""},
      {"/books/bare.kvb", ""},
      {"/books/noextension", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(getViewingApplication(c.file).str(), c.command) << c.file;
}
