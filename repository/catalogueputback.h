#pragma once

// The catalogue file after a change that a failed write refused and that
// was then put back in memory. A write fails either before its rename (the
// file is as it was) or after it, at the sync of its directory: the file's
// name then holds the text without the change, though memory holds it
// again. Callers write through writeTelling, put their change back, then
// call putBackFile, which writes the file again only in the second case.

#include <string>

class ACatalog;

namespace kvt::catalog {

enum class WriteEnd {
  written,
  notWritten,  // the file is as it was
  renamed,     // the file's name holds the refused text (its directory was not synced)
};

// CatalogFile::write(force), telling the two failures apart; why receives
// writeFailure() when it fails.
WriteEnd writeTelling(ACatalog &catalog, int force, std::string *why = nullptr);

// With the change back in memory after a write that ended failed: true
// when the file holds no trace of it (it was never renamed, or the text
// with the change put back took its name again), and the catalogue is
// marked changed as it was before (changedBefore). False when the file
// still lacks what memory holds: the catalogue stays marked changed, so
// the next write (Exit) writes it.
bool putBackFile(ACatalog &catalog, WriteEnd failed, int changedBefore);

}  // namespace kvt::catalog
