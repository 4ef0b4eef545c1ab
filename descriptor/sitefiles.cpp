/*
 * Builds the addresses of a site's files, opens them and explains failures. siteUrl turns a typed
 * address into a URL with its logon; openSiteFile then joins that URL with a relative path, opens
 * the result and, on a refused logon, asks for a password and tries again. Each attempt yields a
 * SiteFile whose error field holds either an HTTP status or an internet error number, and the
 * retry decisions read that field together with the reason text. The logon state is kept by the
 * foundation library, while the caller's URL carries the current password from one file to the
 * next.
 */
#include "descriptor/sitefiles.h"

#include "descriptor/interneterrortext.h"
#include "foundation/sitelogon.h"
#include "platform/inet/interneterror.h"
#include "platform/inet/internetsession.h"

namespace kvt::descriptor {

namespace {

constexpr long httpNotFound = 404;
constexpr long httpUnauthorized = 401;

std::string lowerCase(std::string text)
{
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a signed char above 127 would give.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The first line of a server reply, without its line end.
std::string firstReplyLine(const std::string &reply)
{
  // Without a line end find_first_of gives npos, and substr then takes the whole reply.
  std::string line = reply.substr(0, reply.find_first_of("\r\n"));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Makes one request and folds both kinds of failure, no connection and a bad HTTP status, into
// error and reason.
SiteFile open(const kvt::InternetSession &session, const kvt::InternetUrl &url)
{
  SiteFile result;
  result.shown = url.displayText();
  result.file = session.openUrl(url.text());
  if (!result.file.isOpen()) {
    // An unopened file without an error number still gets a nonzero one, since ok() takes 0 for
    // success.
    result.error = result.file.error() ? result.file.error() : KVT_ERROR_INTERNET_INTERNAL_ERROR;
    const std::string reply = firstReplyLine(result.file.lastResponse());
    result.reason = internetErrorText(static_cast<int>(result.error));
    // For an extended error the server's reply replaces the general text; isNotFound relies on
    // this to find the FTP code at its start.
    if (!reply.empty() && result.error == KVT_ERROR_INTERNET_EXTENDED_ERROR) result.reason = IString(reply);
    // A refused logon names the server's own words.
    if (!reply.empty() && result.error == KVT_ERROR_INTERNET_LOGIN_FAILURE) result.reason += " (" + IString(reply) + ")";
    return result;
  }
  const long status = result.file.statusCode();
  // Status 0 counts as no status and passes as success. A 404 becomes error 404 with a reason
  // starting "404 ", and the file is closed so that the server's error page is not read as data.
  if (status != 0 && (status < 200 || status > 299)) {
    result.error = static_cast<unsigned long>(status);
    result.reason = IString(static_cast<int>(status)) + " " + internetErrorText(static_cast<int>(status));
    result.file.close();
  }
  return result;
}

bool isNotFound(const SiteFile &file)
{
  if (file.error == static_cast<unsigned long>(httpNotFound)) return true;
  // rfind with position 0 tests only the start of the text, so "550 No such file" matches and a
  // 550 further on does not.
  return file.error == KVT_ERROR_INTERNET_EXTENDED_ERROR && file.reason.str().rfind("550", 0) == 0;
}

}  // namespace

IString SiteFile::message() const { return IString(shown) + ": " + reason; }

std::optional<kvt::InternetUrl> siteUrl(const IString &address)
{
  // The logon is added before parsing, so the resulting URL already carries it for the transfer.
  kvt::InternetUrl url(kvt::foundation::siteAddressWithLogon(address).str());
  if (!url.isValid()) return std::nullopt;
  const std::string scheme = url.scheme();
  if (scheme != "http" && scheme != "ftp") return std::nullopt;
  if (kvt::foundation::siteLogonCancelled(IString(url.text()))) return std::nullopt;
  return url;
}

IString siteUrlRefusal(const IString &address)
{
  // Credentials are stripped first, because both messages below show the address.
  const IString shown(kvt::InternetUrl::stripCredentials(address.str()));
  if (kvt::foundation::siteLogonCancelled(address)) return shown + ": Logon cancelled, nothing was fetched";
  return "The internet address " + shown + " " + siteAddressFault(address);
}

IString siteAddressFault(const IString &address) { return kvt::foundation::siteAddressFault(address); }

IString siteAddress(const IString &text, const char *scheme)
{
  return IString(kvt::InternetUrl::withDefaultScheme(text.str(), scheme));
}

// Appends the parts of relative to the site's path one by one: "/books/" with "a\b.txt" gives
// "/books/a/b.txt". Empty parts are skipped, so doubled or leading separators do no harm.
std::optional<kvt::InternetUrl> siteFileUrl(const kvt::InternetUrl &site, const std::string &relative)
{
  std::string path = site.path();
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    // A file of the site stays below the site's path.
    if (part == "..") return std::nullopt;
    // Only the new parts are encoded; the site's path is taken as encoded already, which is why
    // setPath is told Encoded below.
    if (!part.empty() && part != ".") path += "/" + kvt::InternetUrl::encodedSegment(part);
    start = end + 1;
  }
  // A directory keeps its final "/": a web server answers its page there.
  const std::string sitePath = site.path();
  const bool directory = relative.empty() ? !sitePath.empty() && sitePath.back() == '/'
                                          : relative.back() == '/' || relative.back() == '\\';
  if (directory || path.empty()) path += "/";
  kvt::InternetUrl url = site;
  if (!url.setPath(path, kvt::InternetUrl::PathText::Encoded)) return std::nullopt;
  return url;
}

bool isLogonRefusal(const kvt::InternetUrl &site, unsigned long error)
{
  // Without a user there is no logon to refuse, so a 401 is then an ordinary error.
  if (site.user().empty()) return false;
  return error == KVT_ERROR_INTERNET_LOGIN_FAILURE ||
         (site.scheme() == "http" && error == static_cast<unsigned long>(httpUnauthorized));
}

bool logonAgain(kvt::InternetUrl &site, const IString &reason)
{
  // The old password must be dropped before the next line asks, or the refused one could come
  // back.
  kvt::foundation::refuseSitePassword(IString(site.text()), reason);
  const auto password = kvt::foundation::sitePassword(IString(site.text()));
  return password && site.setLogon(site.user(), password->str());
}

SiteFile openSiteFile(const kvt::InternetSession &session, kvt::InternetUrl &site, const std::string &relative)
{
  // Ends on success, on an error other than a logon refusal, or when no new password is given.
  // Since site is changed in place, later files use the accepted password.
  for (;;) {
    SiteFile opened = openSiteFileOnce(session, site, relative);
    if (opened.ok() || !isLogonRefusal(site, opened.error) || !logonAgain(site, opened.reason)) return opened;
  }
}

SiteFile openSiteFileOnce(const kvt::InternetSession &session, const kvt::InternetUrl &site, const std::string &relative)
{
  const auto url = siteFileUrl(site, relative);
  if (!url) {
    SiteFile result;
    result.shown = site.displayText();
    result.error = KVT_ERROR_INTERNET_INVALID_URL;
    result.reason = internetErrorText(static_cast<int>(result.error));
    return result;
  }
  SiteFile first = open(session, *url);
  const std::string lower = lowerCase(relative);
  // A second request is made only if lower case changes the path; the site's own path keeps its
  // case.
  if (first.ok() || !isNotFound(first) || lower == relative) return first;
  const auto lowerUrl = siteFileUrl(site, lower);
  if (!lowerUrl) return first;
  SiteFile second = open(session, *lowerUrl);
  // Not found in either case: the message names the address as given.
  if (!second.ok() && isNotFound(second)) return first;
  return second;
}

bool isShelfText(std::string_view text)
{
  if (text.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(" \t");
    // Eight is the length of "bkshelf="; the check keeps shorter lines from being compared.
    if (first != std::string_view::npos && line.size() - first >= 8 &&
        lowerCase(std::string(line.substr(first, 8))) == "bkshelf=")
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace kvt::descriptor
