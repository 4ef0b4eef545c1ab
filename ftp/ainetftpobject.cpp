/*
 * Locates one file on the site, opens it and pumps its body in blocks to one of two destinations.
 * URLDirectConnect picks the entry, fetchEntry checks it and opens it into request_, and
 * URLdownLoadFiles passes request_ to deliverToHost or deliverToFile, which share readLoop. A
 * non-null session_ selects the upload, and the constructor settles that once. The steps hand
 * state on through request_, address_ and readBuffer_, so an object carries one fetch at a time. A
 * failing step returns 0 and leaves its reason in errorMessage_.
 */
#include "ftp/ainetftpobject.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "descriptor/adescriptor.h"
#include "descriptor/apathobject.h"
#include "descriptor/interneterrortext.h"
#include "descriptor/sitefiles.h"
#include "foundation/sitelogon.h"
#include "foundation/aprofileobject.h"
#include "foundation/avaskdirectory.h"
#include "foundation/atracestream.h"
#include "foundation/fileobject.h"
#include "foundation/pkgobject.h"
#include "ftp/aftpsession.h"
#include "ftp/ftpuploadprogress.h"
#include "platform/inet/interneterror.h"
#include "platform/inet/internetfile.h"
#include "platform/inet/internetlasterror.h"
#include "platform/inet/internetsession.h"
#include "platform/inet/interneturl.h"
#include "platform/os/atomicfile.h"
#include "platform/os/paths.h"

namespace fs = std::filesystem;

namespace kvt::ftp {

namespace {
// Guards the pointer below, not the call made through it.
std::mutex functionMutex;
FetchRepositoryFunction repositoryFunction = nullptr;
}  // namespace

void setFetchRepositoryFunction(FetchRepositoryFunction function)
{
  std::lock_guard lock(functionMutex);
  repositoryFunction = function;
}

FetchRepository fetchRepository()
{
  // The pointer is copied under the lock and called after its release, so a registered function
  // may itself register another without a deadlock.
  FetchRepositoryFunction function;
  {
    std::lock_guard lock(functionMutex);
    function = repositoryFunction;
  }
  // With nothing registered the default has present false, and the fetcher then works as it does
  // without library management.
  return function ? function() : FetchRepository();
}

}  // namespace kvt::ftp

namespace {

constexpr std::size_t bufferSize = 4096;
// 4095 bytes are asked for each time; the buffer keeps a NUL after them.
constexpr std::size_t readSize = bufferSize - 1;
constexpr const char *agent = "KVTTWDW";
constexpr const char *ftpError = "Ftp Error";

IString upper(const IString &text) { return IString::upperCase(text); }

// The first non-empty line of a CR LF separated list, blanks removed.
IString firstLine(const IString &text)
{
  std::size_t start = 0;
  const std::string &s = text.str();
  // The bound includes s.size(), where substr still yields an empty string; the next start lies
  // past the end and stops the loop. For "\r\n A \r\nB" the two empty pieces around the leading CR
  // LF are passed over and "A" is returned.
  while (start <= s.size()) {
    std::size_t end = s.find_first_of("\r\n", start);
    if (end == std::string::npos) end = s.size();
    IString line(s.substr(start, end - start));
    line.strip();
    if (!line.isEmpty()) return line;
    start = end + 1;
  }
  return IString();
}

// The copy path of the package's first file-type entry named item.
std::optional<IString> packagePath(const IString &item)
{
  // Neither a missing package nor an unknown item is an error here; the caller reports that it has
  // no directory.
  if (!package) return std::nullopt;
  for (auto cursor = package->itemSet.begin(); cursor != package->itemSet.end(); ++cursor)
    if (cursor->getItem() == item) return cursor->getPath();
  return std::nullopt;
}

}  // namespace

