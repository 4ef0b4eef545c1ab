/*
 * Supplies a catalogue by handing back the one already held or by reading a new one, and turns the
 * code of a failed read into a message. During the read a unique_ptr owns the new catalogue, so a
 * failing path frees it by returning; only a result of 0 passes it on to the repository.
 */
#include "maintenance/catalogreading.h"

#include <memory>

#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogfile.h"

namespace kvt::maintenance {

namespace {
const char crlf[] = "\r\n";
}  // namespace

IString CatalogReading::failureText(int result, const IString &name, int line, const IString &openFailure)
{
  // Result 7 does not come here from run, which words it from the file object itself. A result
  // without a case of its own, such as 3, gets the system error text.
  switch (result) {
  case 1:
    return IString("Catalog file not found - ") + name + crlf + crlf +
           "If you already have softcopy files in the repository," + crlf +
           "you should select \"Create or re-create the catalog\"." + crlf;
  case 2:
    return IString("Catalog file could not be opened - ") + name + " (" + openFailure + ")" + crlf + crlf +
           "The file might be in use by another program." + crlf;
  case 6:
    return IString("The catalog file cannot be checked - ") + name + " (" + openFailure + ")" + crlf + crlf +
           "Try again when the file can be reached." + crlf;
  case 4:
    return IString("Error reading ") + name + crlf + "Line " + IString(line) + " is invalid." + crlf + crlf +
           "You must re-create the catalog.";
  case 5:
    return IString("A network error occured while reading line ") + name + crlf +
           "You might want to re-create the catalog." + crlf + crlf;
  default:
    return IString("A system error occured while reading line ") + name + crlf +
           "You might want to re-create the catalog." + crlf + crlf;
  }
}

CatalogReading::EndReport CatalogReading::run()
{
  EndReport report;
  if (ACatalog *held = repository_.catalog()) {
    report.catalog = held;
    return report;
  }
  auto catalog = std::make_unique<ACatalog>(&repository_, owner_);
  // Declared after catalog, so it is destroyed first and does not outlive the catalogue it was
  // given.
  kvt::catalog::CatalogFile file(*catalog);
  report.result = file.read();
  if (report.result != 0) {
    if (report.result == 7)
      report.failure = (file.beingChangedText() + crlf + crlf + "Try again when it has been written there." + crlf).str();
    else if (report.result != -1)
      report.failure = failureText(report.result, repository_.catalogFilename(), file.lineCounter(),
                                   file.openFailure())
                           .str();
    // Cleared while the new catalogue still exists; that one is freed only as run returns.
    repository_.setCatalog(nullptr);
    return report;
  }
  // release ends the unique_ptr's ownership; otherwise the return would free the catalogue just
  // reported.
  report.catalog = catalog.release();
  repository_.setCatalog(report.catalog);
  return report;
}

}  // namespace kvt::maintenance
