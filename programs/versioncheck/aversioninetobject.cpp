/*
 * Fetches the version file and the program package from an FTP directory named in the settings,
 * and shows progress and errors through a status owner. URLDirectConnect opens one file under
 * baseUrl_ and reads it through connectionHandle: with an empty target it is parsed as the version
 * text, otherwise it is saved as the package. Both ways share readAll, which resumes a broken
 * transfer. Package bytes pass from the downloading thread to two workers, one writing the file
 * and one taking its digest; both must have finished before the file is committed or discarded.
 */
#include "programs/versioncheck/aversioninetobject.h"

#include "platform/os/profilestore.h"

#include "foundation/texts.h"
#include "platform/base/iexception.h"
#include "platform/inet/interneterror.h"
#include "platform/inet/internetlasterror.h"
#include "platform/inet/internetsession.h"
#include "platform/inet/interneturl.h"
#include "platform/os/atomicfile.h"
#include "platform/os/digest.h"
#include "platform/os/iprofile.h"
#include "platform/os/oserror.h"
#include "platform/os/profilestore.h"
#include "platform/os/ithread.h"
#include "programs/versioncheck/versiontext.h"
#include "programs/versioncheck/versiontrace.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <functional>
#include <vector>

using kvt::programs::versionTrace;

namespace {

constexpr const char *userAgent = "Version Program (TWD)";
// Bytes asked for by each read of the package.
constexpr std::size_t pieceBytes = 64 * 1024;

// The last line the server sent (its final reply), without the line end.
std::string lastReplyLine(std::string reply)
{
  // For "220-Hello\r\n550 No such file\r\n" this drops the final line end; the text after the last
  // remaining '\n' is then "550 No such file". A reply of line ends alone gives an empty string.
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
    reply.pop_back();
  const std::size_t start = reply.find_last_of('\n');
  return start == std::string::npos ? reply : reply.substr(start + 1);
}

IString progressText(std::uint64_t received, std::uint64_t expectedKb)
{
  // Both figures are whole KBytes rounded down: 2047 bytes received show as 1.
  return IString(std::to_string(received / 1024) + " KBytes of " + std::to_string(expectedKb) +
                 " KBytes transferred");
}

// Works through the pieces of a download on a thread of its own, in the
// order given, so that writing the file and taking its digest keep pace
// with the download instead of adding to it. A piece is shared, not copied,
// between the workers.
class PieceWorker {
public:
  using Piece = std::shared_ptr<const std::string>;

  // work returns false to take no further piece.
  explicit PieceWorker(std::function<bool(const std::string &)> work) : work_(std::move(work))
  {
    thread_.start([this] { run(); }, false);
  }
  // The thread uses the members of this object, so it must have ended before they are destroyed.
  ~PieceWorker() { finish(); }
  PieceWorker(const PieceWorker &) = delete;
  PieceWorker &operator=(const PieceWorker &) = delete;

  // False once the work has failed.
  bool give(Piece piece)
  {
    std::unique_lock lock(mutex_);
    // Holds the downloading thread back while the worker is maxQueuedBytes or more behind. The
    // test comes before the piece is added, so the total can pass the limit by less than one
    // piece. A failure ends the wait too, since the caller then has no reason to go on.
    space_.wait(lock, [&] { return queuedBytes_ < maxQueuedBytes || failed_; });
    if (failed_)
      return false;
    queuedBytes_ += piece->size();
    pieces_.push_back(std::move(piece));
    ready_.notify_one();
    return true;
  }
  // Waits until every piece given is worked through; true when all were.
  bool finish()
  {
    {
      // done_ only ends the wait for more pieces; run still works through what is queued. The last
      // give must therefore come before this call.
      std::lock_guard lock(mutex_);
      done_ = true;
      ready_.notify_one();
    }
    thread_.waitFor();
    std::lock_guard lock(mutex_);
    return !failed_;
  }

private:
  // 8 MiB: with full pieces of 64 KiB, 128 may be outstanding and the 129th waits.
  static constexpr std::size_t maxQueuedBytes = 8 << 20;

