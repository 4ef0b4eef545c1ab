#pragma once

// Files of an internet site. A site address is a URL, "http://host[:port]/
// path" or "ftp://[user@]host[:port]/path"; every file of the site (master
// descriptor, descriptor, shelf, book) is fetched with the site's scheme,
// host, port and logon, below the site's path. A medium path's "\"
// separators become "/"; its case is kept, and where the server answers
// "not found" the lower-case form is asked for once.

#include <optional>
#include <string>

#include "foundation/sourceaddresses.h"
#include "platform/base/istring.h"
#include "platform/inet/internetfile.h"
#include "platform/inet/interneturl.h"

namespace kvt {
class InternetSession;
}

namespace kvt::descriptor {

using kvt::foundation::siteSchemesText;

// The site's address, parsed, with the logon of its user for the transfer
// (its password may be asked for in a logon window); none for an address
// that is not an http or ftp URL, or whose logon the user cancelled.
std::optional<kvt::InternetUrl> siteUrl(const IString &address);
// Why siteUrl gave none for address, as a message naming the address
// (its password masked) and its fault.
IString siteUrlRefusal(const IString &address);
// What is wrong with address as a site's address ("names no host", "does
// not begin with http:// or ftp://"); empty when there is nothing.
IString siteAddressFault(const IString &address);
// A site's address from what was typed: text, with "<scheme>://" before it
// when it has none; a mistyped scheme ("ftp//host") is kept to be refused.
IString siteAddress(const IString &text, const char *scheme);

// The address of the file at relative (a medium path or a path of the
// site, "\" or "/" separated) below the site's path; "." parts are left
// out, and a ".." part gives none.
std::optional<kvt::InternetUrl> siteFileUrl(const kvt::InternetUrl &site, const std::string &relative);

// A file of a site opened for reading, or why not.
struct SiteFile {
  kvt::InternetFile file;
  std::string shown;        // the address asked for last, without logon
  unsigned long error = 0;  // 0: open, the data follows; else an HTTP status or an internet error
  IString reason;           // the server's reason: its status or reply, or the error's text
  bool ok() const { return error == 0; }
  // "<address>: <reason>", for messages.
  IString message() const;
};

// Opens relative on the site; a "not found" answer (HTTP 404, FTP 550)
// asks for the lower-case form once. When the site refuses the logon of
// its user, the password is forgotten and asked for again (logonAgain),
// site takes the new one and the file is asked for again, until the site
// takes one or none is given; the refusal then is the file's error.
SiteFile openSiteFile(const kvt::InternetSession &session, kvt::InternetUrl &site, const std::string &relative);
// One attempt, without asking for a password again.
SiteFile openSiteFileOnce(const kvt::InternetSession &session, const kvt::InternetUrl &site, const std::string &relative);

// Whether error is the site's refusal of the logon of site's user.
bool isLogonRefusal(const kvt::InternetUrl &site, unsigned long error);
// After such a refusal (reason: the site's answer): the held or saved
// password is forgotten and the logon prompt asked; true with site's
// password replaced by the one given, false when none was (cancelled, no
// prompt installed).
bool logonAgain(kvt::InternetUrl &site, const IString &reason);

// A shelf's text is a shelf when it holds no NUL byte and a "BKSHELF="
// line (case ignored, blanks before it allowed).
bool isShelfText(std::string_view text);

}  // namespace kvt::descriptor
