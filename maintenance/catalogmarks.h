#pragma once
// The steps that the notebook and the Files View share over a whole
// catalogue: the records of a ReplacedBy analysis taken under the record
// mutex, their marks worked out apart (the shared rule, then the exception
// comparison), the marks applied in one step, records removed by a delete
// forgotten, and a page written as a report.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "maintenance/replacedby.h"
#include "platform/base/istring.h"

class ACatalog;
class ACatalogBaseObject;
class ICnrCtl;
class IWindow;

namespace kvt::maintenance {

// The non-missing file records and the shelf records, under the record
// mutex; missing, when given, counts the missing file records.
void analysisRecords(ACatalog &catalog, std::vector<ACatalogBaseObject *> &files,
                     std::vector<ACatalogBaseObject *> &shelves, unsigned long *missing = nullptr);

enum class AnalysisStep { files, shelves, exceptions };
// The marks of the records; step is told after each pass. False when stop
// ended it.
bool catalogMarks(const std::vector<ACatalogBaseObject *> &files, const std::vector<ACatalogBaseObject *> &shelves,
                  const std::vector<ExceptionEntry> &entries, CatalogMarks &marks, const std::atomic<bool> *stop,
                  const std::function<void(AnalysisStep)> &step = {});

// Every mark of the catalogue replaced by these, in the table its windows
// hold (ReplacedByTable); marks is left empty.
void applyCatalogMarks(ACatalog &catalog, CatalogMarks &marks);

// Before records are freed: their marks and marks that point at them go,
// and the rows of every window leave every container.
void forgetRecords(ACatalog &catalog, const std::vector<ACatalogBaseObject *> &records);

// The entries of the master exception list, read now.
std::vector<ExceptionEntry> readExceptionEntries();

// The container's shown records as a report of a page (1 Shelves, 2 Files,
// 3 Missing) into a file the user chooses; the messages owned by owner.
// The records are read under records (the catalogue's record mutex).
void saveContainerReport(IWindow *owner, ICnrCtl *container, int page, std::recursive_mutex *records);
// The report line of a record on a page (1 Shelves, 2 Files, 3 Missing);
// empty for another page.
IString saveAsLine(const ACatalogBaseObject *record, const IString &firstPiece, int page);
// The text in pieces of at most width characters, broken at the last
// blank, joined by separator.
IString wrapText(const IString &text, unsigned width, char separator);

}  // namespace kvt::maintenance
