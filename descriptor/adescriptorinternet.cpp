// Descriptors and shelves from internet sites: a ready descriptor named by a
// site's master descriptor (HTTP or FTP), the listing of an FTP site with
// the download of its shelves, and single shelves for the main library.
//
// Addresses are built with the layer's URL interface: nothing read from a
// master, a listing or a descriptor can change the scheme, host or port.
// Every download goes to a temporary file beside its target and is renamed
// into place only when whole, without a sync: the targets live in the
// private temporary directory and are fetched again on the next run.
// Traces show addresses without user:password.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "descriptor/adescfilelistwindow.h"
#include "descriptor/adescriptor.h"
#include "descriptor/descriptorformat.h"
#include "descriptor/interneterrortext.h"
#include "foundation/atracestream.h"
#include "foundation/fileobject.h"
#include "platform/inet/interneterror.h"
#include "platform/inet/internetlasterror.h"
#include "platform/inet/internetsession.h"
#include "platform/inet/interneturl.h"
#include "platform/os/atomicfile.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

namespace {

constexpr const char *userAgent = "KVTTWDW";
constexpr std::size_t readPiece = 65536;
// Largest bodies taken: a master names a few categories; a descriptor of
// 2999 files is a few megabytes; a shelf lists a few thousand books.
constexpr std::size_t masterCap = std::size_t(1) << 20;
constexpr std::size_t descriptorCap = std::size_t(256) << 20;
constexpr std::size_t shelfCap = std::size_t(16) << 20;
// A site deeper than this is not softcopy laid out for the suite.
constexpr int maxSiteDepth = 32;

// How a body read ended.
struct ReadResult {
  bool ok = false;
  unsigned long error = 0;
};

// Reads the rest of file in pieces to sink. expected >= 0: the body must
// hold exactly that many bytes; fewer is a failure (the connection ended).
// A sink that returns false stops the read (ok, error 0).
template <typename Sink>
ReadResult readBody(kvt::InternetFile &file, std::int64_t expected, std::size_t cap, std::size_t piece, Sink sink)
{
  std::string buffer(piece, '\0');
  std::size_t total = 0;
  for (;;) {
    std::size_t want = piece;
    if (expected >= 0) want = std::min<std::size_t>(want, static_cast<std::size_t>(expected) - total);
    if (expected >= 0 && want == 0) return {true, 0};
    const long n = file.read(buffer.data(), want);
    if (n < 0) return {false, file.error() ? file.error() : KVT_ERROR_INTERNET_CONNECTION_ABORTED};
    if (n == 0) {
      if (expected >= 0 && total < static_cast<std::size_t>(expected))
        return {false, KVT_ERROR_INTERNET_CONNECTION_ABORTED};
      return {true, 0};
    }
    total += static_cast<std::size_t>(n);
    if (total > cap) return {false, KVT_ERROR_INTERNET_BODY_TOO_LARGE};
    if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return {true, 0};
  }
}

// The first word of text (blanks, tabs and line ends separate words), or
// nothing while text may still be its beginning.
std::optional<std::string> firstWord(std::string_view text, bool complete)
{
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return complete ? std::optional<std::string>("") : std::nullopt;
  const std::size_t end = text.find_first_of(" \t\r\n", start);
  if (end == std::string_view::npos && !complete) return std::nullopt;
  std::string word(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  return IString::upperCase(IString(word)).str();
}

// Text up to its first NUL.
std::string untilNul(std::string text)
{
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// Writes text with CR LF line ends: a CR is put before each LF that lacks
// one, also when the CR came at the end of the previous piece.
class CrLfWriter {
public:
  explicit CrLfWriter(kvt::os::AtomicFile &file) : file_(file) {}
  bool put(std::string_view text)
  {
    out_.clear();
    out_.reserve(text.size() + text.size() / 32);
    for (char c : text) {
      if (c == '\n' && !lastCr_) out_ += '\r';
      out_ += c;
      lastCr_ = c == '\r';
    }
    return file_.write(out_);
  }

private:
  kvt::os::AtomicFile &file_;
  std::string out_;
  bool lastCr_ = false;
};

// An address for traces and texts: without user and password.
IString shown(const kvt::InternetUrl &url) { return IString(url.displayText()); }
IString shownHost(const IString &host)
{
  const std::size_t at = host.str().rfind('@');
  return at == std::string::npos ? host : IString(host.str().substr(at + 1));
}

// The encoded path of url with relative appended: each "/"-separated part
// of relative as one encoded segment.
bool appendPath(kvt::InternetUrl &url, const std::string &relative)
{
  std::string path = url.path();
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    if (!part.empty()) path += "/" + kvt::InternetUrl::encodedSegment(part);
    start = end + 1;
  }
  if (path.empty()) path = "/";
  return url.setPath(path, kvt::InternetUrl::PathText::Encoded);
}

IString typeOf(const IString &name)
{
  const std::size_t dot = name.indexOf('.');
  return dot ? IString::upperCase(name.subString(dot + 1)) : IString();
}

}  // namespace

// ---- Session, errors and traces -----------------------------------------------

kvt::InternetSession &ADescriptor::openInternetSession()
{
  std::lock_guard lock(internetSessionMutex_);
  if (!internetSession_) internetSession_ = std::make_unique<kvt::InternetSession>(userAgent);
  return *internetSession_;
}

void ADescriptor::traceInternet(const IString &line)
{
  kvt::descriptor::putTraceAndStreamLine(line + "\r\n");
}

void ADescriptor::setInternetError(unsigned long number)
{
  if (number == KVT_ERROR_INTERNET_BODY_TOO_LARGE) setErrorMessage("The file is larger than the suite takes");
  else setErrorMessage(internetErrorText(static_cast<int>(number)));
}

int ADescriptor::ErrorOut(double number, const char *callName)
{
  const int code = static_cast<int>(number);
  const IString line = IString(callName ? callName : "") + " error " + IString(code) + ", Message: " +
                       internetErrorText(code);
  if (code != static_cast<int>(KVT_ERROR_INTERNET_EXTENDED_ERROR)) return 1;
  const std::string response = kvt::internetLastResponseInfo();
  if (response.empty()) return 1;
  kvt::descriptor::putTraceAndStreamLine(line + IString(response));
  return 1;
}

int ADescriptor::chooseCategory(const IString &masterText, IString &chosen)
{
  ADescFileListWindow window(masterText, owner_, 15000, IWindow::desktopWindow(),
                             ADescFileListWindow::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                             ADescFileListWindow::defaultTitle());
  window.enableNotification();
  window.initializePart();
  const unsigned long result = window.showModally();
  chosen = window.selectedFile();
  debug_file << "ADescriptor: category window gave " << result << ", file \"" << chosen << "\"" << std::endl;
  return static_cast<int>(result);
}

// ---- HTTP road ------------------------------------------------------------------

int ADescriptor::getDescriptorUsingHttp(IString host)
{
  debug_file << "ADescriptor::getDescriptorUsingHttp() entry." << std::endl;
  const auto settings = kvt::descriptor::profileSettings();
  const std::filesystem::path temp = settings.tempDirectory.text().str();
  const std::filesystem::path target = temp / kvt::descriptor::descriptorFileName;
  kvt::os::removeFile(target);
  const IString hostShown = shownHost(host);
  int result = 0;
  auto failed = [&](const IString &what, unsigned long number, int messageLines) {
    setInternetError(number);
    traceInternet(what + " - " + IString(static_cast<int>(number)));
    for (int i = 0; i < messageLines; ++i) traceInternet("Error Message : " + errorMessage_);
    return 0;
  };

  traceInternet("Connecting to " + hostShown);
  kvt::InternetSession &session = openInternetSession();
  const kvt::HttpConnection connection = session.connect(host.str(), 80);
  if (!connection.isValid())
    return failed("Error connecting to " + hostShown, connection.error(), 1);

  const IString masterPath = IString::upperCase(host) == IString::upperCase(kvt::descriptor::publicationHost())
                                 ? "/epubs/df/kvtvask.des"
                                 : "/kvtvask.des";
  traceInternet("Searching for master descriptor file " + masterPath);
  kvt::InternetFile master = connection.openRequest("GET", masterPath.str());
  if (master.error()) return failed("Error searching descriptor file " + masterPath, master.error(), 1);
  traceInternet("Sending request to " + hostShown);
  if (!master.send()) return failed("Error sending request to " + hostShown, master.error(), 2);

  std::string masterText;
  const ReadResult masterRead =
      readBody(master, -1, masterCap, readPiece, [&](std::string_view piece) {
        masterText.append(piece);
        return true;
      });
  master.close();
  if (!masterRead.ok) return failed("Error reading master descriptor file " + masterPath, masterRead.error, 1);
  masterText = untilNul(std::move(masterText));
  debug_file << "ADescriptor::getDescriptorUsingHttp() master: " << masterText << std::endl;
  if (firstWord(masterText, true).value_or("") != "FILENAME") {
    traceInternet("Invalid master descriptor file " + masterPath);
    return 0;
  }
  traceInternet("Master descriptor file " + masterPath + " found");

  IString chosen;
  if (chooseCategory(IString(masterText), chosen) == 0 || chosen.isEmpty()) return 0;

  traceInternet("Making connection to get descriptor file " + chosen);
  kvt::InternetFile request = connection.openRequest("GET", chosen.str());
  if (request.error()) return failed("Error searching descriptor file /df/" + chosen, request.error(), 1);
  traceInternet("Sending request to get descriptor file " + chosen);
  if (!request.send()) return failed("Error sending request to " + hostShown, request.error(), 1);

  // The status is not looked at: an error page fails the PACKAGE test.
  const std::int64_t length = request.contentLength();
  debug_file << "ADescriptor::getDescriptorUsingHttp() Content-Length " << length << std::endl;
  traceInternet("Downloading descriptor file " + chosen);
  kvt::os::AtomicFile file(target);
  if (!file.open()) {
    setErrorMessage("Cannot create " + IString(target.string()));
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  std::string head;
  bool checked = false;
  bool valid = true;
  bool written = true;
  const ReadResult read = readBody(request, length, descriptorCap, readPiece, [&](std::string_view piece) {
    if (!checked) {
      head.append(piece);
      const auto word = firstWord(head, false);
      if (!word) return true;
      checked = true;
      valid = *word == "PACKAGE";
      if (!valid) return false;
      written = file.write(head);
      return written;
    }
    written = file.write(piece);
    return written;
  });
  if (read.ok && !checked) {
    // The whole body was shorter than its first word could show.
    valid = firstWord(head, true).value_or("") == "PACKAGE";
    if (valid) written = file.write(head);
  }
  if (!read.ok) {
    failed("Error reading descriptor file " + chosen, read.error, 1);
  } else if (!valid) {
    traceInternet("Invalid descriptor file " + chosen);
  } else if (!written || !file.commit(kvt::os::IfExists::Replace, kvt::os::AtomicFile::Sync::No)) {
    setErrorMessage("Cannot write " + IString(target.string()));
    traceInternet("Error Message : " + errorMessage_);
  } else {
    traceInternet("Descriptor file " + chosen + " downloaded");
    result = 1;
  }
  if (!result) file.discard();
  debug_file << "ADescriptor::getDescriptorUsingHttp() exit." << std::endl;
  return result;
}

// ---- FTP road ---------------------------------------------------------------------

int ADescriptor::getDescriptorUsingFtp(IString address)
{
  debug_file << "ADescriptor::getDescriptorUsingFtp() entry" << std::endl;
  const auto settings = kvt::descriptor::profileSettings();
  const std::filesystem::path target =
      std::filesystem::path(settings.tempDirectory.text().str()) / kvt::descriptor::descriptorFileName;
  kvt::os::removeFile(target);
  kvt::InternetSession &session = openInternetSession();

  kvt::InternetUrl site(address.str());
  kvt::InternetUrl masterUrl = site;
  if (!site.isValid() || !appendPath(masterUrl, "df/kvtvask.des")) {
    setInternetError(site.isValid() ? KVT_ERROR_INTERNET_INVALID_URL : site.error());
    traceInternet("Master descriptor file not found in " + IString(kvt::InternetUrl::stripCredentials(address.str())));
    return 0;
  }
  traceInternet("Searching for master descriptor file " + shown(masterUrl));
  kvt::InternetFile master = session.openUrl(masterUrl.text());
  if (!master.isOpen()) {
    setInternetError(master.error());
    if (master.error() == KVT_ERROR_INTERNET_EXTENDED_ERROR) ErrorOut(12003, "InternetOpenURL");
    else traceInternet("Master descriptor file not found in " + shown(masterUrl));
    return 0;
  }
  std::string masterText;
  const ReadResult masterRead = readBody(master, -1, masterCap, readPiece, [&](std::string_view piece) {
    masterText.append(piece);
    return true;
  });
  master.close();
  if (!masterRead.ok) {
    // What was read is used.
    setInternetError(masterRead.error);
    traceInternet("Error Message : " + errorMessage_);
    if (masterRead.error == KVT_ERROR_INTERNET_BODY_TOO_LARGE) return 0;
  }
  masterText = untilNul(std::move(masterText));

  IString chosen;
  chooseCategory(IString(masterText), chosen);
  if (chosen.isEmpty()) return 0;

  kvt::InternetUrl descriptorUrl = site;
  if (!appendPath(descriptorUrl, chosen.str())) {
    setInternetError(KVT_ERROR_INTERNET_INVALID_URL);
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  traceInternet("Downloading descriptor file from " + shown(descriptorUrl));
  kvt::InternetFile descriptor = session.openUrl(descriptorUrl.text());
  if (!descriptor.isOpen()) {
    setInternetError(descriptor.error());
    traceInternet("Error Message : " + errorMessage_);
    if (descriptor.error() == KVT_ERROR_INTERNET_EXTENDED_ERROR) ErrorOut(12003, "InternetOpenURL");
    else traceInternet("Descriptor file not found in " + shown(descriptorUrl));
    return 0;
  }
  kvt::os::AtomicFile file(target);
  if (!file.open()) {
    setErrorMessage("Cannot create " + IString(target.string()));
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  CrLfWriter writer(file);
  bool written = true;
  const ReadResult read = readBody(descriptor, -1, descriptorCap, readPiece, [&](std::string_view piece) {
    written = writer.put(piece);
    return written;
  });
  descriptor.close();
  int result = 0;
  if (!read.ok) {
    // A descriptor cut short is not one: nothing is kept.
    setInternetError(read.error);
    traceInternet("Error Message : " + errorMessage_);
  } else if (!written || !file.commit(kvt::os::IfExists::Replace, kvt::os::AtomicFile::Sync::No)) {
    setErrorMessage("Cannot write " + IString(target.string()));
    traceInternet("Error Message : " + errorMessage_);
  } else {
    traceInternet("Descriptor file " + shown(descriptorUrl) + " downloaded");
    result = 1;
  }
  if (!result) file.discard();
  debug_file << "ADescriptor::getDescriptorUsingFtp() exit" << std::endl;
  return result;
}

// ---- Site listing ---------------------------------------------------------------

int ADescriptor::DirectoriesOnInternetSite(IString hostPart)
{
  debug_file << "ADescriptor::DirectoriesOnInternetSite() entry." << std::endl;
  siteShelfNames_.clear();
  siteDirectories_.clear();
  if (!pathSet_) pathSet_ = std::make_unique<std::vector<std::unique_ptr<APathObject>>>();
  listBuffer_.assign(readPiece, '\0');
  // Any scheme but HTTP is listed as an FTP site.
  const kvt::InternetUrl site("ftp://" + hostPart.str());
  if (!site.isValid()) {
    setInternetError(site.error());
    traceInternet("No files/folders in ftp://" + IString(kvt::InternetUrl::stripCredentials(hostPart.str())) + "/");
    return searchFlag_ = 0;
  }
  // The address as the path set and the traces show it: after "ftp://",
  // without user:password and without a final "/".
  std::string address = site.displayText().substr(std::string("ftp://").size());
  while (!address.empty() && address.back() == '/') address.pop_back();
  listSiteDirectory(site, IString(address), 0);
  debug_file << "ADescriptor::DirectoriesOnInternetSite() exit, searchFlag " << searchFlag_ << std::endl;
  return searchFlag_;
}

int ADescriptor::listSiteDirectory(const kvt::InternetUrl &directory, const IString &address, int depth)
{
  const IString shownUrl = "ftp://" + address + "/";
  std::string key = directory.path();
  while (!key.empty() && key.back() == '/') key.pop_back();
  if (!siteDirectories_.insert(key).second) {
    traceInternet("Directory listed before: " + shownUrl);
    return searchFlag_;
  }
  traceInternet("Searching softcopy files in " + shownUrl + " ...");
  const kvt::InternetFind find = openInternetSession().findFiles(directory.text());
  if (!find.isOpen()) {
    setInternetError(find.error());
    if (find.error() == KVT_ERROR_INTERNET_EXTENDED_ERROR) {
      kvt::setInternetLastResponseInfo(find.lastResponse());
      ErrorOut(12003, "InternetOpenURL");
      searchFlag_ = 1;
    } else {
      traceInternet("No files/folders in " + shownUrl);
      searchFlag_ = 0;
    }
    return searchFlag_;
  }
  for (const kvt::InternetDirEntry &entry : find.entries()) {
    const IString name(entry.name);
    if (entry.name == "." || entry.name == "..") continue;
    if (!kvt::os::isSafeLeafName(entry.name)) {
      traceInternet("Name skipped, it cannot be a local name: " + shownUrl + name);
      continue;
    }
    if (entry.isDirectory) {
      if (depth + 1 > maxSiteDepth) {
        traceInternet("Directory skipped, deeper than " + IString(maxSiteDepth) + " levels: " + shownUrl + name);
        continue;
      }
      kvt::InternetUrl sub = directory;
      if (appendPath(sub, entry.name)) listSiteDirectory(sub, address + "/" + name, depth + 1);
      continue;
    }
    const IString type = typeOf(name);
    const double size = static_cast<double>(entry.size);
    if (type == "BOOK" || type == "BKINDEX" || type == "BOO" || type == "BKI") {
      traceInternet("Found softcopy file " + shownUrl + name);
      pathSet_->push_back(std::make_unique<APathObject>(name, type, address, size));
    } else if (type == "BKS" || type == "BKSHELF") {
      takeSiteShelf(directory, address, name, type, size);
    }
  }
  searchFlag_ = 1;
  return searchFlag_;
}

void ADescriptor::takeSiteShelf(const kvt::InternetUrl &directory, const IString &address, const IString &name,
                                const IString &type, double size)
{
  const IString shownUrl = "ftp://" + address + "/" + name;
  traceInternet("Found softcopy file " + shownUrl);
  // Shelves of one name would share one file in the temporary directory.
  if (siteShelfNames_.count(IString::upperCase(name).str())) {
    traceInternet("Shelf skipped, a shelf of this name was taken before: " + shownUrl);
    return;
  }
  const auto settings = kvt::descriptor::profileSettings();
  const auto target = kvt::os::joinLeafName(settings.tempDirectory.text().str(), name.str());
  kvt::InternetUrl url = directory;
  if (!target || !appendPath(url, name.str())) {
    traceInternet("Shelf skipped, its name cannot be a local name: " + shownUrl);
    return;
  }
  kvt::InternetFile shelf = openInternetSession().openUrl(url.text());
  if (!shelf.isOpen()) {
    setInternetError(shelf.error());
    traceInternet("Error Message : " + errorMessage_);
    if (shelf.error() == KVT_ERROR_INTERNET_EXTENDED_ERROR) ErrorOut(12003, "InternetOpenURL");
    traceInternet("Shelf file " + name + " not downloaded");
    searchFlag_ = 0;
    return;
  }
  kvt::os::AtomicFile file(*target);
  if (!file.open()) {
    setErrorMessage("Cannot create " + IString(target->string()));
    traceInternet("Error Message : " + errorMessage_);
    searchFlag_ = 0;
    return;
  }
  traceInternet("Downloading shelf file " + shownUrl);
  CrLfWriter writer(file);
  std::string converted;
  int ascii = -1;  // decided on the first chunk
  bool written = true;
  const ReadResult read = readBody(shelf, -1, shelfCap, readPiece - 1, [&](std::string_view chunk) {
    if (ascii < 0) {
      // EBCDIC text has its letters at 0x81 and above and no LF byte.
      const bool high = std::any_of(chunk.begin(), chunk.end(), [](char c) { return (c & 0x80) != 0; });
      ascii = !high || chunk.find('\n') != std::string_view::npos;
      debug_file << "ADescriptor: shelf " << name << (ascii ? " is ASCII" : " is EBCDIC") << std::endl;
    }
    if (ascii) {
      written = writer.put(chunk);
    } else {
      converted.clear();
      EBCDICtoASCII(chunk, converted);
      written = writer.put(converted);
    }
    return written;
  });
  shelf.close();
  if (!read.ok || !written || !file.commit(kvt::os::IfExists::Replace, kvt::os::AtomicFile::Sync::No)) {
    if (!read.ok) setInternetError(read.error);
    else setErrorMessage("Cannot write " + IString(target->string()));
    traceInternet("Error Message : " + errorMessage_);
    traceInternet("Shelf file " + name + " not downloaded");
    file.discard();
    searchFlag_ = 0;
    return;
  }
  traceInternet("Shelf file " + name + " downloaded");
  siteShelfNames_.insert(IString::upperCase(name).str());
  pathSet_->push_back(std::make_unique<APathObject>(name, type, address, size));
  ++shelfCount_;
}

int ADescriptor::DirectoriesOnHttp(IString hostPart)
{
  traceInternet("Searching http://" + shownHost(hostPart) + "/ ...");
  // A web page carries no directory entries: nothing is recorded.
  return 0;
}

void ADescriptor::EBCDICtoASCII(std::string_view chunk, std::string &out)
{
  out.reserve(out.size() + chunk.size());
  for (char c : chunk) out += kvt::descriptor::ebcdicToAscii(static_cast<unsigned char>(c));
}

// ---- Single shelves over HTTP ------------------------------------------------------

int ADescriptor::getShelfFromInternetSite(fileObject *object)
{
  if (!object) return 0;
  debug_file << "ADescriptor::getShelfFromInternetSite() entry" << std::endl;
  const auto settings = kvt::descriptor::profileSettings();
  const IString objectPath = IString::lowerCase(object->filePath());
  const IString address = settings.lastInternetAddress.text();
  const std::size_t scheme = address.indexOf("://");
  const IString host = scheme ? address.subString(scheme + 3) : address;
  auto failed = [&](unsigned long number) {
    setInternetError(number);
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  };

  traceInternet("Connecting to " + shownHost(host));
  const kvt::HttpConnection connection = openInternetSession().connect(host.str(), 80);
  if (!connection.isValid()) return failed(connection.error());
  traceInternet("Making connection to get shelf file " + objectPath);
  kvt::InternetFile request = connection.openRequest("GET", objectPath.str());
  if (request.error()) return failed(request.error());
  traceInternet("Sending request to get shelf file " + objectPath);
  if (!request.send()) return failed(request.error());
  const long status = request.statusCode();
  if (status != 200) {
    setErrorMessage(internetErrorText(static_cast<int>(status)));
    traceInternet("Error Message : " + errorMessage_);
    traceInternet("Error in getting file (file does not exist) " + objectPath);
    return 0;
  }
  const std::int64_t length = request.contentLength();
  if (length >= 0) {
    char sizeText[64];
    std::snprintf(sizeText, sizeof sizeText, "%.2f", static_cast<double>(length) / 1000000.0);
    // 1e-9: the two-place texts of equal sizes may differ in their last bit.
    if (std::fabs(std::atof(sizeText) - object->size()) > 0.01 + 1e-9) {
      setErrorMessage("This file is corrupt and will not be downloaded");
      traceInternet("Error Message : " + errorMessage_ + " " + objectPath);
      return 0;
    }
  }
  const auto target = kvt::os::joinLeafName(settings.tempDirectory.text().str(), object->fileName().str());
  if (!target) {
    setErrorMessage("The shelf's file name cannot be a local name: " + object->fileName());
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  kvt::os::AtomicFile file(*target);
  if (!file.open()) {
    setErrorMessage("Cannot create " + IString(target->string()));
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  traceInternet("Downloading shelf file " + objectPath);
  CrLfWriter writer(file);
  bool ended = false;  // at the first NUL
  bool written = true;
  char last = '\n';
  const ReadResult read = readBody(request, length, shelfCap, readPiece - 1, [&](std::string_view piece) {
    const std::size_t nul = piece.find('\0');
    if (nul != std::string_view::npos) {
      piece = piece.substr(0, nul);
      ended = true;
    }
    if (!piece.empty()) last = piece.back();
    written = writer.put(piece);
    return written && !ended;
  });
  // The last line keeps its text and gets its line end.
  if (read.ok && written && last != '\n') written = writer.put("\n");
  if (!read.ok || !written || !file.commit(kvt::os::IfExists::Replace, kvt::os::AtomicFile::Sync::No)) {
    file.discard();
    if (!read.ok) return failed(read.error);
    setErrorMessage("Cannot write " + IString(target->string()));
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  traceInternet("Shelf file " + objectPath + " downloaded");
  return 1;
}
