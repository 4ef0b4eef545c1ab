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
