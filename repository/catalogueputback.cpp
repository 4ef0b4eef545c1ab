#include "repository/catalogueputback.h"

#include <filesystem>
#include <optional>

#include "platform/os/filestamp.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogfile.h"

namespace kvt::catalog {

namespace {

// The file that holds the catalogue's name: a rename gives it another.
struct Identity {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const Identity &) const = default;
};

std::optional<Identity> identityOf(ACatalog &catalog)
{
  const auto stamp = kvt::os::fileStampAt(catalog.repository()->catalogFilename().str());
  if (!stamp) return std::nullopt;
  return Identity{stamp->device, stamp->inode};
}

}  // namespace

WriteEnd writeTelling(ACatalog &catalog, int force, std::string *why)
{
  const auto before = identityOf(catalog);
  CatalogFile file(catalog);
  if (file.write(force) == 0) return WriteEnd::written;
  if (why) *why = file.writeFailure().str();
  // A file written in place keeps its identity, and a failed commit there
  // puts the old text back.
  return identityOf(catalog) == before ? WriteEnd::notWritten : WriteEnd::renamed;
}

bool putBackFile(ACatalog &catalog, WriteEnd failed, int changedBefore)
{
  if (failed == WriteEnd::renamed && writeTelling(catalog, 1) == WriteEnd::notWritten) {
    catalog.setChanged(1);
    return false;
  }
  catalog.setChanged(changedBefore);
  return true;
}

}  // namespace kvt::catalog