  void run()
  {
    for (;;) {
      std::deque<Piece> pieces;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !pieces_.empty() || done_; });
        // An empty queue after the wait means that done_ is set, so the thread ends only when
        // nothing is left to work on.
        if (pieces_.empty())
          return;
        // Takes the whole queue at once and works on it without the lock, so that give can add
        // pieces during a slow write.
        pieces.swap(pieces_);
      }
      std::size_t bytes = 0;
      bool ok = true;
      for (const Piece &piece : pieces) {
        ok = ok && work_(*piece);
        // Counted for skipped pieces as well, so that queuedBytes_ falls by exactly what give
        // added for this batch.
        bytes += piece->size();
      }
      std::lock_guard lock(mutex_);
      // Subtracted only after the work, so the limit covers the pieces in hand as well as the
      // waiting ones.
      queuedBytes_ -= bytes;
      failed_ = failed_ || !ok;
      space_.notify_one();
    }
  }

  std::function<bool(const std::string &)> work_;
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<Piece> pieces_;
  std::size_t queuedBytes_ = 0;
  bool done_ = false;
  bool failed_ = false;
  IThread thread_;
};

}  // namespace

// downloadLocation writes into refusal_ while baseUrl_ is being initialised, so the class must
// declare refusal_ before baseUrl_; members are constructed in the order of their declaration.
AVersionInetObject::AVersionInetObject(AVersionStatusOwner *statusOwner)
    : owner(statusOwner), baseUrl_(downloadLocation(&refusal_))
{
  versionTrace << "Start aInetFtpObject Constructor" << std::endl;
  options_.userAgent = userAgent;
  versionTrace << "Exit aInetFtpObject Constructor" << std::endl;
}

AVersionInetObject::~AVersionInetObject()
{
  versionTrace << "Start aInetFtpObject Destructor" << std::endl;
  // The connection was opened through the session, so it is closed before the session is released.
  connectionHandle.close();
  hOpen.reset();
  versionTrace << "Exit aInetFtpObject Destructor" << std::endl;
}

// Returns the location with a slash at its end, or an empty string, with the reason stored in
// refusal unless that is null. An unreadable profile, a missing key and a blank value all lead to
// the text of noLocationText.
std::string AVersionInetObject::downloadLocation(std::string *refusal)
{
  std::string location;
  try {
    IProfile profile("QVX");
    if (profile.containsKeyName(locationKey, "Vaskline"))
      location = IString::stripBlanks(profile.elementWithKey(locationKey, "Vaskline")).str();
  } catch (const IException &e) {
    versionTrace << "downloadLocation() profile not available: " << e.text() << std::endl;
  }
  if (location.empty()) {
    // No site is reached by guessing one: the user is told which setting
    // names it.
    const std::string text = noLocationText();
    versionTrace << "downloadLocation() " << text << std::endl;
    if (refusal) *refusal = text;
    return {};
  }
  kvt::InternetUrl url(location);
  if (!url.isValid() || url.scheme() != "ftp") {
    // The check lists the location's directory, which only FTP gives.
    const std::string text = "The download location " + kvt::InternetUrl::stripCredentials(location) +
                             " cannot be used: the version check takes ftp:// addresses only";
    versionTrace << "downloadLocation() " << text << std::endl;
    if (refusal) *refusal = text;
    return {};
  }
  // File names are appended directly to the result: "dir" must become "dir/" so that the file is
  // looked for inside the directory and not as a sibling called "dirname".
  if (location.back() != '/')
    location += '/';
  return location;
}

std::string AVersionInetObject::noLocationText()
{
  std::string store = "QVX.profile";
  try {
    // The full path only helps the user find the setting; when it cannot be determined, the plain
    // file name set above stays in the text.
    store = kvt::os::ProfileStore("QVX").filePath().string();
  } catch (const std::exception &) {
  }
  return std::string("No update site is set.\r\nSet ") + locationKey + " in section [Vaskline] of\r\n" + store +
         "\r\nto the ftp:// directory that holds " + versionFileName + ".";
}

