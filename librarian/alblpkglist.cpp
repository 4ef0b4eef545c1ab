/*
 * Remembers, per product, the CD volume label and package recorded last, and warns when the CD in
 * the drive is older than that. The constructor finds the mount behind the profile's CD directory;
 * checkVolumeLabel() then reads the disc's label, rereads the list file, looks the product up and
 * either accepts the CD, asks the user, or updates or adds the entry and calls writeList().
 * current points into products, so code that clears or replaces entries has to reset it.
 */
#include "librarian/alblpkglist.h"

#include <string>

#include "foundation/aprofileobject.h"
#include "foundation/atracestream.h"
#include "foundation/pkgobject.h"
#include "platform/os/atomicfile.h"
#include "platform/os/mounttable.h"
#include "platform/os/oserror.h"
#include "platform/os/textfile.h"
#include "platform/os/volumelabel.h"
#include "platform/ui/imessagebox.h"

namespace {

// Far above any real list: four short lines per package.
constexpr kvt::os::TextLimits listFileLimits{64u << 10, 16u << 20};

}  // namespace

// Without a profile or a mount, driveType stays 0 and checkVolumeLabel() returns true with the
// status notCdRom.
ALblPkgList::ALblPkgList()
{
  const AVaskDirectory work = vaskProfile ? vaskProfile->workDirectory : AVaskDirectory();
  listFileName = work.filePath("lblpkg.txt");
  if (vaskProfile && !vaskProfile->cdromDirectory.text().isEmpty())
    if (auto mount = kvt::os::MountTable::mountOf(vaskProfile->cdromDirectory.text().str())) {
      cdDrive = IString(mount->mountPoint.string());
      cdDevice_ = IString(mount->device);
      cdType_ = IString(mount->type);
      driveType = static_cast<unsigned>(kvt::os::driveType(*mount));
    }
  products.reserve(100);
}

ALblPkgList::~ALblPkgList() = default;

// The padding gives both sides of a comparison the same length. From "ABCDE-02", (7, 2) gives
// "02"; from "ABC", (1, 5) gives "ABC" and two blanks, and a start beyond the end gives blanks
// only.
IString ALblPkgList::part(const IString &label, unsigned first, unsigned count)
{
  std::string s = label.str();
  s = first - 1 < s.size() ? s.substr(first - 1, count) : std::string();
  s.resize(count, ' ');
  return IString(s);
}

bool ALblPkgList::readList()
{
  current = nullptr;
  products.clear();
  std::string text;
  std::string why;
  if (!kvt::os::readTextFile(listFileName.str(), listFileLimits, text, &why)) {
    // Taken before anything else runs, since a later call could change it. A file that does not
    // exist yet counts as an empty list.
    const unsigned long error = kvt::os::lastError();
    if (error == KVT_ERROR_FILE_NOT_FOUND || error == KVT_ERROR_PATH_NOT_FOUND) return true;
    debug_file << "ALblPkgList::readList() cannot read " << listFileName << ": " << why << std::endl;
    return false;
  }
  std::vector<IString> lines;
  // Only CR LF and LF end a line here: a CR inside a line is kept.
  size_t start = 0;
  // Runs one step past the end to catch a last line without a line end: "A", CR LF, "B" gives the
  // lines "A" and "B". When the text ends in a line feed, the check below keeps that step from
  // adding an empty line.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n') continue;
    if (i == text.size() && start == text.size()) break;
    size_t end = i;
    if (end > start && text[end - 1] == '\r' && i < text.size()) --end;
    lines.emplace_back(text.substr(start, end - start));
    start = i + 1;
  }
  for (size_t i = 0; i + 4 <= lines.size(); i += 4) {
    auto entry = std::make_unique<ALblPkgObject>();
    entry->setLabel(lines[i]);
    entry->setName(lines[i + 1]);
    entry->setNumber(lines[i + 2]);
    entry->setDate(lines[i + 3]);
    products.push_back(std::move(entry));
  }
  if (lines.size() % 4 != 0)
    debug_file << "ALblPkgList::readList() incomplete last record dropped: " << listFileName << std::endl;
  return true;
}

bool ALblPkgList::writeList()
{
  kvt::os::AtomicFile file(listFileName.str());
  if (!file.open()) {
    debug_file << "ALblPkgList::writeList() cannot write " << listFileName << std::endl;
    return false;
  }
  traceToProfile("writing label package file...\r\n");
  bool ok = true;
  // After the first failed write, ok keeps the later ones from being tried; commit() is then
  // skipped and the old file stays.
  for (const auto &entry : products)
    for (const IString &value : {entry->getLabel(), entry->getName(), entry->getNumber(), entry->getDate()})
      ok = ok && file.write(value.str()) && file.write("\r\n");
  if (!ok || !file.commit()) {
    file.discard();
    debug_file << "ALblPkgList::writeList() write failed, old list kept: " << listFileName << std::endl;
    return false;
  }
  traceToProfile("finished writing label package file...\r\n");
  return true;
}

bool ALblPkgList::ask(const IString &text)
{
  message = text;
  traceToProfile(message);
  IMessageBox box(nullptr);
  return box.show(message, IMessageBox::okCancelButton | IMessageBox::warningIcon | IMessageBox::applicationModal |
                               IMessageBox::moveable) == IMessageBox::ok;
}

bool ALblPkgList::checkVolumeLabel(pkgObject *package)
{
  if (driveType != cdRomDriveType) {
    status = notCdRom;
    return true;
  }
  // Repeats until a label is read or the user cancels, which leaves status at readFailed.
  for (;;) {
    const kvt::os::MountEntry entry{cdDevice_.str(), cdDrive.str(), cdType_.str(), ""};
    // A disc without a label is read all the same: its label is empty.
    if (const auto label = kvt::os::readVolumeLabel(entry)) {
      volumeLabel = IString(*label);
      break;
    }
    status = readFailed;
    if (!ask("Failure reading CD volume label.\r\nDo you want to retry?\r\n")) {
      traceToProfile("***cancel\r\n");
      return false;
    }
    traceToProfile("***retry\r\n");
  }
  cdProduct = part(volumeLabel, 1, 5);
  cdLevel = part(volumeLabel, 7, 2);
  readList();

  current = nullptr;
  productFound = 0;
  for (const auto &entry : products) {
    entryProduct = part(entry->getLabel(), 1, 5);
    entryLevel = part(entry->getLabel(), 7, 2);
    if (entryProduct.str() == cdProduct.str()) {
      productFound = 1;
      current = entry.get();
      break;
    }
  }
  if (current) {
    if (entryLevel.str() == cdLevel.str()) {
      status = sameLevel;
      return true;
    }
    // Levels compare as text: a recorded "03" against a CD with "02" is downlevel. Going on with
    // such a CD leaves the entry and the file as they are.
    if (entryLevel.str() > cdLevel.str()) {
      status = downlevel;
      if (!ask("This CD is downlevel.\r\nDo you want to continue?\r\n")) {
        traceToProfile("***cancel\r\n");
        return false;
      }
      traceToProfile("***continue\r\n");
      return true;
    }
    traceToProfile("Updating product...\r\n");
    status = updated;
  } else {
    traceToProfile("Adding new product...\r\n");
    products.push_back(std::make_unique<ALblPkgObject>());
    current = products.back().get();
  }
  // Reached for a newer level and for a new product alike; current is the entry found or the one
  // just added.
  current->setLabel(volumeLabel);
  current->setName(package->packageName());
  current->setNumber(package->packageNumber());
  current->setDate(package->packageDate());
  return writeList();
}
