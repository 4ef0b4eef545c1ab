// The managed bookshelf list of a data-set repository.
#include "repository/catalogbookcase.h"

#include <memory>

#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "ftp/aftpsession.h"
#include "platform/base/iexception.h"
#include "platform/os/atomicfile.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"

namespace kvt::catalog {
namespace {

// One list line holds at most this many characters.
constexpr std::size_t kLineLimit = 1023;

} // namespace

std::string bookCaseText(const ACatalog &catalog)
{
  std::string text;
  ACatalogGroupObjectsSet::Cursor cursor(*catalog.groupObjectsSet());
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ACatalogGroupObject *shelf = cursor.element();
    IString dataSet = shelf->nameInRepository();
    dataSet.strip('\'');
    std::string line = "SHELF " + shelf->fileName().str() + " " + dataSet.str() + " " + shelf->title().str();
    if (line.size() > kLineLimit) line.resize(kLineLimit);
    // A line end inside a value would start a line of its own.
    for (char &c : line)
      if (c == '\r' || c == '\n') c = ' ';
    text += line + "\r\n";
  }
  return text;
}

std::string BookCaseUpload::send()
{
  ARepository *const repository = catalog_.repository();
  if (!vaskProfile || !repository) return {};
  const IString dataSet = repository->bklShelfName();
  // A definition that names no list keeps none on its host.
  if (IString::stripBlanks(dataSet).isEmpty()) return {};
  const AVaskDirectory temp = temporaryDirectory();
  if (!temp.text().isEmpty())
    if (const Existence made = ensureDirectory(temp.text()); made != Existence::Yes)
      return "The bookshelf list could not be written: " + directoryFailureText(temp.text(), made).str();
  // No temporary directory: the empty path, which no write takes.
  const IString local = temp.filePath("bookcase.fil");
  const IString directory = repository->directories(ARepository::BKLShelf);
  if (!kvt::os::replaceFileContents(local.str(), bookCaseText(catalog_), 0600))
    return "The bookshelf list could not be written to " + local.str() + " (" + layerFailureText().str() + ").";

  // The local copy is this process's temporary, whether the host took it or not.
  std::string failure;
  try {
    failure = sendFile(local, dataSet, directory);
  } catch (...) {
    (void)removeFile(local);
    throw;
  }
  if (!removeFile(local))
    traceToProfile("The temporary copy " + local + " could not be removed (" + systemErrorText(twdGetLastError()) +
                   ")\r\n");
  return failure;
}

std::string BookCaseUpload::sendFile(const IString &local, const IString &dataSet, const IString &directory)
{
  ARepository *const repository = catalog_.repository();
  auto session = std::make_unique<AFtpSession>(0, catalog_.ownerWindow());
  // A cancelled logon is the user's choice; a failed one is shown once,
  // with the list, the host and the host's reply.
  const int connected = repository->openFtpConnection(session.get(), false);
  if (connected == -1) {
    traceToProfile("The bookshelf list " + dataSet + " was not sent: the logon was cancelled.\r\n");
    return {};
  }
  const std::string host = repository->ftpHost().str();
  const auto refused = [&](const std::string &what) {
    return "The bookshelf list " + dataSet.str() + " could not be sent" + what + ":\n" +
           AFtpSession::ftpIndentedLines(session->ftpMessageBuffer().str());
  };
  if (connected != 0) return refused(": the logon to " + host + " failed");
  const auto refusedAtHost = [&] { return refused(" to " + directory.str() + " on " + host); };
  for (const IString &command : repository->ftpEveryTimeCommands()) session->ftpIssueCommand(command);
  if (session->ftpIssueCommand("CD " + directory + " ") != 2) return refusedAtHost();
  session->ftpDeleteTempFile(dataSet);
  session->ftpIssueCommand("SITE RECFM=VB LRECL=259");
  for (const IString &command : repository->ftpSiteCommands(ARepository::BKLShelf)) session->ftpIssueCommand(command);
  const bool stored =
      session->ftpIssueCommand(".STOR " + dataSet + " " + AFtpSession::ftpTranslateFileName(local) + " ASCI") == 2;
  const std::string failure = stored ? std::string() : refusedAtHost();
  session->ftpIssueCommand(".QUIT");
  return failure;
}

void BookCaseUpload::sendShown()
{
  std::string failure;
  try {
    failure = send();
  } catch (const IException &exception) {
    showExceptionMessage("ACatalog::write() call to bookCase()", exception);
    return;
  }
  if (failure.empty()) return;
  // The catalogue is written all the same; only the host's list is old.
  const IString text = failure + "\n\nThe catalog file " + catalog_.repository()->catalogFilename() +
                       " was written; the host keeps its old bookshelf list.";
  traceToProfile(text + "\r\n");
  showErrorMessage("%s", text.str().c_str());
}

}  // namespace kvt::catalog
