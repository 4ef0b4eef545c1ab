#include "platform/os/association.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"

using namespace kvt::os;
using kvt::ostest::ScopedEnv;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;

TEST(DesktopEntryCommand, FieldCodesAndQuoting)
{
  TempDir dir;
  const std::string file = "/books/a b;$(x) %s.bks";
  using Args = std::vector<std::string>;
  const struct {
    const char *name;
    std::string exec;
    std::optional<Args> command;
  } cases[] = {
      {"file code", "viewer --view %f", Args{"viewer", "--view", file}},
      {"URL code before others", "viewer %U --new", Args{"viewer", file, "--new"}},
      {"no code: appended", "viewer", Args{"viewer", file}},
      {"code inside an argument", "viewer --file=%f", Args{"viewer", "--file=" + file}},
      {"other codes dropped, %% kept", "viewer %i %c 100%% %k %f", Args{"viewer", "100%", file}},
      {"quoted program", "\"/opt/my viewer/bin\" %u", Args{"/opt/my viewer/bin", file}},
      {"unterminated quote", "\"viewer %f", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = dir / "viewer.desktop";
    writeFile(entry, "[Desktop Action x]\nExec=other\n[Desktop Entry]\nName=V\nExec=" + c.exec + "\n");
    EXPECT_EQ(desktopEntryCommand(entry, file), c.command);
  }
}

TEST(MimeTypeForName, UserGlobsBeforeTheSystemsAndCaseIgnored)
{
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  ScopedEnv dirs("XDG_DATA_DIRS", (dir / "system").string());
  std::filesystem::create_directories(dir / "data/mime");
  std::filesystem::create_directories(dir / "system/mime");
  writeFile(dir / "data/mime/globs2", "50:application/x-shelf:*.bks\n10:text/x-low:*.bks\n80:text/x-case:*.CS:cs\n");
  writeFile(dir / "system/mime/globs2", "50:text/x-system:*.sys\n50:text/x-other:*.bks\n");
  EXPECT_EQ(mimeTypeForName("/a/B.BKS"), "application/x-shelf");
  EXPECT_EQ(mimeTypeForName(".bks"), "application/x-shelf");
  EXPECT_EQ(mimeTypeForName("x.sys"), "text/x-system");
  EXPECT_EQ(mimeTypeForName("x.CS"), "text/x-case");
  EXPECT_FALSE(mimeTypeForName("x.cs") == std::optional<std::string>("text/x-case"));
  EXPECT_FALSE(mimeTypeForName("/a.dir/noextension").has_value());
}

// A program that needs a terminal (Terminal=true) runs in the terminal
// emulator: the one $TERMINAL names, else x-terminal-emulator; without
// either there is no command to run.
TEST(DesktopEntryCommand, ATerminalProgramRunsInTheTerminalEmulator)
{
  TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  const auto entry = dir / "editor.desktop";
  writeFile(entry, "[Desktop Entry]\nName=E\nExec=editor %F\nTerminal=true\n[Desktop Action x]\nTerminal=false\n");
  ScopedEnv path("PATH", (dir / "bin").string());
  using Args = std::vector<std::string>;
  {
    ScopedEnv terminal("TERMINAL", std::nullopt);
    EXPECT_FALSE(desktopEntryCommand(entry, "/d/readme.txt").has_value()) << "no terminal emulator at all";
    kvt::ostest::writeScript(dir / "bin/x-terminal-emulator", "exit 0\n");
    EXPECT_EQ(desktopEntryCommand(entry, "/d/readme.txt"), (Args{"x-terminal-emulator", "-e", "editor", "/d/readme.txt"}));
  }
  kvt::ostest::writeScript(dir / "bin/myterm", "exit 0\n");
  ScopedEnv terminal("TERMINAL", "myterm --class t");
  EXPECT_EQ(desktopEntryCommand(entry, "/d/readme.txt"),
            (Args{"myterm", "--class", "t", "-e", "editor", "/d/readme.txt"}));
  writeFile(entry, "[Desktop Entry]\nExec=viewer\nTerminal=false\n");
  EXPECT_EQ(desktopEntryCommand(entry, "/d/readme.txt"), (Args{"viewer", "/d/readme.txt"}));
}
