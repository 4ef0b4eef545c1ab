// The managed bookshelf list of a data-set repository.
#include <memory>

#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "ftp/aftpsession.h"
#include "platform/os/atomicfile.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"

namespace {

// One list line holds at most this many characters.
constexpr std::size_t kLineLimit = 1023;

} // namespace

// Builds one CRLF-ended line per shelf, in the set's own order. A catalogue without shelves gives
// an empty text, which bookCase() still writes and sends.
std::string ACatalog::bookCaseText() const
{
  std::string text;
  ACatalogGroupObjectsSet::Cursor cursor(*groupObjectsSet_);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ACatalogGroupObject *shelf = cursor.element();
    IString dataSet = shelf->nameInRepository();
    // A quoted name such as 'A.B' goes into the list as A.B.
    dataSet.strip('\'');
    std::string line = "SHELF " + shelf->fileName().str() + " " + dataSet.str() + " " + shelf->title().str();
    // The title comes last, so a cut takes from it first: a line of 1030 characters loses its last
    // 7. The CRLF is added later and does not count towards the limit.
    if (line.size() > kLineLimit) line.resize(kLineLimit);
    // A line end inside a value would start a line of its own.
    for (char &c : line)
      if (c == '\r' || c == '\n') c = ' ';
    text += line + "\r\n";
  }
  return text;
}

void ACatalog::bookCase()
{
  if (!vaskProfile || !repository_) return;
  const AVaskDirectory temp = temporaryDirectory();
  if (!temp.text().isEmpty()) doesDirectoryExist(temp.text(), 1);
  // No temporary directory: the empty path, which no write takes.
  const IString local = temp.filePath("bookcase.fil");
  const IString dataSet = repository_->bklShelfName();
  // The list is complete on disk before any connection is made, so a failure here leaves the
  // host's list untouched.
  if (!kvt::os::replaceFileContents(local.str(), bookCaseText(), 0600)) return;

  auto session = std::make_unique<AFtpSession>(0, owner_);
  if (repository_->openFtpConnection(session.get()) != 0) return;
  for (const IString &command : repository_->ftpEveryTimeCommands()) session->ftpIssueCommand(command);
  // Without a reply of class 2 the session is not in the shelf directory, and the delete and store
  // below, which name only the data set, would act elsewhere.
  if (session->ftpIssueCommand("CD " + repository_->directories(ARepository::BKLShelf) + " ") != 2) return;
  session->ftpDeleteTempFile(dataSet);
  session->ftpIssueCommand("SITE RECFM=VB LRECL=259");
  // Sent after the general SITE command, so the repository's own settings come last before the
  // transfer.
  for (const IString &command : repository_->ftpSiteCommands(ARepository::BKLShelf)) session->ftpIssueCommand(command);
  session->ftpIssueCommand(".STOR " + dataSet + " " + AFtpSession::ftpTranslateFileName(local) + " ASCI");
  if (!removeFile(local))
    traceToProfile("The temporary copy " + local + " could not be removed (" + systemErrorText(twdGetLastError()) +
                   ")\r\n");
  session->ftpIssueCommand(".QUIT");
}
