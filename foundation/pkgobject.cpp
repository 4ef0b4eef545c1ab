/*
 * Collects the file types, languages and change-status choices of a package and answers lookups on
 * them by walking the sets in insertion order. addType() fills in a destination from the profile's
 * aux table or a default directory, and packageDestinations() hands the destinations back to the
 * profile through a callback. createChgStatSet() must run before the filter box is filled or a
 * status is looked up, since both read choiceSet. The lookups take the first match and fall back
 * to a blank or 0.
 */
#include "foundation/pkgobject.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "platform/os/paths.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/ilistbox.h"

pkgObject *package = nullptr;

namespace {

// The destinations of the package's first ten file types, which the
// profile stores.
std::vector<std::pair<IString, IString>> packageDestinations()
{
  std::vector<std::pair<IString, IString>> pairs;
  // The callback may run while no package exists; the profile then gets an empty list.
  if (!package) return pairs;
  for (const auto &item : package->itemSet) {
    // Ten is also the number of pairs addType() reads back from auxTable. Later file types are
    // left out, so the order of itemSet decides which ones are kept.
    if (pairs.size() == 10) break;
    pairs.emplace_back(item.getItem(), item.getPath());
  }
  return pairs;
}

// The bool exists only so that its initializer runs during static initialization. The function's
// address is passed, not its result, so the pairs come from the package that is current when the
// profile calls.
[[maybe_unused]] const bool destinationsSet = (AProfileObject::setAuxPairs(&packageDestinations), true);

// The destination of a file type that no aux pair of the profile names: the
// SOFTCOPY directory of the suite's data directory.
IString defaultCopyPath()
{
  // Without a profile object the user data directory stands in for the boot directory.
  const AVaskDirectory boot =
      vaskProfile ? vaskProfile->bootDirectory : AVaskDirectory(kvt::os::userDataDirectory().string());
  return AVaskDirectory(boot.filePath("SOFTCOPY")).text();
}

}  // namespace

associatedItems::associatedItems(const IString &item) : item_(item) {}

void associatedItems::setBlocksize(const IString &text) { blocksize_ = text.word(1); }

associatedChoices::associatedChoices(const IString &view, const IString &include, const IString &defaultChoice,
                                     const IString &dfValue)
    : view_(view), include_(include), defaultChoice_(defaultChoice), dfValue_(dfValue)
{
}

pkgObject::pkgObject(const IString &packageName, const IString &packageNumber, const IString &packageDate,
                     const IString &productCount, const IString &groupCount, const IString &fileCount,
                     const IString &numOfVols, const IString &volNum, const ISet<associatedItems> &items,
                     const ISet<associatedLangs> &langs, const ISet<associatedChoices> &choices)
    : itemSet(items), langSet(langs), choiceSet(choices), packageNumber_(packageNumber),
      packageName_(packageName), packageDate_(packageDate), productCount_(productCount), groupCount_(groupCount),
      fileCount_(fileCount), numOfVols_(numOfVols), volNum_(volNum)
{
}

pkgObject::~pkgObject() = default;

void pkgObject::addType(const IString &type, const IString &format, const IString &length)
{
  associatedItems entry(type);
  // Equality looks at the type alone, so this bare entry is enough to find a duplicate. The first
  // entry keeps its format, length and path; a second call with other values changes nothing.
  if (itemSet.contains(entry)) return;
  entry.setDPXFmt(format);
  entry.setDPXLen(length);
  entry.setBlocksize(format == "V" ? "8200" : "24576");
  entry.setCopyPath(defaultCopyPath());
  // The table alternates type and directory: pair 3 has its type at index 6 and its directory at
  // index 7.
  if (vaskProfile) {
    // The last pair that names the type wins.
    for (int i = 0; i < 10; ++i)
      if (vaskProfile->auxTable[2 * i] == type) entry.setCopyPath(vaskProfile->auxTable[2 * i + 1]);
  }
  itemSet.add(entry);
}

void pkgObject::addLang(const IString &language) { langSet.add(associatedLangs(language)); }

// Adds to choiceSet without clearing it. The mode is read at the time of the call, so calling
// again after it has changed leaves the choices of both modes in the set.
void pkgObject::createChgStatSet()
{
  if (vaskProfile && vaskProfile->usingLibraryManagement()) {
    const IString notInstalled = getResourceString(10422);
    const struct {
      IString view, include, dfValue;
    } rows[] = {
        {"Installed", "Installed", ""},
        {"New", "New", "C"},
        {"Updated", "Updated", ""},
        {"New or Updated", "New or Updated", ""},
        {"Downlevel", "Downlevel", ""},
        {notInstalled, notInstalled, "U"},
        {"Missing", "Missing", ""},
        {"All", "All", ""},
    };
    // Row order is the order in the filter's box. Each row carries "All" as default choice, so the
    // first element can supply it for the whole set.
    for (const auto &r : rows) choiceSet.add(associatedChoices(r.view, r.include, "All", r.dfValue));
    return;
  }
  // Here the view is a mark, not a word: code "C" shows "*", code "U" a blank. The third row lets
  // the filter take everything.
  const IString all = getResourceString(10404);
  choiceSet.add(associatedChoices("*", getResourceString(10402) + "(*)", all, "C"));
  choiceSet.add(associatedChoices(" ", getResourceString(10403), all, "U"));
  choiceSet.add(associatedChoices(" ", all, all, " "));
}

IString pkgObject::fillTextSpinButtonChgStat(IComboBox *box) const
{
  for (const auto &c : choiceSet) box->addAsLast(c.getInclude());
  // The emptiness test comes first because firstElement() needs an element.
  return choiceSet.isEmpty() ? IString() : choiceSet.firstElement().getDefaultChoice();
}

void pkgObject::fillListBoxLanguage(IListBox *box) const
{
  for (const auto &l : langSet) box->addAsLast(l.getItem());
}

void pkgObject::fillListBoxFileType(IListBox *box) const
{
  for (const auto &i : itemSet) box->addAsLast(i.getItem());
}

// For code "C" the result is "*" in the receiver's set and "New" under library management.
IString pkgObject::findChgStatIViewforDF(const IString &code) const
{
  for (const auto &c : choiceSet)
    if (c.getDFValue() == code) return c.getView();
  return " ";
}

// In the receiver's set the blank is also the view of two real choices, so a blank result does not
// prove that the text was unknown.
IString pkgObject::findChgStatIViewforInclude(const IString &include) const
{
  for (const auto &c : choiceSet)
    if (c.getInclude() == include) return c.getView();
  return " ";
}

// A stored text that does not start with a number also converts to 0, so 0 does not prove that the
// type is absent. A type added with format "V" gives 8200.
unsigned long pkgObject::blocksize(const IString &type) const
{
  for (const auto &item : itemSet)
    if (item.getItem() == type) return std::strtoul(item.getBlocksize(), nullptr, 10);
  return 0;
}
