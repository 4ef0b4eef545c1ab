/*
 * Collects a catalogue's records, works out their replaced-by marks, publishes them, and writes a
 * container's shown rows as a text report. An analysis takes three calls: analysisRecords copies
 * the record pointers out under the record mutex, catalogMarks computes from those copies and
 * takes no lock itself, and applyCatalogMarks hands the result to the table the windows read. The
 * middle call works on bare pointers, so its caller has to keep the records from being freed until
 * it is done. forgetRecords is the counterpart for a delete and has to run while the records still
 * exist.
 */
#include "maintenance/catalogmarks.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "foundation/afiledialog.h"
#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "maintenance/recordrow.h"
#include "maintenance/replacedbytable.h"
#include "repository/acatalogfileobject.h"
#include "receiver/savelines.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/listobject.h"
#include "repository/mexceptionfile.h"

namespace kvt::maintenance {

void analysisRecords(ACatalog &catalog, std::vector<ACatalogBaseObject *> &files,
                     std::vector<ACatalogBaseObject *> &shelves, unsigned long *missing)
{
  // Held while both sets are walked, so files and shelves come from one state of the catalogue.
  // The mutex is recursive, so a caller that already holds it may call in.
  std::lock_guard<std::recursive_mutex> lock(catalog.recordMutex());
  if (ACatalogFileObjectsSet *set = catalog.fileObjectsSet()) {
    files.reserve(set->numberOfElements());
    ACatalogFileObjectsSet::Cursor cursor(*set);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
      if (!cursor.element()->missingFromGroup()) files.push_back(cursor.element());
      else if (missing) ++*missing;
  }
  if (ACatalogGroupObjectsSet *set = catalog.groupObjectsSet()) {
    shelves.reserve(set->numberOfElements());
    ACatalogGroupObjectsSet::Cursor cursor(*set);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) shelves.push_back(cursor.element());
  }
}

bool catalogMarks(const std::vector<ACatalogBaseObject *> &files, const std::vector<ACatalogBaseObject *> &shelves,
                  const std::vector<ExceptionEntry> &entries, CatalogMarks &marks, const std::atomic<bool> *stop,
                  const std::function<void(AnalysisStep)> &step)
{
  marks.clear();
  auto told = [&](AnalysisStep s) {
    if (step) step(s);
    return true;
  };
  // The chain of && fixes the order of the passes: one that returns false skips the later ones and
  // their step calls. told yields true so that it can stand in the chain. With no entries the
  // exceptions step is not told and the result is true after the shelves.
  return replacedByMarks(files, marks.files, stop) && told(AnalysisStep::files) &&
         replacedByMarks(shelves, marks.shelves, stop) && told(AnalysisStep::shelves) &&
         (entries.empty() || (exceptionMarks(files, entries, marks.names, stop) &&
                              exceptionMarks(shelves, entries, marks.names, stop) && told(AnalysisStep::exceptions)));
}

void applyCatalogMarks(ACatalog &catalog, CatalogMarks &marks)
{
  // When no table is held for the catalogue the marks are dropped; clear runs either way.
  if (const std::shared_ptr<ReplacedByTable> table = ReplacedByTable::held(catalog)) table->assign(marks);
  marks.clear();
}

void forgetRecords(ACatalog &catalog, const std::vector<ACatalogBaseObject *> &records)
{
  const std::unordered_set<const ACatalogBaseObject *> gone(records.begin(), records.end());
  if (const std::shared_ptr<ReplacedByTable> table = ReplacedByTable::held(catalog)) table->forget(gone);
  RecordRows::forgetRows(records);
}

std::vector<ExceptionEntry> readExceptionEntries()
{
  std::vector<ExceptionEntry> entries;
  MExceptionFile file("kvtvask.exc");
  // Without a set the vector stays empty, which catalogMarks takes as "no exception pass".
  if (ListObjectSet *set = file.fileListSet()) {
    ListObjectSet::Cursor cursor(*set);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
      entries.push_back({cursor.element()->name(), cursor.element()->list()});
  }
  return entries;
}

namespace {

// The text with the name in its place, then the system's reason when there
// is one; a success is said with the information icon.
void showWithName(IWindow *owner, unsigned long textId, const std::string &name, int cause)
{
  std::string message = getResourceString(textId).str();
  // Only the first "%s" is replaced. The finished message goes out as an argument of "%s" below,
  // so a percent sign in the file name is not read as a format.
  if (const auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, name);
  if (cause != 0) message += std::string(" ") + std::strerror(cause) + ".";
  if (textId == 3028)
    showInformationMessage(owner, "%s", message.c_str());
  else
    showErrorMessage(owner, "%s", message.c_str());
}

}  // namespace

