// The user's guide names menu items as "Menu->Item": each such path must be
// a menu of the receiver's views or of the librarian's main window with
// that item in it, as the programs show them (mnemonics and key names
// left out).
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/ui/imenu.h"
#include "receiver/avaskcontainer.h"
#include "receiver/receiverglobals.h"
#include "receiver/views/aprocesslistwindow.h"
#include "receiver/views/ashelfviewwindow.h"
#include "receivertestsupport.h"
#include "resources/stringtable.h"
#include "support/sourcedir.h"

namespace {

using namespace receivertest;

// A menu text as the user reads it: without "&" and without its key.
std::string shownMenuText(const std::string &text)
{
  std::string out;
  for (char c : text.substr(0, text.find('\t')))
    if (c != '&') out += c;
  return out;
}

// Menu text -> the texts of its items.
using ShownMenus = std::map<std::string, std::set<std::string>>;

void addShownMenu(ShownMenus &menus, const IMenu &bar, unsigned long submenu, unsigned long firstItem, unsigned long lastItem,
             const std::set<unsigned long> &parents)
{
  if (!bar.containsItem(submenu)) return;
  auto &items = menus[shownMenuText(bar.itemText(submenu).str())];
  for (unsigned long id = firstItem; id <= lastItem; ++id)
    if (bar.containsItem(id) && !parents.count(id)) items.insert(shownMenuText(bar.itemText(id).str()));
}

// The "A->B" paths the guide gives, in bold or in quotes.
std::vector<std::pair<std::string, std::string>> guidePaths()
{
  std::ifstream in(std::string(kvt::test::sourceDir) + "/docs/user-guide.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string guide = text.str();
  std::vector<std::pair<std::string, std::string>> paths;
  const std::regex path(R"((?:\*\*|")([A-Za-z][A-Za-z ]*)->([^*"\n]+)(?:\*\*|"))");
  for (auto it = std::sregex_iterator(guide.begin(), guide.end(), path); it != std::sregex_iterator(); ++it)
    paths.emplace_back((*it)[1].str(), (*it)[2].str());
  return paths;
}

class UserGuide : public ReceiverTest {};

TEST_F(UserGuide, EveryMenuPathOfTheGuideExists)
{
  startPass();
  // The receiver's submenus (the Process List's as well) and their items.
  const std::set<unsigned long> receiverMenus = {
      AVaskWindow::fileMenu,   AVaskWindow::viewsMenu,   AVaskWindow::sortMenu, AVaskWindow::filterMenu,
      AVaskWindow::findMenu,   AVaskWindow::optionsMenu, AVaskWindow::helpMenu, AVaskWindow::processMenu};
  ShownMenus receiver;
  for (AVaskWindow *view : {static_cast<AVaskWindow *>(aShelfViewWindow), static_cast<AVaskWindow *>(aProcessListWindow)})
    for (unsigned long menu : receiverMenus) addShownMenu(receiver, *view->menuBar(), menu, 16015, 16084, receiverMenus);
  // The receiver has no Setup menu, whatever the guide may once have said.
  EXPECT_EQ(receiver.count("Setup"), 0u);

  // The librarian's menu bar, from the texts it is built of.
  auto text = [](unsigned long id) { return shownMenuText(kvt::resourceText(id) ? kvt::resourceText(id) : ""); };
  ShownMenus librarian;
  librarian[text(12806)] = {text(12807), text(12812), text(12808), text(12809)};
  librarian[text(12810)] = {text(12811)};
  librarian[text(10072)] = {text(10073), text(10074), text(10075), text(12805), text(12813), text(12815)};

  const auto paths = guidePaths();
  // The guide walks the transfer and the set-up through its menus.
  EXPECT_GE(paths.size(), 8u);
  for (const auto &[menu, item] : paths) {
    const bool inReceiver = receiver.count(menu) && receiver.at(menu).count(item);
    const bool inLibrarian = librarian.count(menu) && librarian.at(menu).count(item);
    EXPECT_TRUE(inReceiver || inLibrarian) << menu << "->" << item;
  }
}

// The guide's picture of the Shelves view: the sample medium of
// tools/run.sh, as a new user first sees it.
TEST_F(UserGuide, TheGuidesShelvesViewOfTheSampleMedium)
{
  fs::remove_all(cd());
  medium = kvt::testtools::makeMedium(cd(), kvt::testtools::sampleMediumOptions());
  kvt::testtools::writeDescriptor(medium, kvt::testtools::sampleProducts, kvt::testtools::SharedShelf::No);
  startPass();
  controller->switchView(2);
  kvt::uitest::settle();
  EXPECT_EQ(aShelfViewWindow->container()->objects().size(), medium.shelves.size());
  EXPECT_TRUE(kvt::uitest::grab(*aShelfViewWindow, screenshotPath("receiver-shelves.png")));
}

}  // namespace
