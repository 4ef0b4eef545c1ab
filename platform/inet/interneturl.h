// An internet address (http, https or ftp), parsed and built with libcurl's
// URL interface so that no part of it is pasted together from texts.
#pragma once

#include <memory>
#include <string>

namespace kvt {

class InternetUrl {
public:
  // An empty address, to be built with the setters.
  InternetUrl();
  // Parses `text`; blanks in it are taken as %20. See isValid() and error().
  explicit InternetUrl(const std::string &text);
  InternetUrl(const InternetUrl &other);
  InternetUrl &operator=(const InternetUrl &other);
  InternetUrl(InternetUrl &&other) noexcept;
  InternetUrl &operator=(InternetUrl &&other) noexcept;
  ~InternetUrl();

  // Valid: parsed (or built) with a host and one of the schemes http, https
  // and ftp. error() then is 0; otherwise KVT_ERROR_INTERNET_INVALID_URL or
  // KVT_ERROR_INTERNET_UNRECOGNIZED_SCHEME.
  bool isValid() const;
  unsigned long error() const;

  std::string scheme() const; // lower case
  std::string host() const;
  unsigned short port() const; // the address's own, else its scheme's
  std::string path() const;    // percent-encoded as in the address
  bool hasCredentials() const;
  // The user named in the address (decoded); empty when it names none.
  std::string user() const;
  bool hasPassword() const;
  // The password (decoded): for the transfer only, like text().
  std::string password() const;

  // The whole address, user and password included: for the transfer only,
  // never to be stored, traced or shown.
  std::string text() const;
  // The address without user, password and login options, its path as
  // typed (no ".." taken away); a logon that stands in its path (a
  // mistyped "ftp://ftp//user:password@host/") has its password masked.
  std::string displayText() const;

  // Each returns false, leaving the address as it was, for a value that
  // does not fit its part (a host holding "/", a blank or a line end).
  bool setScheme(const std::string &scheme);
  bool setHost(const std::string &host);
  bool setPort(unsigned short port);
  // A plain path has the characters that a path may not hold ("?", "#",
  // blanks) encoded; an encoded one (as path() gives it) is taken as it is.
  enum class PathText { Plain, Encoded };
  bool setPath(const std::string &path, PathText text = PathText::Plain);
  // The logon of a transfer: user and password, taken as plain text.
  bool setLogon(const std::string &user, const std::string &password);

  // `url` as it may be shown or traced: displayText() of an address that
  // parses; in other text the password is masked, from the first ":" of the
  // logon (after "//") to the last "@".
  static std::string stripCredentials(const std::string &url);
  // text as it may be stored: its password left out, its user kept
  // ("ftp://user@host/"). An address that parses keeps its form; a password
  // that runs on past the host's "@", and a logon typed into the path or
  // into text that does not parse, go by the masking rule of
  // stripCredentials().
  static std::string withoutPassword(const std::string &text);
  // Why text is not a valid address, as words that follow "The internet
  // address <text> " ("names no host"); empty for a valid one.
  static std::string faultOf(const std::string &text);
  // text, with "<scheme>://" before it when it has no scheme; a mistyped
  // scheme ("ftp//", "ftp:/", "http:") is left for faultOf() to name.
  static std::string withDefaultScheme(const std::string &text, const std::string &scheme);

  // One path segment with every byte but the unreserved ones (letters,
  // digits, "-", ".", "_", "~") percent-encoded, "/" included.
  static std::string encodedSegment(const std::string &name);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace kvt