AInetFtpObject::AInetFtpObject(AFtpSession *session) : readBuffer_(std::make_unique<char[]>(bufferSize))
{
  const kvt::ftp::FetchRepository repository = kvt::ftp::fetchRepository();
  // For a repository reached by file copy the session is dropped, so the file goes to a local
  // directory although the caller supplied a session.
  if (!(repository.present && repository.local)) session_ = session;
}

AInetFtpObject::~AInetFtpObject() = default;

void AInetFtpObject::trace(const IString &line)
{
  if (vaskProfile) vaskProfile->putTraceLine(line + "\r\n");
  debug_file << "AInetFtpObject " << line << std::endl;
}

void AInetFtpObject::fail(unsigned long code, const char *traceLead)
{
  setErrorMessage(internetErrorText(static_cast<int>(code)));
  if (traceLead) trace(traceLead + errorMessage_);
}

IString AInetFtpObject::hostFileName(const IString &name, bool dataSets, bool lowerCase)
{
  if (dataSets) {
    // Positions count from 1 and 0 means no dot. For "abc.boo" the dot is at 4, the type is "BOO"
    // and the stem is characters 1 to 3, which gives "ABC.BOOK".
    const std::size_t dot = name.indexOf('.');
    const IString type = dot ? upper(name.subString(dot + 1)) : IString();
    const IString stem = dot ? name.subString(1, dot - 1) : name;
    if (type == "BOO") return upper(stem) + ".BOOK";
    if (type == "BKI") return upper(stem) + ".BKINDEX";
    return name;
  }
  return lowerCase ? IString::lowerCase(name) : name;
}

int AInetFtpObject::getSoftcopyFileFromInternet(ADescriptor *descriptor, fileObject *file)
{
  return URLDirectConnect(descriptor, file) != 0 ? 1 : 0;
}

int AInetFtpObject::URLDirectConnect(ADescriptor *descriptor, fileObject *file)
{
  const IString name = file->fileName();
  // A file lies at its medium path on the site; a file without one is
  // looked up in the site's listing.
  std::optional<APathObject> own;
  // A medium path settles the entry at once, and the listing is then not consulted.
  if (!file->filePath().isEmpty()) own.emplace(name, file->fileType(), file->filePath(), file->size());
  if (!own && descriptor && descriptor->pathStringSet()) {
    for (const auto &found : *descriptor->pathStringSet()) {
      // The listing's sizes are bytes; the file object's are the descriptor's.
      if (upper(found->softcopyFileName()) == upper(name)) {
        // Name, type and path are the listing's spelling, since the match ignores case. The size
        // stays the file object's because fetchEntry compares it in millions of bytes.
        own.emplace(found->softcopyFileName(), found->softcopyFileType(), found->absoluteFilePath(), file->size());
        break;
      }
    }
  }
  const APathObject *entry = own ? &*own : nullptr;
  if (!entry) {
    setErrorMessage("Softcopy file " + name + " not found");
    trace(errorMessage_);
    return 0;
  }
  // The descriptor's session serves its shelves and books alike, so a
  // whole install run logs on to the site once.
  return fetchEntry(*entry, descriptor ? &descriptor->openInternetSession() : nullptr);
}

IString AInetFtpObject::chosenSoftcopyDirectory(const kvt::ftp::FetchRepository &repository) const
{
  return softcopyDirectory_.isEmpty() ? firstLine(repository.softcopyDirectories) : softcopyDirectory_;
}

