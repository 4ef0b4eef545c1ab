// The erase of a catalogue that a set-up made invalid, on real directories:
// only the definition's own catalogue file and cache directory in the work
// directory, only under its catalogue lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/messagecapture.h"
#include "librarian/asetupcatalogeraser.h"
#include "platform/os/username.h"
#include "platform/ui/uitest.h"
#include "repository/arepository.h"
#include "repository/repositorytestsupport.h"
#include "lockholder.h"

namespace fs = std::filesystem;

namespace {

class CatalogEraserTest : public ::testing::Test {
protected:
  CatalogEraserTest()
  {
    repository_.setTitle("Main");
    catalogue_ = repository_.catalogFilename().str();
    cache_ = repository_.cacheDirectory().text().str();
  }
  void write(const fs::path &path, const std::string &bytes = "x")
  {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << bytes;
  }

  kvt::test::RepositoryProfile profile_;
  ARepository repository_;
  fs::path catalogue_, cache_;
};

} // namespace

TEST_F(CatalogEraserTest, ErasesTheCatalogueAndEmptiesTheCache)
{
  const struct {
    const char *name;
    bool catalogue, cache;
  } cases[] = {
      {"catalogue and cache", true, true},
      {"catalogue without cache", true, false},
      {"cache without catalogue", false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache_);
    fs::remove(catalogue_);
    if (c.catalogue) write(catalogue_);
    if (c.cache) write(cache_ / "deep" / "a.bks");
    fs::path stamps = cache_, build = cache_;
    stamps += ".stamps";
    build += ".build";
    write(stamps);
    write(build);
    ASetupCatalogEraser eraser(&repository_);
    eraser.erase();
    EXPECT_FALSE(fs::exists(catalogue_));
    // The build's records beside the cache go with its copies.
    EXPECT_EQ(fs::exists(stamps), !c.catalogue);
    EXPECT_EQ(fs::exists(build), !c.catalogue);
    // Without a catalogue nothing is touched.
    EXPECT_EQ(fs::exists(cache_), c.catalogue || c.cache);
    if (c.catalogue) {
      EXPECT_TRUE(fs::is_directory(cache_));
      EXPECT_TRUE(fs::is_empty(cache_));
    } else
      EXPECT_TRUE(fs::exists(cache_ / "deep" / "a.bks"));
    EXPECT_FALSE(fs::exists(eraser.lockFile().str()));
  }
}

TEST_F(CatalogEraserTest, LinksAreLeftInPlace)
{
  const fs::path elsewhere = profile_.base() / "elsewhere";
  write(elsewhere / "keep.bks");
  write(elsewhere / "other.cat");
  fs::create_directories(profile_.work());
  fs::create_directory_symlink(elsewhere, cache_);
  write(catalogue_);
  ASetupCatalogEraser(&repository_).erase();
  EXPECT_FALSE(fs::exists(catalogue_));
  EXPECT_TRUE(fs::is_symlink(cache_));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.bks"));

  // A catalogue that is a link: neither it nor the cache goes.
  fs::remove(cache_);
  write(cache_ / "a.bks");
  fs::create_symlink(elsewhere / "other.cat", catalogue_);
  ASetupCatalogEraser(&repository_).erase();
  EXPECT_TRUE(fs::is_symlink(catalogue_));
  EXPECT_TRUE(fs::exists(elsewhere / "other.cat"));
  EXPECT_TRUE(fs::exists(cache_ / "a.bks"));
}

TEST_F(CatalogEraserTest, ALockHeldByAnotherProcessStopsTheErase)
{
  write(catalogue_);
  write(cache_ / "a.bks");
  ASetupCatalogEraser eraser(&repository_);
  {
    kvt::test::LockHolder holder(eraser.lockFile().str());
    ASSERT_TRUE(holder.started());
    MessageCapture::expect();
    EXPECT_FALSE(eraser.lockForErase(nullptr));
    // The known text first, then who holds the lock (the python holder: this
    // user, in another process).
    const std::string shown = MessageCapture::lastText();
    EXPECT_EQ(shown.rfind("Another program of yours is working with this repository.\r\nTry again when it has finished.\r\n\r\n", 0), 0u)
        << shown;
    EXPECT_NE(shown.find(" is held by " + kvt::os::userName(::geteuid()) + " since "), std::string::npos) << shown;
    eraser.erase();  // no lock: nothing goes
    EXPECT_TRUE(fs::exists(catalogue_));
    EXPECT_TRUE(fs::exists(cache_ / "a.bks"));
    EXPECT_TRUE(fs::exists(eraser.lockFile().str()));
  }
  // The holder ended: its file is a leftover, taken over.
  EXPECT_TRUE(eraser.lockForErase(nullptr));
  eraser.erase();
  EXPECT_FALSE(fs::exists(catalogue_));
  EXPECT_TRUE(fs::is_empty(cache_));
  EXPECT_FALSE(fs::exists(eraser.lockFile().str()));
}
