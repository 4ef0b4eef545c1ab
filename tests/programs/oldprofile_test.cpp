// A profile an earlier version stored holds the sites' passwords in its
// address list: whichever program reads it first writes it back without
// them, the rest of the file as it was.

#include <sys/stat.h>

#include <functional>

#include "descriptor/adescriptor.h"
#include "foundation/aprofileobject.h"
#include "platform/os/profilestore.h"
#include "platform/ui/uitest.h"
#include "programs/descriptor/descriptorprogram.h"
#include "programs/versioncheck/testwindow.h"
#include "programstestkit.h"

namespace programstest {
namespace {

TEST(OldProfile, TheFirstProgramToReadItClearsThePasswordsFromTheFile)
{
  kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  const struct {
    const char *program;
    std::function<void()> start;
  } readers[] = {
      {"receiver",
       [] {
         AProfileObject profile(std::vector<IString>{"kvtvask"});
         profile.readProfile();
       }},
      {"descriptor program", [] { auto window = kvt::programs::makeDescriptorWindow(); }},
      {"version check",
       [] {
         TestWindow window(15000, IWindow::desktopWindow(), nullptr, TestWindow::defaultFramingSpec(),
                           TestWindow::defaultStyle(), TestWindow::defaultTitle());
       }},
  };
  kvt::os::ProfileStore store("QVX");
  for (const auto &reader : readers) {
    SCOPED_TRACE(reader.program);
    ASSERT_TRUE(store.removeApplication("Vaskline"));
    ASSERT_TRUE(store.setText("Vaskline", "internetAddrDirectory",
                              "ftp://olduser:s3cretA@old.example/books http://a/x ftp//u2:s3cretB@host2/y"));
    ASSERT_TRUE(store.setText("Vaskline", "cdromDirectory", "/media/cd"));
    reader.start();
    EXPECT_EQ(readFile(store.filePath()).find("s3cret"), std::string::npos) << readFile(store.filePath());
    EXPECT_EQ(store.text("Vaskline", "internetAddrDirectory"),
              "ftp://olduser@old.example/books http://a/x ftp//u2@host2/y");
    EXPECT_EQ(store.text("Vaskline", "cdromDirectory"), "/media/cd");
    struct stat st {};
    ASSERT_EQ(::stat(store.filePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  kvt::uitest::resetScripts();
}

} // namespace
} // namespace programstest