std::string AVersionInetObject::hostOf(const std::string &url)
{
  return kvt::InternetUrl(url).host();
}

void AVersionInetObject::status(const IString &text)
{
  if (owner)
    owner->setStatusText(text);
}

// Keeps the text in failure_ besides showing it, unlike status. A transfer cancelled inside
// readAll does not come through here.
void AVersionInetObject::fail(const IString &text)
{
  failure_ = text;
  status(text);
}

// With the reply "530 Login incorrect\r\n" the text gains a colon and a second line "530 Login
// incorrect"; an empty reply leaves it unchanged, with no colon at its end.
IString AVersionInetObject::withReply(const IString &text, const std::string &reply)
{
  const std::string line = lastReplyLine(reply);
  return line.empty() ? text : text + ":\n" + IString(line);
}

void AVersionInetObject::detail(const IString &text)
{
  if (owner)
    owner->setDetailText(text);
}

// Each call works in a new session. It is kept in hOpen because readPackage lists the directory
// through it while the file is already open. True only when the file was opened, read to its end
// and accepted.
bool AVersionInetObject::URLDirectConnect(const IString &fileName, const IString &target)
{
  versionTrace << "Start URLDirectConnect()" << std::endl;
  hOpen = std::make_unique<kvt::InternetSession>(userAgent);
  kvt::InternetOptions options = options_;
  options.userAgent = userAgent;
  hOpen->setOptions(options);
  versionTrace << "Session Handle=" << static_cast<const void *>(hOpen.get()) << std::endl;
  // A location that was missing or refused in the constructor ends the call here, before any
  // connection is tried.
  if (baseUrl_.empty()) {
    status(IString(refusal_.empty() ? "No download location" : refusal_));
    return false;
  }
  URLString = IString(baseUrl_) + fileName;
  versionTrace << "URLString - " << kvt::InternetUrl::stripCredentials(URLString.str()) << std::endl;

  connectionHandle = hOpen->openUrl(URLString.str());
  if (!connectionHandle.isOpen()) {
    const unsigned long error = connectionHandle.error();
    const IString host(hostOf(baseUrl_));
    // Where the server may have answered, its last reply line is added to the message; the cases
    // for name, timeout and connecting have no reply to show.
    switch (error) {
    case KVT_ERROR_INTERNET_EXTENDED_ERROR:
      ErrorOut(error, "InternetOpenURL");
      fail(withReply("The server " + host + " could not give " + fileName, connectionHandle.lastResponse()));
      break;
    case KVT_ERROR_INTERNET_LOGIN_FAILURE:
      fail(withReply("The server " + host + " refused the logon", connectionHandle.lastResponse()));
      break;
    case KVT_ERROR_INTERNET_NAME_NOT_RESOLVED:
      fail("Server name not resolved: " + host);
      break;
    case KVT_ERROR_INTERNET_TIMEOUT:
      fail("Connect Timeout Error");
      break;
    case KVT_ERROR_INTERNET_CANNOT_CONNECT:
      fail("Not able to connect to server, try later");
      break;
    default:
      fail(withReply("Error " + IString(error) + " with " + host + ": " + IString(connectionHandle.errorText()),
                     connectionHandle.lastResponse()));
      break;
    }
    if (error != KVT_ERROR_INTERNET_EXTENDED_ERROR)
      versionTrace << "Error Connecting - " << error << " " << connectionHandle.errorText() << std::endl;
    connectionHandle.close();
    return false;
  }
  versionTrace << "Connection Handle=" << static_cast<const void *>(&connectionHandle) << std::endl;
  bool result = URLdownLoadFiles(target);
  if (!result)
    versionTrace << "Error URLdownLoadFiles()" << std::endl;
  connectionHandle.close();
  return result;
}