int AInetFtpObject::fetchEntry(const APathObject &entry, kvt::InternetSession *session)
{
  // Read again for each fetch, while session_ keeps the choice made at construction.
  const kvt::ftp::FetchRepository repository = kvt::ftp::fetchRepository();
  const IString name = entry.softcopyFileName();
  int result = 1;
  if (!session) {
    ownInternet_ = std::make_unique<kvt::InternetSession>(agent);
    session = ownInternet_.get();
  }
  request_.reset();

  const IString last = vaskProfile ? vaskProfile->lastInternetAddress.text() : IString();
  // Checked before any connection is made, and for uploads as well as for local files.
  if (!kvt::os::isSafeLeafName(name.str())) {
    setErrorMessage("Softcopy file name " + name + " cannot be a local name");
    trace(errorMessage_);
    return 0;
  }
  auto site = kvt::descriptor::siteUrl(last);
  if (!site) {
    setErrorMessage(kvt::descriptor::siteUrlRefusal(last));
    trace(errorMessage_);
    return 0;
  }
  // The entry's path below the site: a directory (final separator) that
  // holds the file, or the file's own medium path.
  std::string relative = entry.absoluteFilePath().str();
  // With the name "abc.boo", an empty path gives "abc.boo" and "books/" gives "books/abc.boo",
  // while "books/abc.boo" stays as it is.
  if (relative.empty() || relative.back() == '/' || relative.back() == '\\') relative += name.str();
  trace("Connecting to " + IString(site->host()) + ":" + IString(static_cast<int>(site->port())) + " ...");
  kvt::descriptor::SiteFile opened = kvt::descriptor::openSiteFile(*session, *site, relative);
  // Kept for the messages of later steps, such as a read error in readLoop.
  address_ = opened.shown;
  if (!opened.ok()) {
    setErrorMessage(opened.message());
    trace("Error Message : " + errorMessage_);
    if (opened.error == KVT_ERROR_INTERNET_EXTENDED_ERROR) {
      // ErrorOut takes the server's response from request_, so the file is moved there before the
      // call, although the open failed.
      request_ = std::make_unique<kvt::InternetFile>(std::move(opened.file));
      ErrorOut(opened.error, "InternetOpenURL");
    }
    trace("Error in getting file (file does not exist) " + name);
    return 0;
  }
  request_ = std::make_unique<kvt::InternetFile>(std::move(opened.file));
  // No announced length: the file is whole when its data ends without an
  // error. An HTTP server's length must match the descriptor's size.
  const std::int64_t length = request_->contentLength();
  // A negative length means that none was announced. The comparison is limited to http; an ftp
  // length is not held against the descriptor.
  if (length >= 0 && site->scheme() == "http") {
    char sizeText[64];
    // The length is rounded to two places of a million bytes, like the size it is compared with.
    // 1234567 bytes become 1.23: a descriptor size of 1.24 still passes, 1.25 is refused.
    std::snprintf(sizeText, sizeof sizeText, "%.2f", static_cast<double>(length) / 1000000.0);
    // 1e-9: the two-place texts of equal sizes may differ in their last bit.
    if (std::fabs(std::atof(sizeText) - entry.softcopyFileSize()) > 0.01 + 1e-9) {
      setErrorMessage(IString(address_) + ": This file is corrupt and will not be downloaded");
      trace("Error Message : " + errorMessage_);
      request_.reset();
      return 0;
    }
  }

  // The host directory is set before any of the body is read. Without library management no CD is
  // sent, and the upload goes to the session's current directory. A result of 2 is the completion
  // class of FTP replies.
  if (repository.present && !repository.local && session_) {
    if (session_->ftpIssueCommand("CD " + chosenSoftcopyDirectory(repository)) != 2) {
      setErrorMessage(ftpError);
      request_.reset();
      return 0;
    }
  }
  if (result == 1) {
    if (URLdownLoadFiles(name, static_cast<unsigned long>(entry.softcopyFileSize())) == 0)
      result = 0;
    else if (repository.present)
      trace("File " + name + (session_ ? " uploaded to repository: " : " downloaded to repository: ") +
            repository.title);
  }
  // The file is closed before the session it may have been opened on.
  request_.reset();
  ownInternet_.reset();
  return result;
}

