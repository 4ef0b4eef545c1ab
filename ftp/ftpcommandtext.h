#pragma once

// Pure text helpers of the FTP client: splitting command lines into words,
// the masked form of commands that carry secrets, temporary names, the PORT
// and EPRT commands and the system type named by a SYST reply.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/istring.h"
#include "platform/os/socketaddress.h"

namespace kvt::ftp {

// Words separated by blanks (only ' '; a tab or line break is part of a word).
std::vector<IString> blankWords(const IString &line);
// The line from its word n (1-based) on, without trailing blanks; "" when
// the line has fewer words.
IString blankRest(const IString &line, std::size_t n);

// True when the line holds CR, LF or NUL anywhere but in a final LF or
// CR LF: such a line would smuggle a second command to the host.
bool holdsLineBreak(const IString &line);

// The form of a command line that may be shown, traced or stored: when its
// first word is PASS or ACCT (any letter case), the argument is replaced by
// one "*" per character. Other lines are returned unchanged.
IString maskedCommand(const IString &line);

// The size a host announces in the preliminary reply of a download, as
// "(1234 bytes)" in its last line; none when the reply names none.
std::optional<long long> announcedSize(const IString &reply);

// Temporary host name of an upload: the last qualifier before the type
// becomes `stem` (with "KVTXTEMP": 'HLQ.A.B.BOOK' gives 'HLQ.A.KVTXTEMP.BOOK',
// /u/books/mybook.boo gives /u/books/KVTXTEMP.boo). A stem of at most 8
// characters that begins with a letter keeps a data-set name valid.
IString hostTempName(const IString &hostName, const std::string &stem);

// Whether name is a temporary host name of target as hostTempName makes
// one with a stem of tempStem: the only names the journal of names left on
// hosts may have removed or moved.
bool isHostTempNameOf(const IString &target, const IString &name);

// Stem of a session's temporary host names: "KVT" and five letters or
// digits for `number` (taken modulo tempStemCount), a valid data-set
// qualifier.
constexpr unsigned long tempStemCount = 36ul * 36 * 36 * 36 * 36;
std::string tempStem(unsigned long number);

// "a,b,c,d,p1,p2" for a PORT command.
IString portArgument(const std::array<std::uint8_t, 4> &octets, std::uint16_t port);
// The command that announces a data port at `local`'s address: PORT for an
// IPv4 address, "EPRT |2|address|port|" for an IPv6 address.
IString dataPortCommand(const kvt::SocketAddress &local, std::uint16_t port);

// What the last line of a SYST reply tells about the host.
struct SystemKind {
  unsigned char hostType = 0;  // 0 other, 1 data sets, 2 Tarn, 3 ZU/DPX or UNIX
  bool resetServerType = false;
  const char *traceLine = "";  // the comment for the trace window, with CR LF
};
SystemKind classifySystem(const IString &lastReplyLine);

// The text with that number from the string table, with its first "%s" or
// "%d" replaced by value. The table's text is never used as a printf format.
IString textWith(unsigned long id, const IString &value);
IString text(unsigned long id);

// The key under which a TYPE command is remembered: upper case, words
// separated by one blank ("type  i" gives "TYPE I").
IString typeKey(const IString &typeCommand);

}  // namespace kvt::ftp