bool AVersionInetObject::URLdownLoadFiles(const IString &target)
{
  versionTrace << "Start URLdownLoadFiles() - " << target << std::endl;
  // An empty target selects the version file, which is held in memory; any other target is the
  // path under which the package is saved.
  const bool result = target.isEmpty() ? readVersion() : readPackage(target);
  versionTrace << "Exit URLdownLoadFiles()" << std::endl;
  return result;
}

// Hands the open file to sink piece by piece and returns true only at its end. False means that
// sink wanted no more, that the transfer was cancelled or stopped, or that resuming failed too
// often. Only the last is reported through fail, so a caller whose sink refuses must report that
// itself.
bool AVersionInetObject::readAll(const std::function<bool(const char *, std::size_t)> &sink)
{
  std::vector<char> buffer(pieceBytes);
  std::int64_t total = 0;
  int triesWithoutData = 0;
  for (;;) {
    const long n = connectionHandle.read(buffer.data(), buffer.size());
    if (n > 0) {
      total += n;
      triesWithoutData = 0;
      if (!sink(buffer.data(), static_cast<std::size_t>(n)))
        return false;
      continue;
    }
    if (n == 0)
      return true;
    const unsigned long error = connectionHandle.error();
    versionTrace << "InternetReadFile Error=" << error << " " << connectionHandle.errorText() << std::endl;
    // A cancel or stop request is not a broken transfer: it must neither be resumed nor be shown
    // as a failure.
    if (error == KVT_ERROR_INTERNET_OPERATION_CANCELLED || IThread::current().isStopRequested())
      return false;
    // Composed before the seeks below, because they set an error of their own.
    const IString brokeOff = "The transfer from " + IString(hostOf(baseUrl_)) + " broke off: " +
                             IString(connectionHandle.errorText());
    // Resumed at the bytes received; a server that gives nothing new on
    // maxResumes tries in a row is given up.
    for (;;) {
      // A seek that fails and a resumed read that brings nothing each use up a try, while any data
      // sets the count back to 0. If maxResumes were 2, the third error in a row would end the
      // transfer.
      if (++triesWithoutData > maxResumes) {
        versionTrace << "no data after " << maxResumes << " tries, given up" << std::endl;
        fail(brokeOff);
        return false;
      }
      // total is the number of bytes already given to sink, so the next read goes on with no gap
      // and no repeated bytes.
      if (connectionHandle.seek(total))
        break;
      versionTrace << "InternetSetFilePointer Error=" << connectionHandle.error() << std::endl;
      if (connectionHandle.error() == KVT_ERROR_INTERNET_OPERATION_CANCELLED)
        return false;
    }
  }
}

bool AVersionInetObject::readVersion()
{
  versionTrace << "URLdownLoadFiles() B4 setInstalledVersion()" << std::endl;
  setInstalledVersion(ourVersion());
  versionTrace << "URLdownLoadFiles() After setInstalledVersion() - " << installedVersion_ << std::endl;
  status("Checking the version number ...");

  std::string text;
  bool tooLong = false;
  const bool read = readAll([&](const char *data, std::size_t size) {
    // Tested before appending, so text never grows past maxVersionTextBytes; a text of exactly
    // that size is still accepted.
    if (text.size() + size > kvt::programs::maxVersionTextBytes) {
      tooLong = true;
      return false;
    }
    text.append(data, size);
    return true;
  });
  // readAll has already reported a broken transfer, and a cancelled one needs no message. A text
  // that is too long goes on and is reported below as an unreadable version number.
  if (!read && !tooLong)
    return false;
  versionTrace << "tag - " << text.substr(0, 8) << std::endl;
  const auto version = tooLong ? std::nullopt : kvt::programs::parseVersionText(text);
  if (!version) {
    status("Error reading version number");
    return false;
  }
  // Stored only after parsing succeeded, so a failed check leaves the earlier text, digest and
  // available version in place. The digest is empty when the version text gives none.
  versionText_ = std::move(text);
  packageDigest_ = version->sha256;
  setAvailableVersion(IString(version->level));
  versionTrace << "aVerStr - " << availableVersion_ << std::endl;
  versionTrace << (packageDigest_.empty() ? "no package digest" : "package digest - " + packageDigest_) << std::endl;
  return true;
}