// Returns 1 only when a read yields 0 bytes, the end of the data. A read error, a refusal by
// deliver or a stop request returns 0; stopped tells the last of these apart. A deliver that
// returns false has to set the error text itself.
int AInetFtpObject::readLoop(const std::function<bool(const char *data, long count)> &deliver, bool &stopped)
{
  stopped = false;
  for (;;) {
    std::memset(readBuffer_.get(), 0, bufferSize);
    const long count = request_->read(readBuffer_.get(), readSize);
    if (count < 0) {
      setErrorMessage(IString(address_) + ": " + internetErrorText(static_cast<int>(request_->error())));
      return 0;
    }
    if (count == 0) return 1;
    if (!deliver(readBuffer_.get(), count)) return 0;
    // Asked after each delivered block, so a request made during the final block still ends the
    // transfer as stopped.
    if (kvt::ftp::uploadStopRequested()) {
      stopped = true;
      setErrorMessage("User stopped");
      return 0;
    }
  }
}

int AInetFtpObject::deliverToHost(const IString &hostName)
{
  // When the start fails, nothing has been opened on the host side, and the method leaves without
  // FTPEndPutBuffer.
  if (session_->FTPStartPutBuffer(hostName, "BINA") != 1) {
    setErrorMessage(ftpError);
    return 0;
  }
  AProgressWindow *window = session_->ftpProgressWindow();
  kvt::ftp::UploadProgress progress(kvt::ftp::tickCount());
  bool stopped = false;
  bool sentWhole = true;
  const int read = readLoop(
      [&](const char *data, long count) {
        // A block taken only in part counts as a failure; the rest is not sent again. The counts
        // are at most 4095, which a double holds exactly.
        if (session_->FTPPutBuffer(data, static_cast<double>(count)) != static_cast<double>(count)) {
          sentWhole = false;
          setErrorMessage(ftpError);
          return false;
        }
        // Without a window the upload runs the same way, just unreported.
        if (window) {
          const auto report = progress.blockSent(static_cast<unsigned long>(count), kvt::ftp::tickCount());
          if (report.due) kvt::ftp::reportUploadProgress(window, report.bytesSent, report.rate);
        }
        return true;
      },
      stopped);
  // Anything but a whole body ends the upload as stopped: the host's
  // temporary name goes and its file stays as it was.
  const bool whole = read == 1 && sentWhole && !stopped;
  // Once started, the upload is ended on success and failure alike: 0 completes it, 1 abandons it.
  const unsigned char ended = session_->FTPEndPutBuffer(hostName, whole ? 0 : 1);
  if (!whole) {
    // A text set by readLoop or by the block sender is more exact and stands; the general one only
    // fills a gap.
    if (errorMessage_.isEmpty()) setErrorMessage(ftpError);
    return 0;
  }
  // Even a body sent whole counts as failed until the host confirms the end with a completion
  // reply.
  if (ended != 2) {
    setErrorMessage(ftpError);
    return 0;
  }
  return 1;
}

int AInetFtpObject::deliverToFile(const fs::path &target)
{
  kvt::os::AtomicFile file(target, kvt::os::AtomicFile::Mode::Transfer);
  if (!file.open()) {
    setErrorMessage("Cannot create " + IString(target.string()));
    trace("Error Message : " + errorMessage_);
    return 0;
  }
  // Counts the bytes accepted by the file, to be held against the announced length.
  std::int64_t written = 0;
  bool stopped = false;
  const int read = readLoop(
      [&](const char *data, long count) {
        if (!file.write(std::string_view(data, static_cast<std::size_t>(count)))) {
          setErrorMessage("Cannot write " + IString(target.string()));
          trace("Error Message : " + errorMessage_);
          return false;
        }
        written += count;
        return true;
      },
      stopped);
  const std::int64_t announced = request_->contentLength();
  // The order matters: commit is reached only after a complete read of the right length. With
  // 10000 bytes announced, blocks of 4095, 4095 and 1810 are committed; if the last brings only
  // 1000, the sum is 9190 and the temporary file is discarded. A failed commit ends in the same
  // branch.
  if (read != 1 || (announced >= 0 && written != announced) ||
      !file.commit(kvt::os::IfExists::Replace, kvt::os::AtomicFile::Sync::No)) {
    file.discard();
    if (errorMessage_.isEmpty()) setErrorMessage("Cannot write " + IString(target.string()));
    return 0;
  }
  return 1;
}

