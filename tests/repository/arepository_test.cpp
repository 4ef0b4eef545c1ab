// Repository definitions: defaults, the index counter, copies and the
// wizard's working copy, and the values derived per file type.
#include <gtest/gtest.h>

#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/arepositoryintermediatesettings.h"
#include "repositorytestsupport.h"

namespace {

using Settings = ARepositorySettings;

TEST(ARepositoryDefinition, NewDefinitionHasTheDefaults)
{
  ARepository r;
  EXPECT_EQ(r.accessMethod(), ARepository::FTP);
  EXPECT_EQ(r.hostType(), ARepository::DPX);
  EXPECT_EQ(r.catalogValid(), 0);
  EXPECT_EQ(r.isNewRepository(), 1);
  EXPECT_EQ(r.isSetupComplete(), 0);
  EXPECT_EQ(r.usingCache(), 1);
  EXPECT_EQ(r.ftpSavePassword(), 0);
  EXPECT_EQ(r.ftpPasswordVerified(), 0);
  EXPECT_EQ(r.catalog(), nullptr);
  for (const IString &text : {r.ftpHost(), r.ftpUserid(), r.ftpPassword(), r.ftpAccount(), r.ftpPort(),
                              r.softcopyDirectories(), r.shelvesDirectories(), r.title()})
    EXPECT_TRUE(text.isEmpty());
  // The set's size is asserted, not merely expected, because the loop below indexes it and a
  // shorter set would be read past its end.
  ASSERT_EQ(r.repositorySettingsSet().size(), 4u);
  for (unsigned type = 0; type < 4; ++type) {
    Settings *s = r.repositorySettingsSet()[type].get();
    // A type's number is also its place in the set. The lookup by type further down relies on
    // this: BKShelf gives the same object as place 2.
    EXPECT_EQ(s->fileType(), type);
    for (const IString &text : {s->dataClass(), s->mgmtClass(), s->storClass(), s->unit(), s->volume(),
                                s->siteCommands(), s->HLQS(), s->HLQ(), s->bklShelfName(), s->blkSize()})
      EXPECT_TRUE(text.isEmpty());
  }
  EXPECT_EQ(r.getARepositorySettingsObjectByType(ARepository::BKShelf), r.repositorySettingsSet()[2].get());
  // The vectors are compared element by element, so the order counts too. The two entries that
  // begin with # are kept in the list like commands, though the host never receives them.
  const std::vector<IString> oneTime = {
      "STRU F", "MODE S", "#", "# NOTE: The SITE CD command below will fail on QVX servers.  This is not a problem.",
      "SITE CD", "SITE DATASETMODE", "SITE NOAUTORECALL"};
  EXPECT_EQ(r.ftpOneTimeCommands(), oneTime);
  ASSERT_EQ(r.ftpEveryTimeCommands().size(), 4u);
  EXPECT_EQ(r.ftpEveryTimeCommands()[3], "SITE QUOTESOVERRIDE");
}

TEST(ARepositoryDefinition, IndexCounterRisesToEveryIndexReadAndGivesTheNextOne)
{
  // The counter belongs to the class, so definitions made by earlier tests have already moved it.
  // Zero puts it back to the start.
  ARepository::resetIndexCounter(0);
  for (int index : {3, 1, 7}) ARepository::resetIndexCounter(index);
  EXPECT_EQ(ARepository::indexCounter(), 7);
  ARepository next;
  // A new definition takes the counter plus one: 7 was the highest index read, so this one gets 8.
  EXPECT_EQ(next.index(), 8);
  ARepository::resetIndexCounter(0);
  EXPECT_EQ(ARepository().index(), 1);
}

TEST(ARepositoryDefinition, CopyTakesTheIndexOfItsSourceAndAdvancesTheCounter)
{
  ARepository source;
  source.setTitle("  My Books  ");
  source.setFtpPasswordVerified(1);
  source.getARepositorySettingsObjectByType(ARepository::Book)->setDataClass("DCBOOK");
  // Taken after the source was made, so that the step of one measured below is the copy's alone.
  const int before = ARepository::indexCounter();
  ARepository copy(&source);
  // The copy bears its source's index, yet making it still uses up a number. With the counter at 5
  // before the copy, it reads 6 afterwards, although no definition was given 6.
  EXPECT_EQ(copy.index(), source.index());
  EXPECT_EQ(ARepository::indexCounter(), before + 1);
  EXPECT_EQ(copy.title(), "My Books");
  EXPECT_EQ(copy.ftpPasswordVerified(), 1);
  EXPECT_EQ(copy.getARepositorySettingsObjectByType(ARepository::Book)->dataClass(), "DCBOOK");
  // The addresses must differ while the data class is equal: each definition has its own settings
  // objects, so an edit of the copy cannot reach the source.
  EXPECT_NE(copy.getARepositorySettingsObjectByType(ARepository::Book),
            source.getARepositorySettingsObjectByType(ARepository::Book));
}

TEST(ARepositoryDefinition, AssignmentKeepsCatalogueAndDateAndResetsCommandLists)
{
  ARepository source;
  source.setHostType(ARepository::PC);
  source.setAccessMethod(ARepository::LOCAL);
  source.setNewRepository(0);
  ARepository target;
  auto *catalog = new ACatalog(&target, nullptr);
  target.setCatalog(catalog);
  FILETIME date;
  date.dwLowDateTime = 42;
  target.setCatalogFileDate(date);
  // Emptied first, so that the seven commands found afterwards can only have come from the
  // assignment.
  target.ftpOneTimeCommands().clear();
  // The right side is a pointer to the source. Host type, access method, new flag and index come
  // over from it, while the target keeps the catalogue and file date it had.
  target = &source;
  EXPECT_EQ(target.catalog(), catalog);
  EXPECT_EQ(target.catalogFileDate()->dwLowDateTime, 42u);
  EXPECT_EQ(target.ftpOneTimeCommands().size(), 7u);
  EXPECT_EQ(target.hostType(), ARepository::PC);
  EXPECT_EQ(target.accessMethod(), ARepository::LOCAL);
  EXPECT_EQ(target.isNewRepository(), 0);
  EXPECT_EQ(target.index(), source.index());
}

TEST(ARepositoryDefinition, WorkingCopyKeepsItsOwnHostTypeApart)
{
  ARepository r;
  r.setHostType(ARepository::UNIX);
  ARepositoryIntermediateSettings copy(&r);
  EXPECT_EQ(copy.index(), r.index());
  // From here on there are two values. The plain call reads the working copy's own, and the call
  // qualified with ARepository reads the one taken over from r, which stays UNIX.
  copy.setHostType(ARepository::HaldenQuellix);
  copy.setAccessMethod(ARepository::LOCAL);
  EXPECT_EQ(copy.hostType(), ARepository::HaldenQuellix);
  EXPECT_EQ(copy.ARepository::hostType(), ARepository::UNIX);
  // FTP is the default of a new definition; r never set another method, and the setter above did
  // not touch the base's value.
  EXPECT_EQ(copy.ARepository::accessMethod(), ARepository::FTP);
  // Through the base, the virtual setter reaches the working copy's pair.
  ARepository &base = copy;
  base.setHostType(ARepository::PC);
  EXPECT_EQ(copy.hostType(), ARepository::PC);
  // The setter is virtual but this getter goes by the static type. Code that holds a working copy
  // as an ARepository reference therefore writes PC to the copy's value and still reads UNIX from
  // the base's.
  EXPECT_EQ(base.hostType(), ARepository::UNIX);
  EXPECT_TRUE(copy.pcSoftcopyDirectories().isEmpty());
}

TEST(ARepositoryDefinition, CacheDirectoryAndCatalogueFileNameUseAFileNameFormOfTheTitle)
{
  kvt::test::RepositoryProfile profile;
  const std::string work = profile.work().string();
  struct Case {
    const char *title;
    const char *leaf;
  } cases[] = {
      {" My Books ", "My Books"},
      {"A/B", "A_B"},
      {"tab\there", "tab_here"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    ARepository r;
    // The index is part of both names, so it is fixed here rather than left to the shared counter.
    // The title " My Books " then gives the directory "My Books 2" and the file "My Books 2.CAT".
    r.setIndex(2);
    r.setTitle(c.title);
    EXPECT_EQ(r.cacheDirectory().text().str(), work + "/" + c.leaf + " 2");
    EXPECT_EQ(r.catalogFilename().str(), work + "/" + c.leaf + " 2.CAT");
    // Only the file names replace the slash and the tab with an underscore. The title itself keeps
    // them and loses just its outer blanks.
    EXPECT_EQ(r.title(), IString::stripBlanks(c.title));
  }
}

TEST(ARepositoryDefinition, SiteCommandsTakeEachValueFromTheTypeOrTheDefault)
{
  struct Case {
    const char *name;
    std::function<void(ARepository &)> setup;
    ARepository::fileTypeEnum type;
    // The first entry is the line put together from the settings, and it is there even when no
    // value is set. Each value brings its own trailing blank, so the line ends in a blank in every
    // case.
    std::vector<IString> expected;
  } cases[] = {
      {"all empty", [](ARepository &) {}, ARepository::Book, {"SITE "}},
      {"data class and block size with label",
       [](ARepository &r) {
         auto *book = r.getARepositorySettingsObjectByType(ARepository::Book);
         book->setDataClass("DCBOOK");
         // Only the part before the first blank is sent: the label in parentheses is for the
         // reader, and the command says BLOCKSIZE=24576.
         book->setBLKSize("24576 (3390 half track)");
       },
       ARepository::Book, {"SITE DATACLASS=DCBOOK BLOCKSIZE=24576 "}},
      {"unit of the default reaches every type",
       [](ARepository &r) { r.getARepositorySettingsObjectByType(ARepository::Default)->setUnit("SYSDA"); },
       ARepository::BKShelf, {"SITE UNIT=SYSDA "}},
      {"block size of the default reaches none",
       [](ARepository &r) { r.getARepositorySettingsObjectByType(ARepository::Default)->setBLKSize("6000"); },
       ARepository::Book, {"SITE "}},
      {"bookshelf list always 8000",
       [](ARepository &r) { r.getARepositorySettingsObjectByType(ARepository::BKLShelf)->setBLKSize("27998"); },
       ARepository::BKLShelf, {"SITE BLOCKSIZE=8000 "}},
      {"all classes in order, own over default",
       [](ARepository &r) {
         // Each value is looked up on its own. D1 wins over D0, M0 and V0 fill the gaps of the
         // book type, and S1 and U1 have no default to compete with. The order in the command is
         // fixed and does not follow the order of these calls.
         auto *d = r.getARepositorySettingsObjectByType(ARepository::Default);
         d->setDataClass("D0");
         d->setMgmtClass("M0");
         d->setVolume("V0");
         auto *b = r.getARepositorySettingsObjectByType(ARepository::Book);
         b->setStorClass("S1");
         b->setDataClass("D1");
         b->setUnit("U1");
       },
       ARepository::Book, {"SITE DATACLASS=D1 MGMTCLASS=M0 STORCLASS=S1 VOLUME=V0 UNIT=U1 "}},
      {"own commands split at CR LF, final CR LF adds nothing, empty line kept",
       [](ARepository &r) {
         // The text yields "SITE A", an empty line and "SITE B". They follow the assembled line
         // and do not replace it.
         r.getARepositorySettingsObjectByType(ARepository::Book)->setSiteCommands("SITE A\r\n\r\nSITE B\r\n");
       },
       ARepository::Book, {"SITE ", "SITE A", "", "SITE B"}},
      {"default commands when the type has none",
       [](ARepository &r) { r.getARepositorySettingsObjectByType(ARepository::Default)->setSiteCommands("SITE X"); },
       ARepository::BKShelf, {"SITE ", "SITE X"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh definition for each case, so no setting carries over into the next one.
    ARepository r;
    c.setup(r);
    EXPECT_EQ(r.ftpSiteCommands(c.type), c.expected);
  }
}

TEST(ARepositoryDefinition, DirectoriesBlockSizesAndListNameByHostAndFileType)
{
  ARepository r;
  r.setSoftcopyDirectories("/books");
  r.setShelvesDirectories("/shelves");
  r.getARepositorySettingsObjectByType(ARepository::Book)->setHLQS("'KVT.BOOKS'");
  r.getARepositorySettingsObjectByType(ARepository::Book)->setBLKSize("24576 (3390)");
  r.getARepositorySettingsObjectByType(ARepository::BKShelf)->setHLQS("'KVT.SHELVES'");
  r.getARepositorySettingsObjectByType(ARepository::BKLShelf)->setHLQ("KVT.MGMT");
  r.getARepositorySettingsObjectByType(ARepository::BKLShelf)->setBklShelfName("KVTMGMT.BKLSHELF");
  // A value that must not show up: the bookshelf list answers 8000 in the table whatever is set
  // here.
  r.getARepositorySettingsObjectByType(ARepository::BKLShelf)->setBLKSize("1234");

  // For books and shelves the host type picks the source: data-set qualifiers on DPX, the
  // directory strings on PC. The bookshelf list uses its HLQ on both hosts listed for it, and the
  // block size is the same whichever host is set.
  struct Case {
    ARepository::hostTypeEnum host;
    ARepository::fileTypeEnum type;
    const char *directories;
    const char *blkSize;
  } cases[] = {
      {ARepository::DPX, ARepository::Default, "", ""},
      {ARepository::DPX, ARepository::Book, "'KVT.BOOKS'", "24576"},
      {ARepository::DPX, ARepository::BKShelf, "'KVT.SHELVES'", ""},
      {ARepository::DPX, ARepository::BKLShelf, "KVT.MGMT", "8000"},
      {ARepository::PC, ARepository::Book, "/books", "24576"},
      {ARepository::PC, ARepository::BKShelf, "/shelves", ""},
      {ARepository::HaldenQuellix, ARepository::BKLShelf, "KVT.MGMT", "8000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.host) + "/" + std::to_string(c.type));
    // The same definition serves all rows. It holds the values for both kinds of host at once, and
    // only the host type decides which are returned.
    r.setHostType(c.host);
    EXPECT_EQ(r.directories(c.type), c.directories);
    EXPECT_EQ(r.blkSize(c.type), c.blkSize);
  }
  r.setHostType(ARepository::DPX);
  EXPECT_EQ(r.bklShelfName(), "KVTMGMT.BKLSHELF");
  r.setHostType(ARepository::HaldenQuellix);
  // The name is still stored but is not given out for this host type, although the table above
  // shows its qualifier and block size are.
  EXPECT_EQ(r.bklShelfName(), "");
}

} // namespace
