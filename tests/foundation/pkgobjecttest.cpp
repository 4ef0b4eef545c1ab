/*
 * Checks pkgObject without windows: what its constructor keeps, how repeated types and languages
 * are dropped, where a type's path comes from and which change status choices each mode offers.
 * The plain tests run without a profile, the fixture tests with one installed through vaskProfile.
 * The package finds the profile through that global and not through an argument, so it has to be
 * set before a package is filled.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/aprofileobject.h"
#include "foundation/pkgobject.h"
#include "platform/os/paths.h"
#include "support/scopedenvironment.h"
#include "tempdir.h"

namespace {

// The sets start empty, so the element counts in the tests come only from what they add.
pkgObject emptyPackage() { return pkgObject(" ", " ", " ", "0", "0", "0", "0", "0"); }

// A profile object as the program entries make it, with its own store.
class WithProfile : public ::testing::Test {
protected:
  WithProfile()
  {
    // By now the members above profile_ exist, so the profile directory variable already points
    // into the temporary directory.
    profile_ = std::make_unique<AProfileObject>(std::vector<IString>{"prog"});
    vaskProfile = profile_.get();
  }
  ~WithProfile() override { vaskProfile = nullptr; }

  // The order of these members matters. The directory must exist before its path goes into the
  // environment, and on the way out the profile goes first, then the environment setting, then the
  // directory.
  TempDir dir_;
  kvt::test::ScopedEnvironment profiles_{"KVT_PROFILE_DIR", dir_ / "profiles"};
  std::unique_ptr<AProfileObject> profile_;
};

TEST(PkgObject, ConstructorKeepsNameNumberAndSets)
{
  ISet<associatedItems> items;
  items.add(associatedItems("BOOK"));
  ISet<associatedLangs> langs;
  langs.add(associatedLangs("ENU"));
  ISet<associatedChoices> choices;
  choices.add(associatedChoices("v", "i", "d", "C"));
  pkgObject p("Name", "Number", "Date", "1", "2", "3", "4", "5", items, langs, choices);
  EXPECT_EQ(p.packageName().str(), "Name");
  EXPECT_EQ(p.packageNumber().str(), "Number");
  EXPECT_EQ(p.packageDate().str(), "Date");
  EXPECT_EQ(p.volNum().str(), "5");
  EXPECT_EQ(p.itemSet.numberOfElements(), 1u);
  // The lookup compares the fourth field of a choice, "C" here, and returns the first, "v".
  EXPECT_EQ(p.findChgStatIViewforDF("C").str(), "v");
}

// Four rows make three items, since the second BOOK is ignored whatever its format and length. "V"
// with 255 gives 8200, but lower-case "v" does not match it and gets 24576, as the "F" row does.
TEST(PkgObject, FileTypesWithoutProfile)
{
  pkgObject p = emptyPackage();
  struct Case {
    const char *type, *format, *length, *blocksize;
  };
  const Case cases[] = {
      {"BOOK", "F", "4096", "24576"},
      {"BOOK", "V", "255", "24576"},  // already there: unchanged
      {"BKSHELF", "V", "255", "8200"},
      {"BKINDEX", "v", "255", "24576"},  // formats compare exactly
  };
  for (const auto &c : cases) p.addType(c.type, c.format, c.length);
  ASSERT_EQ(p.itemSet.numberOfElements(), 3u);
  for (const auto &c : cases) {
    ISet<associatedItems>::Cursor cursor(p.itemSet);
    // The search goes by type name alone, so both BOOK rows find the one item that the first of
    // them made.
    ASSERT_TRUE(p.itemSet.locate(associatedItems(c.type), cursor));
    EXPECT_EQ(p.itemSet.elementAt(cursor).getBlocksize().str(), c.blocksize) << c.type;
  }
  // A reference into the set, so the setBlocksize below changes the package's own item, as
  // p.blocksize("BOOK") then confirms.
  associatedItems &book = p.itemSet.firstElement();
  EXPECT_EQ(book.getDPXFmt().str(), "F");
  EXPECT_EQ(book.getDPXLen().str(), "4096");
  // Without a profile the path falls back to a folder in the user's data directory; with one it
  // starts from the boot directory.
  EXPECT_EQ(book.getPath().str(), (kvt::os::userDataDirectory() / "SOFTCOPY").string());
  EXPECT_EQ(p.blocksize("BKSHELF"), 8200u);
  EXPECT_EQ(p.blocksize("NONE"), 0u);
  // Only the leading number is kept, so the text after 6144 is dropped.
  book.setBlocksize("6144 per block");
  EXPECT_EQ(book.getBlocksize().str(), "6144");
  EXPECT_EQ(p.blocksize("BOOK"), 6144u);

  p.addLang("ENU");
  p.addLang("DEU");
  p.addLang("ENU");
  ASSERT_EQ(p.langSet.numberOfElements(), 2u);
  EXPECT_EQ(p.langSet.lastElement().getItem().str(), "DEU");
}

TEST_F(WithProfile, CopyPathFromTheLastAuxPairNamingTheType)
{
  // The table holds pairs, a type at an even index and its path right after it. BOOK is at 0 and
  // 6, and the later pair wins with "/later". BKINDEX has no pair and gets the default folder.
  profile_->auxTable[0] = "BOOK";
  profile_->auxTable[1] = "/first";
  profile_->auxTable[6] = "BOOK";
  profile_->auxTable[7] = "/later";
  profile_->auxTable[2] = "BKSHELF";
  profile_->auxTable[3] = "/shelves";
  pkgObject p = emptyPackage();
  p.addType("BOOK", "F", "4096");
  p.addType("BKSHELF", "V", "255");
  p.addType("BKINDEX", "V", "255");
  std::vector<std::string> paths;
  for (const auto &item : p.itemSet) paths.push_back(item.getPath().str());
  const std::vector<std::string> expected{"/later", "/shelves",
                                          profile_->bootDirectory.textWithSlash().str() + "SOFTCOPY"};
  EXPECT_EQ(paths, expected);
}

TEST_F(WithProfile, ChangeStatusChoicesInBothModes)
{
  struct Lookup {
    const char *by;  // "DF" or "include"
    const char *argument;
    const char *view;
  };
  struct Mode {
    int libraryManagement;
    std::size_t choices;
    std::vector<Lookup> lookups;
  };
  // An argument that matches no choice gives one blank, not an empty string. In mode 0 a blank is
  // also the view of "Unchanged", so there the result alone does not tell the two apart.
  const Mode modes[] = {
      {0,
       3,
       {{"DF", "C", "*"},
        {"DF", "U", " "},
        {"DF", "X", " "},
        {"include", "New/Changed(*)", "*"},
        {"include", "Unchanged", " "},
        {"include", "nothing", " "}}},
      {1,
       8,
       {{"DF", "C", "New"},
        {"DF", "U", "Not installed"},
        {"DF", "X", " "},
        {"include", "Downlevel", "Downlevel"},
        {"include", "Not installed", "Not installed"},
        {"include", "all", " "}}},
  };
  for (const auto &m : modes) {
    profile_->setUsingLibraryManagement(m.libraryManagement);
    // A new package for each mode, made after the mode is set, so its choices come from that mode
    // alone.
    pkgObject p = emptyPackage();
    p.createChgStatSet();
    ASSERT_EQ(p.choiceSet.numberOfElements(), m.choices) << m.libraryManagement;
    // The first choice carries the default's name, while the choice "All" itself is the last one.
    EXPECT_EQ(p.choiceSet.firstElement().getDefaultChoice().str(), "All") << m.libraryManagement;
    EXPECT_EQ(p.choiceSet.lastElement().getInclude().str(), "All") << m.libraryManagement;
    for (const auto &l : m.lookups) {
      const IString view = std::string(l.by) == "DF" ? p.findChgStatIViewforDF(l.argument)
                                                     : p.findChgStatIViewforInclude(l.argument);
      EXPECT_EQ(view.str(), l.view) << m.libraryManagement << " " << l.by << " " << l.argument;
    }
  }
}

}  // namespace