bool AVersionInetObject::readPackage(const IString &target)
{
  versionTrace << "URLdownLoadFiles() B4 getFileTime()" << std::endl;
  // The listing comes before the first read because it sets filesize, needed for the progress text
  // and for the check of completeness.
  if (!getFileTime(IString(baseUrl_))) {
    versionTrace << "Error getting file size" << std::endl;
    fail(withReply("The server " + IString(hostOf(baseUrl_)) + " gave no listing of " +
                       IString(kvt::InternetUrl::stripCredentials(baseUrl_)),
                   kvt::internetLastResponseInfo()));
    return false;
  }
  versionTrace << "URLdownLoadFiles() After getFileTime()" << std::endl;
  status("Downloading to " + target);
  const std::uint64_t expectedKb = filesize / 1024;

  // Written beside the target and renamed onto it only when whole; a
  // failure leaves the target as it was.
  kvt::os::AtomicFile file(target.str());
  // An in-place file is turned down as well, since a broken download would then already have
  // overwritten the target. Mode 0600 lets only the owner read and write the new file.
  if (!file.open(0600) || file.inPlace()) {
    versionTrace << "cannot write beside " << target << ", error " << kvt::os::lastError() << std::endl;
    fail("The file " + target + " cannot be written: " + IString(std::strerror(kvt::os::lastErrno())));
    file.discard();
    return false;
  }
  std::uint64_t received = 0;
  // The file is written, and its digest taken, from the bytes as they come.
  kvt::os::Sha256 digest;
  // The workers are declared after file and digest, so they are destroyed first on every way out,
  // each waiting for its thread while what that thread uses still exists.
  PieceWorker writer([&](const std::string &piece) { return file.write(piece); });
  PieceWorker hasher([&](const std::string &piece) {
    digest.update(piece.data(), piece.size());
    return true;
  });
  bool writeFailed = false;
  bool read = readAll([&](const char *data, std::size_t size) {
    received += size;
    detail(progressText(received, expectedKb));
    auto piece = std::make_shared<const std::string>(data, size);
    // False means that writing an earlier piece failed; this one was not queued. Writing lags
    // behind reading, so a failure on the last pieces shows only in finish() below.
    if (!writer.give(piece)) {
      writeFailed = true;
      return false;
    }
    // Both workers read the same buffer, which the last one to release it frees. The hasher's work
    // returns true for each piece, so the result of give is not needed.
    hasher.give(std::move(piece));
    return true;
  });
  // finish() stands first so that it runs even when writeFailed is already set. The other way
  // round, || would skip it and the file could be discarded while the worker still writes.
  writeFailed = !writer.finish() || writeFailed;
  hasher.finish();
  versionTrace << "totalBytesRead = " << received << std::endl;
  versionTrace << "filesize = " << filesize << std::endl;
  // A read that broke off has its message from readAll already, so only a failed write is reported
  // here.
  if (!read || writeFailed) {
    versionTrace << (writeFailed ? "write to the file failed" : "read failed") << std::endl;
    if (writeFailed)
      fail("The file " + target + " could not be written: " + IString(std::strerror(kvt::os::lastErrno())));
    file.discard();
    return false;
  }
  // A listed size of 1000000 with 999000 bytes received fails here and the target stays as it was.
  // A filesize of 0 gives nothing to compare with, so the check is left out.
  if (filesize != 0 && received != filesize) {
    versionTrace << "received size differs from the listed size" << std::endl;
    fail("The server sent " + IString(static_cast<unsigned long long>(received)) + " bytes of " + target +
         " where its listing gives " + IString(static_cast<unsigned long long>(filesize)));
    file.discard();
    return false;
  }
  // Synced: the check reports the package downloaded only once it is on disk.
  if (!file.commit(kvt::os::IfExists::Replace, kvt::os::AtomicFile::Sync::Yes)) {
    versionTrace << "closing the file failed, error " << kvt::os::lastError() << std::endl;
    fail("The file " + target + " could not be written: " + IString(std::strerror(kvt::os::lastErrno())));
    return false;
  }
  // The hasher's thread has ended, so digest belongs to this thread alone. The value is stored
  // only after the commit; a failed download leaves receivedDigest_ unchanged.
  receivedDigest_ = digest.finish();
  versionTrace << "digest of the file - " << receivedDigest_ << std::endl;
  return true;
}

