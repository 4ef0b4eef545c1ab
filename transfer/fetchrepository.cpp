// The internet fetcher's view of the current repository, registered for the
// fetcher (which lives below the repository code).
#include "foundation/aprofileobject.h"
#include "ftp/ainetftpobject.h"
#include "repository/arepository.h"
#include "repository/pcdirectory.h"

namespace {

kvt::ftp::FetchRepository currentRepository()
{
  kvt::ftp::FetchRepository values;
  if (!vaskProfile || !vaskProfile->usingLibraryManagement()) return values;
  ARepository *repository = vaskProfile->repository();
  if (!repository) return values;
  values.present = true;
  values.local = repository->accessMethod() == ARepository::LOCAL;
  values.dataSets = repository->hostType() == ARepository::DPX;
  values.softcopyDirectories = repository->softcopyDirectories();
  values.title = repository->title();
  values.localPath = [](const IString &line) { return pcDirectoryPath(line); };
  return values;
}

const bool registered = (kvt::ftp::setFetchRepositoryFunction(&currentRepository), true);

}  // namespace
