// Internet addresses with a password in them: each input is a prefix, a
// user, a password and a rest, separated by NUL bytes, and makes the typed
// address prefix + user + ":" + password + "@" + rest (with "ftp://" put
// before it where the suite puts a scheme before a typed address). Whatever
// the address looks like, the password never shows in what the suite shows
// or traces of it: displayText(), stripCredentials() and a refusal built
// from faultOf().
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "fuzz/fuzztarget.h"
#include "platform/inet/interneturl.h"

namespace interneturl_fuzz {

std::string lower(std::string_view text)
{
  std::string out(text);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The text with each "%XX" of an encoding taken out, so that an encoded
// byte cannot make letters that the password holds.
std::string withoutEncodings(const std::string &text)
{
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += ' ';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return lower(out);
}

// The runs of 4 letters and digits or more in the password that the rest
// of the address does not hold: what would give the password away.
std::vector<std::string> secretRuns(const std::string &password, const std::string &others)
{
  std::vector<std::string> runs;
  std::size_t i = 0;
  while (i < password.size()) {
    if (!std::isalnum(static_cast<unsigned char>(password[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < password.size() && std::isalnum(static_cast<unsigned char>(password[end]))) ++end;
    const std::string run = lower(password.substr(i, end - i));
    if (run.size() >= 4 && others.find(run) == std::string::npos) runs.push_back(run);
    i = end;
  }
  return runs;
}

void check(const std::string &shown, const std::vector<std::string> &runs, const char *what,
           const std::string &address)
{
  const std::string text = withoutEncodings(shown);
  for (const std::string &run : runs) {
    if (text.find(run) != std::string::npos) {
      std::fprintf(stderr, "%s of \"%s\" shows \"%s\": %s\n", what, address.c_str(), run.c_str(), shown.c_str());
      std::abort();
    }
  }
}


KVT_FUZZ_TARGET(internet_url)
{
  std::string parts[4];
  std::size_t part = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && part < 3) ++part;
    else parts[part] += static_cast<char>(data[i]);
  }
  const std::string &prefix = parts[0], &user = parts[1], &password = parts[2], &rest = parts[3];
  const std::string typed = prefix + user + ":" + password + "@" + rest;
  // What the suite adds itself may hold any letters: its scheme, and the
  // words of a refusal.
  static const std::string vocabulary = [] {
    std::string words = "https:// ftp:// *** the internet address ";
    for (const char *bad : {"", "x", "ftp://a:b@@c/", "ftp://h:99999/", "ftp://bad host/", "ftp://u@/x",
                            "ftp://h/\r\n", "gopher://h/", "f_p://h/", "ftp://u:p/q@h/", "ftp://u:p?q@h/",
                            "ftp://u:p#q@h/"})
      words += kvt::InternetUrl::faultOf(bad) + "\n";
    for (int code = 0; code <= CURLUE_LAST; ++code)
      words += std::string(curl_url_strerror(static_cast<CURLUcode>(code))) + "\n";
    return lower(words);
  }();
  const std::string others = lower(prefix + user + "\n" + rest + "\n") + vocabulary;
  // A "password" that starts with "//" after a scheme word ("ftp" ":"
  // "//host/") is no password: the text reads as the scheme and its host.
  const std::string head = prefix + user;
  const bool schemeWord = !head.empty() && std::isalpha(static_cast<unsigned char>(head[0])) &&
                          std::all_of(head.begin(), head.end(), [](unsigned char c) {
                            return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                          });
  if (schemeWord && password.rfind("//", 0) == 0) return 0;
  const std::vector<std::string> runs = secretRuns(password, others);

  for (const std::string &address : {typed, kvt::InternetUrl::withDefaultScheme(typed, "ftp")}) {
    const kvt::InternetUrl url(address);
    check(url.displayText(), runs, "displayText", address);
    check(kvt::InternetUrl::stripCredentials(address), runs, "stripCredentials", address);
    check("The internet address " + kvt::InternetUrl::stripCredentials(address) + " " +
              kvt::InternetUrl::faultOf(address),
          runs, "the refusal", address);
    // The parts a transfer uses are read as a caller reads them.
    if (url.isValid()) {
      (void)url.host();
      (void)url.port();
      (void)url.path();
      (void)url.user();
      (void)url.password();
    }
  }
  return 0;
}

}  // namespace interneturl_fuzz