// Takes the package's size from the directory listing; no time is read. False only when the
// listing cannot be had: a listing without the package returns true and leaves filesize at 0.
// Needs the session that URLDirectConnect puts into hOpen.
bool AVersionInetObject::getFileTime(const IString &directoryUrl)
{
  // Cleared first, so that the size from an earlier call cannot be taken for this one.
  filesize = 0;
  versionTrace << "Start AInetFtpObject::getFileTime() : " << kvt::InternetUrl::stripCredentials(directoryUrl.str())
               << std::endl;
  const kvt::InternetFind listing = hOpen->findFiles(directoryUrl.str());
  if (!listing.isOpen()) {
    if (listing.error() == KVT_ERROR_INTERNET_EXTENDED_ERROR)
      ErrorOut(listing.error(), "InternetOpenURL");
    else
      versionTrace << "Error No softcopy files in " << kvt::InternetUrl::stripCredentials(URLString.str()) << std::endl;
    return false;
  }
  bool found = false;
  for (const kvt::InternetDirEntry &entry : listing.entries()) {
    versionTrace << "AInetFtpObject::getFileTime() : filename = " << entry.name << std::endl;
    if (entry.isDirectory)
      continue;
    // The name must match exactly, including upper and lower case if both are plain strings; the
    // first file that matches ends the search.
    if (entry.name == packageFileName) {
      filesize = entry.size;
      versionTrace << "File size of kvttwdw.exe is - " << filesize << std::endl;
      found = true;
      break;
    }
  }
  if (!found)
    versionTrace << "Error No more softcopy files in " << kvt::InternetUrl::stripCredentials(directoryUrl.str())
                 << std::endl;
  versionTrace << "Exit AInetFtpObject::getFileTime()" << std::endl;
  return true;
}

// Traces the server's own words for an extended error. True for any other error, which is left to
// the caller, and after tracing; false when the server left no text.
bool AVersionInetObject::ErrorOut(unsigned long error, const char *where)
{
  if (error != KVT_ERROR_INTERNET_EXTENDED_ERROR)
    return true;
  const std::string response = kvt::internetLastResponseInfo();
  if (response.empty())
    return false;
  char text[256];
  // snprintf cuts the text to 255 characters at most. The server's response is of unknown length
  // and is therefore written to the trace separately, uncut.
  std::snprintf(text, sizeof text, "%s error %lu, Message: %s", where, error,
                "The server returned extended error information");
  versionTrace << text << " " << response << std::endl;
  return true;
}

// Months count from 1: 1 gives "January" and 12 "December". Anything outside that range, 0
// included, gives an empty string.
IString AVersionInetObject::monthName(int month) const
{
  static const char *const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
  return month >= 1 && month <= 12 ? IString(names[month - 1]) : IString();
}

// Days count from 0, unlike months: 0 gives "Sunday" and 6 "Saturday", and other values give an
// empty string.
IString AVersionInetObject::dayName(int day) const
{
  static const char *const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return day >= 0 && day <= 6 ? IString(names[day]) : IString();
}

void AVersionInetObject::setInstalledVersion(const IString &version)
{
  installedVersion_ = version;
}

void AVersionInetObject::setAvailableVersion(const IString &version)
{
  availableVersion_ = version;
}