void saveContainerReport(IWindow *owner, ICnrCtl *container, int page, std::recursive_mutex *records)
{
  const IString proposed = vaskProfile ? vaskProfile->saveAsFileName() : IString("VASK.LST");
  AFileDialog dialog(AFileDialog::save, owner, getResourceString(3025), proposed, IString(), "All types (*.*) | *.*|");
  if (!dialog.pressedOK()) return;
  const IString file = dialog.fileName();
  if (vaskProfile) vaskProfile->setSaveAsFileName(file);
  std::vector<IString> lines;
  // Locked only after the dialog has closed, so a user thinking over a name does not hold up
  // threads that need the records, and let go before the file is written. With a null records the
  // lock owns nothing, hence the owns_lock test.
  std::unique_lock<std::recursive_mutex> lock;
  if (records) lock = std::unique_lock<std::recursive_mutex>(*records);
  for (ICnrObj *o : container->objects()) {
    const ACatalogBaseObject *record = recordOf(o);
    if (!record || container->isFiltered(o)) continue;
    // Pieces keep a "#" of the title: it is text, not a break.
    const auto pieces = kvt::receiver::titlePieces(record->title(), 40);
    // A title of three pieces gives one full line and two continuation lines; a title without
    // pieces still gets its full line, with an empty first piece.
    lines.push_back(saveAsLine(record, pieces.empty() ? IString() : pieces.front(), page));
    for (std::size_t i = 1; i < pieces.size(); ++i) lines.push_back(kvt::receiver::continuationLine(pieces[i]));
  }
  if (lock.owns_lock()) lock.unlock();
  const std::string name = file.str();
  int cause = 0;
  switch (kvt::receiver::writeReport(name, lines, &cause)) {
  case kvt::receiver::ReportResult::openFailed:
    showWithName(owner, 3026, name, cause);
    break;
  case kvt::receiver::ReportResult::writeFailed:
    showWithName(owner, 3027, name, cause);
    break;
  case kvt::receiver::ReportResult::written:
    showWithName(owner, 3028, name, 0);
    break;
  }
}

IString saveAsLine(const ACatalogBaseObject *record, const IString &firstPiece, int page)
{
  using kvt::receiver::fitLeft;
  if (!record || page < 1 || page > 3) return IString();
  // The widths asked for are 42, 13, 13 and 10, together 78; page 2 asks for 8 more, which makes
  // 86.
  IString line = fitLeft(firstPiece, 42) + fitLeft(record->fileName(), 13) + fitLeft(record->hostFileType(), 13) +
                 fitLeft(ReplacedByTable::name(record), 10);
  if (page == 2) {
    // The cast gives null for a record that is not a file record; its count is then written as 0.
    const auto *file = dynamic_cast<const ACatalogFileObject *>(record);
    line += fitLeft(IString(file ? file->referenceCount() : 0), 8);
  }
  return line;
}

// "aaa bbb ccc" at width 5 is cut after the blank at index 3, twice, and gives aaa, bbb and ccc
// joined by the separator. A word longer than the width is cut hard: "abcdefg" at width 3 gives
// abc, def and g.
IString wrapText(const IString &text, unsigned width, char separator)
{
  std::string rest = text.str();
  // For a text of blanks only, find_last_not_of returns npos, and npos + 1 is 0, so the whole text
  // is erased.
  rest.erase(rest.find_last_not_of(' ') + 1);
  std::string result;
  // A width of 0 counts as 1: with 0 a text without blanks would be cut at 0 and the loop would
  // not end.
  const std::size_t w = std::max(1u, width);
  auto trim = [](std::string piece) {
    const std::size_t first = piece.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return piece.substr(first, piece.find_last_not_of(' ') - first + 1);
  };
  while (rest.size() > w) {
    std::size_t cut = rest.rfind(' ', w - 1);  // the last blank at or before position width
    // cut is at least 1 either way, so each pass shortens rest.
    cut = cut == std::string::npos ? w : cut + 1;
    result += separator;
    result += trim(rest.substr(0, cut));
    rest = rest.substr(cut);
  }
  result += separator;
  result += rest;
  // This takes off the separator put before the first piece, and also separators that the text
  // itself began or ended with.
  const std::size_t first = result.find_first_not_of(separator);
  if (first == std::string::npos) return IString();
  return IString(result.substr(first, result.find_last_not_of(separator) - first + 1));
}

}  // namespace kvt::maintenance
