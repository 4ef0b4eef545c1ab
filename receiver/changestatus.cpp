/*
 * Works out how a shelf or file stands against the catalog and returns the answer as a status
 * text. Both checks upper-case the name, look up the catalog records that share its stub, and let
 * an exact name end the search; failing that, the one-character level suffixes decide. A shelf
 * without any such record gets a second chance through the exceptions list. When nothing is found,
 * the object's own status settles the result.
 */
#include "receiver/changestatus.h"

#include "foundation/texts.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/acomparisonname.h"
#include "repository/listobject.h"

namespace {

IString absentStatus(const IString &ownStatus) { return ownStatus == "New" ? IString("New") : getResourceString(10422); }

// Compares two one-character level suffixes by character code.
bool lowerLevel(const IString &suffix, const IString &recordName)
{
  const std::string &name = recordName.str();
  if (name.empty() || suffix.isEmpty()) return false;
  // A record name of one or two characters counts as level '0'; a longer one gives its last
  // character. Suffix "1" is lower than a record ending in "2", but not lower than a two-character
  // record name. The unsigned casts keep characters above 127 from comparing as negative.
  const unsigned char other = static_cast<unsigned char>(name.size() > 2 ? name.back() : '0');
  return static_cast<unsigned char>(suffix.str()[0]) < other;
}

// Several elements may share a key; fn sees them in turn until it returns false.
template <class Set, class Fn> void forEachWithKey(const Set &set, const IString &key, Fn fn)
{
  typename Set::Cursor cursor(set);
  for (bool more = set.locateElementWithKey(key, cursor); more; more = set.locateNextElementWithKey(key, cursor))
    if (!fn(set.elementAt(cursor))) return;
}

} // namespace

SplitFileName splitFileName(const IString &fileName)
{
  const std::string &s = fileName.str();
  // The split is at the first dot, so "A.B.C" gives "A" and "B.C".
  const auto dot = s.find('.');
  if (dot == std::string::npos) return {fileName, IString()};
  return {s.substr(0, dot), s.substr(dot + 1)};
}

IString shelfChangeStatus(const IString &shelfName, const IString &ownStatus, const ACatalogGroupObjectsSet &shelves,
                          const ListObjectSet *exceptions)
{
  const IString name = IString::upperCase(shelfName);
  const AComparisonName compare(name);
  IString status;
  forEachWithKey(shelves, compare.stub(), [&](ACatalogGroupObject *record) {
    if (IString::upperCase(record->fileName()) == name) {
      status = "Installed";
      return false;
    }
    // "Downlevel" replaces "Updated", but "Updated" only fills an empty status. For suffix "2",
    // records ending in "1" and "3" therefore give "Downlevel" in either order.
    if (lowerLevel(compare.suffix(), record->fileName())) status = "Downlevel";
    else if (status.isEmpty()) status = "Updated";
    return true;
  });
  if (status.isEmpty() && exceptions) {
    const IString entryName = name + ".BKS";
    if (ListObject *entry = exceptions->entryNamed(entryName)) {
      const IString words = entry->list();
      // Words count from 1, and the loop stops at the first one that names a shelf in the catalog.
      // A word such as "XYZ.BKS" is looked up as "XYZ".
      for (std::size_t n = 1; n <= words.numWords() && status.isEmpty(); ++n) {
        const IString word = words.word(n);
        const auto dot = word.str().find('.');
        const IString v = dot == std::string::npos ? word : IString(word.str().substr(0, dot));
        forEachWithKey(shelves, AComparisonName(v).stub(), [&](ACatalogGroupObject *record) {
          if (record->fileName() != v) return true;
          status = "Updated";
          return false;
        });
      }
    }
  }
  return status.isEmpty() ? absentStatus(ownStatus) : status;
}

IString fileChangeStatus(const IString &fileName, const IString &ownStatus, const ACatalogFileObjectsSet &files)
{
  const SplitFileName split = splitFileName(fileName);
  const IString name = IString::upperCase(split.name);
  const IString type = IString::upperCase(split.type);
  const AComparisonName compare(name);
  IString status;
  forEachWithKey(files, compare.stub(), [&](ACatalogFileObject *record) {
    // A missing record is taken before its type is compared and overwrites an earlier status. The
    // walk goes on, and a later record can still turn it into "Installed" or "Downlevel", but not
    // into "Updated".
    if (record->missingFromGroup()) {
      status = "Missing";
      return true;
    }
    if (IString::upperCase(record->pcFileType()) != type) return true;
    if (IString::upperCase(record->fileName()) == name) {
      status = "Installed";
      return false;
    }
    if (lowerLevel(compare.suffix(), record->fileName())) status = "Downlevel";
    else if (status.isEmpty()) status = "Updated";
    return true;
  });
  return status.isEmpty() ? absentStatus(ownStatus) : status;
}
