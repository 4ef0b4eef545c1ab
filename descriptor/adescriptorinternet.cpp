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
#include <set>
#include <cctype>

#include "descriptor/adescfilelistwindow.h"
#include "descriptor/adescriptor.h"
#include "descriptor/descriptorformat.h"
#include "descriptor/interneterrortext.h"
#include "descriptor/sitefiles.h"
#include "foundation/atracestream.h"
#include "foundation/fileobject.h"
#include "foundation/texts.h"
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
  // The site's address: a URL, or a host with an optional path.
  const IString address = kvt::descriptor::siteAddress(host, "http");
  int result = 0;
  auto failed = [&](const IString &what, const kvt::descriptor::SiteFile &file) {
    setErrorMessage(file.message());
    traceInternet(what + " - " + IString(static_cast<int>(file.error)));
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  };

  auto site = kvt::descriptor::siteUrl(address);
  if (!site) {
    setErrorMessage(kvt::descriptor::siteUrlRefusal(address));
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  const IString hostShown = IString(site->host()) + (site->port() == 80 ? IString() : ":" + IString(static_cast<int>(site->port())));
  traceInternet("Connecting to " + hostShown);
  kvt::InternetSession &session = openInternetSession();

  const std::string authority = IString::upperCase(hostShown).str();
  const IString masterPath = IString::upperCase(kvt::descriptor::publicationHost()).str() == authority
                                 ? "/epubs/df/kvtvask.des"
                                 : "/kvtvask.des";
  // The master's address as traced: below the site's path, without logon.
  const auto masterUrl = kvt::descriptor::siteFileUrl(*site, masterPath.str());
  const IString masterShown = masterUrl ? IString(masterUrl->displayText()) : masterPath;
  traceInternet("Searching for master descriptor file " + masterShown);
  kvt::descriptor::SiteFile master = kvt::descriptor::openSiteFile(session, *site, masterPath.str());
  if (!master.ok()) return failed("Error reading master descriptor file " + masterShown, master);

  // A medium served as it lies keeps its own descriptor there: its first
  // word tells it apart, and it is then fetched as the chosen descriptor.
  std::string masterText;
  bool mediumDescriptor = false;
  const ReadResult masterRead =
      readBody(master.file, -1, masterCap, readPiece, [&](std::string_view piece) {
        masterText.append(piece);
        const auto word = firstWord(masterText, false);
        mediumDescriptor = word && *word == "PACKAGE";
        return !mediumDescriptor;
      });
  master.file.close();
  if (!masterRead.ok) {
    setInternetError(masterRead.error);
    setErrorMessage(IString(master.shown) + ": " + errorMessage_);
    traceInternet("Error reading master descriptor file " + masterShown);
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  IString chosen;
  if (mediumDescriptor) {
    traceInternet("Descriptor file of a medium " + masterShown + " found");
    chosen = masterPath;
  } else {
    masterText = untilNul(std::move(masterText));
    debug_file << "ADescriptor::getDescriptorUsingHttp() master: " << masterText << std::endl;
    if (firstWord(masterText, true).value_or("") != "FILENAME") {
      setErrorMessage(IString(master.shown) + ": not a master descriptor file nor a medium's descriptor file");
      traceInternet("Invalid master descriptor file " + masterShown);
      return 0;
    }
    traceInternet("Master descriptor file " + masterShown + " found");
    if (chooseCategory(IString(masterText), chosen) == 0 || chosen.isEmpty()) return 0;
  }

  traceInternet("Sending request to get descriptor file " + chosen);
  kvt::descriptor::SiteFile descriptorFile = kvt::descriptor::openSiteFile(session, *site, chosen.str());
  if (!descriptorFile.ok()) return failed("Error reading descriptor file " + chosen, descriptorFile);
  kvt::InternetFile &request = descriptorFile.file;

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
    setInternetError(read.error);
    setErrorMessage(IString(descriptorFile.shown) + ": " + errorMessage_);
    traceInternet("Error reading descriptor file " + chosen);
    traceInternet("Error Message : " + errorMessage_);
  } else if (!valid) {
    setErrorMessage(IString(descriptorFile.shown) + ": not a descriptor file");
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

  const IString siteAddress = kvt::descriptor::siteAddress(address, "ftp");
  auto site = kvt::descriptor::siteUrl(siteAddress);
  if (!site) {
    setErrorMessage(kvt::descriptor::siteUrlRefusal(siteAddress));
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  // Reports a file that failed: the message names the address and the
  // server's reason; the server's reply goes to the trace.
  auto failed = [&](const kvt::descriptor::SiteFile &file, const IString &what) {
    if (file.error == KVT_ERROR_INTERNET_EXTENDED_ERROR) {
      kvt::setInternetLastResponseInfo(file.file.lastResponse());
      ErrorOut(12003, "InternetOpenURL");
    } else {
      traceInternet("Error reading " + what + IString(file.shown));
    }
    setErrorMessage(file.message());
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  };
  const auto masterUrl = kvt::descriptor::siteFileUrl(*site, "df/kvtvask.des");
  traceInternet("Searching for master descriptor file " +
                IString(masterUrl ? masterUrl->displayText() : site->displayText()));
  kvt::descriptor::SiteFile master = kvt::descriptor::openSiteFile(session, *site, "df/kvtvask.des");
  if (!master.ok()) return failed(master, "master descriptor file ");
  std::string masterText;
  const ReadResult masterRead = readBody(master.file, -1, masterCap, readPiece, [&](std::string_view piece) {
    masterText.append(piece);
    return true;
  });
  master.file.close();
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

  kvt::descriptor::SiteFile descriptorFile = kvt::descriptor::openSiteFile(session, *site, chosen.str());
  traceInternet("Downloading descriptor file from " + IString(descriptorFile.shown));
  if (!descriptorFile.ok()) return failed(descriptorFile, "descriptor file ");
  kvt::InternetFile &descriptor = descriptorFile.file;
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
    setErrorMessage(IString(descriptorFile.shown) + ": " + errorMessage_);
    traceInternet("Error Message : " + errorMessage_);
  } else if (!written || !file.commit(kvt::os::IfExists::Replace, kvt::os::AtomicFile::Sync::No)) {
    setErrorMessage("Cannot write " + IString(target.string()));
    traceInternet("Error Message : " + errorMessage_);
  } else {
    traceInternet("Descriptor file " + IString(descriptorFile.shown) + " downloaded");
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
  // The site's address: a URL, or (as an FTP site) a host with a path.
  const IString address = kvt::descriptor::siteAddress(hostPart, "ftp");
  auto site = kvt::descriptor::siteUrl(address);
  if (!site) {
    const IString shownAddress(kvt::InternetUrl::stripCredentials(address.str()));
    setErrorMessage(kvt::descriptor::siteUrlRefusal(address));
    traceInternet("No files/folders in " + shownAddress);
    return searchFlag_ = 0;
  }
  kvt::InternetUrl root = *site;
  std::string path = root.path();
  if (path.empty() || path.back() != '/') root.setPath(path + "/", kvt::InternetUrl::PathText::Encoded);
  // Files are recorded with their directory below the site's path.
  if (site->scheme() == "http") listHttpDirectory(root, "/", 0);
  else listSiteDirectory(root, "/", 0);
  debug_file << "ADescriptor::DirectoriesOnInternetSite() exit, searchFlag " << searchFlag_ << std::endl;
  return searchFlag_;
}

int ADescriptor::listSiteDirectory(kvt::InternetUrl directory, const IString &relative, int depth)
{
  std::string shownText = directory.displayText();
  if (shownText.empty() || shownText.back() != '/') shownText += '/';
  const IString shownUrl(shownText);
  std::string key = directory.path();
  while (!key.empty() && key.back() == '/') key.pop_back();
  if (!siteDirectories_.insert(key).second) {
    traceInternet("Directory listed before: " + shownUrl);
    return searchFlag_;
  }
  traceInternet("Searching softcopy files in " + shownUrl + " ...");
  kvt::InternetFind find = openInternetSession().findFiles(directory.text());
  // The server's reason a listing was not made: its reply where it gave one.
  auto reasonOf = [&](const kvt::InternetFind &failed) {
    setInternetError(failed.error());
    const std::string reply = failed.lastResponse().substr(0, failed.lastResponse().find_first_of("\r\n"));
    if (reply.empty()) return errorMessage_;
    if (failed.error() == KVT_ERROR_INTERNET_EXTENDED_ERROR) return IString(reply);
    if (failed.error() == KVT_ERROR_INTERNET_LOGIN_FAILURE) return errorMessage_ + " (" + IString(reply) + ")";
    return errorMessage_;
  };
  while (!find.isOpen() && kvt::descriptor::isLogonRefusal(directory, find.error()) &&
         kvt::descriptor::logonAgain(directory, reasonOf(find)))
    find = openInternetSession().findFiles(directory.text());
  if (!find.isOpen()) {
    const IString reason = reasonOf(find);
    if (find.error() == KVT_ERROR_INTERNET_EXTENDED_ERROR) {
      kvt::setInternetLastResponseInfo(find.lastResponse());
      ErrorOut(12003, "InternetOpenURL");
      searchFlag_ = 1;
    } else {
      traceInternet("No files/folders in " + shownUrl);
      searchFlag_ = 0;
    }
    setErrorMessage(shownUrl + ": " + reason);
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
      if (appendPath(sub, entry.name + "/")) listSiteDirectory(sub, relative + name + "/", depth + 1);
      continue;
    }
    const IString type = typeOf(name);
    const double size = static_cast<double>(entry.size);
    if (type == "BOOK" || type == "BKINDEX" || type == "BOO" || type == "BKI") {
      traceInternet("Found softcopy file " + shownUrl + name);
      pathSet_->push_back(std::make_unique<APathObject>(name, type, relative, size));
    } else if (type == "BKS" || type == "BKSHELF") {
      takeSiteShelf(directory, relative, name, type, size);
    }
  }
  searchFlag_ = 1;
  return searchFlag_;
}

namespace {

// The names a web server's directory page links to: relative links of one
// segment, a final "/" for a directory; decoded. Queries, fragments,
// absolute links, parent links and other hosts are no entries.
std::vector<std::string> linkedNames(const std::string &page)
{
  std::vector<std::string> names;
  std::set<std::string> seen;
  std::size_t at = 0;
  for (;;) {
    at = page.find("href=\"", at);
    if (at == std::string::npos) break;
    at += 6;
    const std::size_t end = page.find('"', at);
    if (end == std::string::npos) break;
    const std::string link = page.substr(at, end - at);
    at = end + 1;
    if (link.empty() || link.find_first_of("?#:") != std::string::npos || link[0] == '/' || link[0] == '.') continue;
    const std::size_t slash = link.find('/');
    if (slash != std::string::npos && slash + 1 != link.size()) continue;
    std::string name;
    for (std::size_t i = 0; i < link.size(); ++i) {
      if (link[i] == '%' && i + 2 < link.size() && std::isxdigit(static_cast<unsigned char>(link[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(link[i + 2]))) {
        name += static_cast<char>(std::stoi(link.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else if (link.compare(i, 5, "&amp;") == 0) {
        name += '&';
        i += 4;
      } else {
        name += link[i];
      }
    }
    if (seen.insert(name).second) names.push_back(name);
  }
  return names;
}

}  // namespace

int ADescriptor::listHttpDirectory(const kvt::InternetUrl &listed, const IString &relative, int depth)
{
  // A web server answers a directory's page at its final "/".
  kvt::InternetUrl directory = listed;
  if (const std::string path = directory.path(); path.empty() || path.back() != '/')
    directory.setPath(path + "/", kvt::InternetUrl::PathText::Encoded);
  const IString shownUrl(directory.displayText());
  if (!siteDirectories_.insert(directory.path()).second) return searchFlag_;
  traceInternet("Searching softcopy files in " + shownUrl + " ...");
  kvt::descriptor::SiteFile page = kvt::descriptor::openSiteFile(openInternetSession(), directory, "");
  std::string text;
  ReadResult read{true, 0};
  if (page.ok())
    read = readBody(page.file, -1, masterCap, readPiece, [&](std::string_view piece) {
      text.append(piece);
      return true;
    });
  page.file.close();
  if (!page.ok() || !read.ok) {
    if (!page.ok()) setErrorMessage(page.message());
    else {
      setInternetError(read.error);
      setErrorMessage(shownUrl + ": " + errorMessage_);
    }
    traceInternet("No files/folders in " + shownUrl);
    traceInternet("Error Message : " + errorMessage_);
    return searchFlag_ = 0;
  }
  // Books that could not be listed, each with the server's reason: shown
  // in one box when the directory is done.
  std::vector<IString> notListed;
  for (const std::string &link : linkedNames(text)) {
    const bool isDirectory = link.back() == '/';
    const std::string leaf = isDirectory ? link.substr(0, link.size() - 1) : link;
    const IString name(leaf);
    if (!kvt::os::isSafeLeafName(leaf)) continue;
    if (isDirectory) {
      if (depth + 1 > maxSiteDepth) {
        traceInternet("Directory skipped, deeper than " + IString(maxSiteDepth) + " levels: " + shownUrl + name);
        continue;
      }
      kvt::InternetUrl sub = directory;
      if (appendPath(sub, leaf + "/")) listHttpDirectory(sub, relative + name + "/", depth + 1);
      continue;
    }
    const IString type = typeOf(name);
    const bool book = type == "BOOK" || type == "BKINDEX" || type == "BOO" || type == "BKI";
    if (!book && type != "BKS" && type != "BKSHELF") continue;
    // A page gives no sizes: the server's length of each file does, for a
    // book from its headers alone; a shelf is read here anyway.
    kvt::InternetUrl url = directory;
    if (!appendPath(url, leaf)) continue;
    if (book) {
      const std::optional<double> size = siteBookLength(url, notListed);
      if (!size) continue;
      traceInternet("Found softcopy file " + IString(url.displayText()));
      pathSet_->push_back(std::make_unique<APathObject>(name, type, relative, *size));
      continue;
    }
    kvt::InternetFile file = openInternetSession().openUrl(url.text());
    const long status = file.isOpen() ? file.statusCode() : 0;
    if (!file.isOpen() || status < 200 || status > 299) {
      traceInternet("Softcopy file not read: " + IString(url.displayText()));
      continue;
    }
    const double size = static_cast<double>(std::max<std::int64_t>(file.contentLength(), 0));
    takeSiteShelf(directory, relative, name, type, size, &file);
  }
  if (!notListed.empty()) {
    IString text = "Softcopy files not listed:";
    for (const IString &line : notListed) text += "\n" + line;
    showErrorMessage("%s", text.str().c_str());
  }
  return searchFlag_ = 1;
}

std::optional<double> ADescriptor::siteBookLength(const kvt::InternetUrl &url, std::vector<IString> &notListed)
{
  const IString shown(url.displayText());
  // HEAD gives the length without the body. A server that refuses HEAD (405,
  // 501, any status outside 200-299) is asked with GET, whose body is not
  // read; a length that neither gives lists the book with its size unknown
  // (0).
  // A site that refused the method itself is not asked with HEAD again.
  const std::string site = url.scheme() + "://" + url.host() + ":" + std::to_string(url.port());
  if (!headRefusingSites_.count(site)) {
    kvt::InternetFile head = openInternetSession().headUrl(url.text());
    const long headStatus = head.isOpen() ? head.statusCode() : 0;
    if (head.isOpen() && headStatus >= 200 && headStatus <= 299)
      return static_cast<double>(std::max<std::int64_t>(head.contentLength(), 0));
    head.close();
    if (headStatus == 405 || headStatus == 501) headRefusingSites_.insert(site);
    traceInternet("No length from HEAD (" +
                  (headStatus ? IString(static_cast<int>(headStatus)) : IString(static_cast<int>(head.error()))) +
                  "), asking with GET: " + shown);
  }
  kvt::InternetFile get = openInternetSession().openUrl(url.text());
  const long status = get.isOpen() ? get.statusCode() : 0;
  if (get.isOpen() && status >= 200 && status <= 299) {
    const double size = static_cast<double>(std::max<std::int64_t>(get.contentLength(), 0));
    get.close();
    return size;
  }
  const IString reason = status ? IString(static_cast<int>(status)) + " " + internetErrorText(static_cast<int>(status))
                                : internetErrorText(static_cast<int>(get.error()));
  get.close();
  traceInternet("Softcopy file not read: " + shown + ": " + reason);
  notListed.push_back(shown + ": " + reason);
  return std::nullopt;
}

void ADescriptor::takeSiteShelf(const kvt::InternetUrl &directory, const IString &relative, const IString &name,
                                const IString &type, double size, kvt::InternetFile *opened)
{
  kvt::InternetUrl url = directory;
  const bool named = appendPath(url, name.str());
  const IString shownUrl(url.displayText());
  traceInternet("Found softcopy file " + shownUrl);
  // Shelves of one name would share one file in the temporary directory.
  if (siteShelfNames_.count(IString::upperCase(name).str())) {
    traceInternet("Shelf skipped, a shelf of this name was taken before: " + shownUrl);
    return;
  }
  const auto settings = kvt::descriptor::profileSettings();
  const auto target = kvt::os::joinLeafName(settings.tempDirectory.text().str(), name.str());
  if (!target || !named) {
    traceInternet("Shelf skipped, its name cannot be a local name: " + shownUrl);
    return;
  }
  kvt::InternetFile shelf = opened ? std::move(*opened) : openInternetSession().openUrl(url.text());
  // A shelf that is not taken is shown in a box, as a file the transfer
  // cannot fetch is; the listing goes on without it.
  if (!shelf.isOpen()) {
    setInternetError(shelf.error());
    setErrorMessage(shownUrl + ": " + errorMessage_);
    traceInternet("Error Message : " + errorMessage_);
    if (shelf.error() == KVT_ERROR_INTERNET_EXTENDED_ERROR) ErrorOut(12003, "InternetOpenURL");
    traceInternet("Shelf file " + name + " not downloaded");
    showErrorMessage("%s", errorMessage_.str().c_str());
    searchFlag_ = 0;
    return;
  }
  traceInternet("Downloading shelf file " + shownUrl);
  const int saved = saveSiteShelf(shelf, *target, shownUrl, ShelfText::MayBeEbcdic);
  shelf.close();
  if (!saved) {
    traceInternet("Shelf file " + name + " not downloaded");
    showErrorMessage("%s", errorMessage_.str().c_str());
    searchFlag_ = 0;
    return;
  }
  traceInternet("Shelf file " + name + " downloaded");
  siteShelfNames_.insert(IString::upperCase(name).str());
  pathSet_->push_back(std::make_unique<APathObject>(name, type, relative, size));
  ++shelfCount_;
}

int ADescriptor::saveSiteShelf(kvt::InternetFile &shelf, const std::filesystem::path &target, const IString &shownUrl,
                               ShelfText text)
{
  std::string body;
  const ReadResult read = readBody(shelf, shelf.contentLength(), shelfCap, readPiece - 1, [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  });
  if (!read.ok) {
    setInternetError(read.error);
    setErrorMessage(shownUrl + ": " + errorMessage_);
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  // EBCDIC text has its letters at 0x81 and above and no LF byte; the first
  // chunk decides.
  const std::string_view head = std::string_view(body).substr(0, readPiece - 1);
  const bool high = std::any_of(head.begin(), head.end(), [](char c) { return (c & 0x80) != 0; });
  if (text == ShelfText::MayBeEbcdic && high && head.find('\n') == std::string_view::npos) {
    debug_file << "ADescriptor: shelf " << shownUrl << " is EBCDIC" << std::endl;
    std::string converted;
    EBCDICtoASCII(body, converted);
    body = std::move(converted);
  }
  if (!kvt::descriptor::isShelfText(body)) {
    setErrorMessage(shownUrl + ": This file is corrupt and will not be downloaded");
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  kvt::os::AtomicFile file(target);
  if (!file.open()) {
    setErrorMessage("Cannot create " + IString(target.string()));
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  CrLfWriter writer(file);
  bool written = writer.put(body);
  // The last line keeps its text and gets its line end.
  if (written && !body.empty() && body.back() != '\n') written = writer.put("\n");
  if (!written || !file.commit(kvt::os::IfExists::Replace, kvt::os::AtomicFile::Sync::No)) {
    file.discard();
    setErrorMessage("Cannot write " + IString(target.string()));
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  std::lock_guard lock(runShelvesMutex_);
  runShelves_.insert(target.string());
  return 1;
}

bool ADescriptor::shelfFetchedInThisRun(const IString &fileName) const
{
  const auto target = kvt::os::joinLeafName(kvt::descriptor::profileSettings().tempDirectory.text().str(),
                                            fileName.str());
  std::lock_guard lock(runShelvesMutex_);
  return target && runShelves_.count(target->string()) != 0;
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
  const IString objectPath = object->filePath();
  const IString address = settings.lastInternetAddress.text();
  auto site = kvt::descriptor::siteUrl(address);
  if (!site) {
    setErrorMessage(kvt::descriptor::siteUrlRefusal(address));
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  const auto target = kvt::os::joinLeafName(settings.tempDirectory.text().str(), object->fileName().str());
  if (!target) {
    setErrorMessage("The shelf's file name cannot be a local name: " + object->fileName());
    traceInternet("Error Message : " + errorMessage_);
    return 0;
  }
  traceInternet("Making connection to get shelf file " + objectPath);
  kvt::descriptor::SiteFile shelf = kvt::descriptor::openSiteFile(openInternetSession(), *site, objectPath.str());
  if (!shelf.ok()) {
    setErrorMessage(shelf.message());
    traceInternet("Error Message : " + errorMessage_);
    traceInternet("Error in getting file (file does not exist) " + objectPath);
    return 0;
  }
  const IString shownUrl(shelf.shown);
  const std::int64_t length = shelf.file.contentLength();
  if (length >= 0 && site->scheme() == "http") {
    char sizeText[64];
    std::snprintf(sizeText, sizeof sizeText, "%.2f", static_cast<double>(length) / 1000000.0);
    // 1e-9: the two-place texts of equal sizes may differ in their last bit.
    if (std::fabs(std::atof(sizeText) - object->size()) > 0.01 + 1e-9) {
      setErrorMessage(shownUrl + ": This file is corrupt and will not be downloaded");
      traceInternet("Error Message : " + errorMessage_);
      return 0;
    }
  }
  traceInternet("Downloading shelf file " + shownUrl);
  if (!saveSiteShelf(shelf.file, *target, shownUrl, ShelfText::Ascii)) return 0;
  traceInternet("Shelf file " + shownUrl + " downloaded");
  return 1;
}