int AInetFtpObject::URLdownLoadFiles(IString fileName, unsigned long)
{
  const kvt::ftp::FetchRepository repository = kvt::ftp::fetchRepository();
  const std::size_t dot = fileName.indexOf('.');
  // Taken from the first dot and upper-cased, so "abc.boo" and "ABC.BOO" select the same package
  // item below.
  fileType_ = dot ? upper(fileName.subString(dot + 1)) : IString();
  // This method is public and can be called without fetchEntry, which is what opens request_.
  if (!request_) {
    setErrorMessage("No file of the site is open");
    return 0;
  }

  if (session_) {
    // Under a repository one value decides both flags, so exactly one of them is set. Otherwise
    // the session is asked for host type 1 or 3, and for any other type the name goes out
    // unchanged.
    const bool dataSets = repository.present ? repository.dataSets : session_->ftpIsHostType(1);
    const bool lowerCase = repository.present ? !repository.dataSets : session_->ftpIsHostType(3);
    const IString hostName = hostFileName(fileName, dataSets, lowerCase);
    if (repository.present) trace("Fetching file: " + hostName + " from the site for repository: " + repository.title);
    return deliverToHost(hostName);
  }

  std::optional<fs::path> directory;
  IString where;
  if (repository.present) {
    where = chosenSoftcopyDirectory(repository);
    // localPath may be unset or may find nothing; either way directory stays empty and the check
    // below reports it.
    if (repository.localPath) directory = repository.localPath(where);
  } else {
    // Short and long spellings share one package item, so "abc.bki" and "abc.bkindex" land in the
    // same directory. Any other type is looked up under its own extension.
    const IString item = fileType_ == "BKI" || fileType_ == "BKINDEX" ? "BKINDEX"
                         : fileType_ == "BOO" || fileType_ == "BOOK"  ? "BOOK"
                                                                      : fileType_;
    if (auto path = packagePath(item); path && !path->isEmpty()) {
      where = *path;
      directory = fs::path(AVaskDirectory(*path).text().str());
    }
  }
  if (!directory || directory->empty()) {
    // An empty where means that no directory was configured; otherwise one was named but did not
    // resolve, and the message shows it.
    setErrorMessage(where.isEmpty() ? "No destination directory for files of type " + fileType_
                                    : "The destination directory " + where + " cannot be found");
    trace("Error Message : " + errorMessage_);
    return 0;
  }
  // Checks the name again, since callers other than fetchEntry can get here.
  const auto target = kvt::os::joinLeafName(*directory, fileName.str());
  if (!target) {
    setErrorMessage("Softcopy file name " + fileName + " cannot be a local name");
    return 0;
  }
  if (repository.present) trace("Fetching file: " + fileName + " from the site for repository: " + repository.title);
  return deliverToFile(*target);
}

int AInetFtpObject::ErrorOut(unsigned long code, const char *function)
{
  const IString composed = IString(function) + " error " + IString(code) + ", Message: " +
                           internetErrorText(static_cast<int>(code));
  // Only the extended error has a server response behind it; other codes return 1 and write
  // nothing.
  if (code != KVT_ERROR_INTERNET_EXTENDED_ERROR) return 1;
  // An open file's own response is preferred; without one the library's last response is used.
  const std::string response = request_ ? request_->lastResponse() : kvt::internetLastResponseInfo();
  if (response.empty()) return 0;
  const IString text = composed + IString(response);
  debug_file << text;
  if (vaskProfile) vaskProfile->putTraceLine(text);
  return 1;
}
