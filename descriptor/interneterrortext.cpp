/*
 * Turns the numeric result of an internet transfer into English text. One table, built on first
 * use and kept until the program ends, holds both HTTP status codes and internet error numbers;
 * the two groups share no number, so a single lookup serves both and the caller need not say which
 * kind it has. internetErrorText gets the table from errorTexts, searches it and returns a string
 * of its own, with a fixed text for numbers that have no entry. Nothing changes the table once it
 * is built, so lookups need neither a lock nor a set-up call.
 */
#include "descriptor/interneterrortext.h"

#include <unordered_map>

namespace {

// Keeping the table inside a function delays its construction to the first call, so code running
// during the static initialization of another source file can already ask for a text. The const
// reference spares a copy of the map and keeps callers from adding entries by accident, since a
// const map offers no operator[].
const std::unordered_map<int, const char *> &errorTexts()
{
  // The language runs this initializer once, even when several threads make the first call
  // together. Keys must stay unique: of two entries with the same number the map keeps one and
  // drops the other without an error. The order of entries has no effect, so 12168 may stand
  // before 12157. The numbers have gaps, such as 306 and 12035. Where a text is split over two
  // literals they are joined as they stand, so the first piece must end with its own blank.
  static const std::unordered_map<int, const char *> texts = {
      // HTTP status codes.
      {100, "The request can be continued."},
      {101, "The server has switched protocols in an upgrade header."},
      {200, "The request completed successfully."},
      {201, "The request has been fulfilled and resulted in the creation of a new resource."},
      {202, "The request has been accepted for processing, but the processing has not been completed."},
      {203, "The returned meta information in the entity-header is not the definitive set available from the "
            "origin server."},
      {204, "The server has fulfilled the request, but there is no new information to send back."},
      {205, "The request has been completed, and the client program should reset the document view that caused "
            "the request to be sent."},
      {206, "The server has fulfilled the partial GET request for the resource."},
      {300, "The server couldn't decide what to return."},
      {301, "The requested resource has been assigned to a new permanent URI (Uniform Resource Identifier)."},
      {302, "The requested resource resides temporarily under a different URI (Uniform Resource Identifier)."},
      {303, "The response to the request can be found under a different URI (Uniform Resource Identifier) and "
            "should be retrieved using a GET method on that resource."},
      {304, "The requested resource has not been modified."},
      {305, "The requested resource must be accessed through the proxy given by the location field."},
      {307, "The redirected request keeps the same verb."},
      {400, "The request could not be processed by the server due to invalid syntax."},
      {401, "The requested resource requires user authentication."},
      {402, "Not currently implemented in the HTTP protocol."},
      {403, "The server understood the request, but is refusing to fulfill it."},
      {404, "The server has not found anything matching the requested URI (Uniform Resource Identifier)."},
      {405, "The method used is not allowed."},
      {406, "No responses acceptable to the client were found."},
      {407, "Proxy authentication required."},
      {408, "The server timed out waiting for the request."},
      {409, "The request could not be completed due to a conflict with the current state of the resource."},
      {410, "The requested resource is no longer available at the server, and no forwarding address is known."},
      {411, "The server refuses to accept the request without a defined content length."},
      {412, "The precondition given in one or more of the request header fields evaluated to false when it was "
            "tested on the server."},
      {413, "The server is refusing to process a request because the request entity is larger than the server is "
            "willing or able to process."},
      {414, "The server is refusing to service the request because the request URI (Uniform Resource Identifier) "
            "is longer than the server is willing to interpret."},
      {415, "The server is refusing to service the request because the entity of the request is in a format not "
            "supported by the requested resource for the requested method."},
      {449, "The request should be retried after doing the appropriate action."},
      {500, "The server encountered an unexpected condition that prevented it from fulfilling the request."},
      {501, "The server does not support the functionality required to fulfill the request."},
      {502, "The server, while acting as a gateway or proxy, received an invalid response from the upstream "
            "server it accessed in attempting to fulfill the request."},
      {503, "The service is temporarily overloaded."},
      {504, "The request was timed out waiting for a gateway."},
      {505, "The server does not support, or refuses to support, the HTTP protocol version that was used in the "
            "request message."},
      // Internet error numbers.
      {12001, "Out of handles"},
      {12002, "Timeout error"},
      {12003, "Extended error"},
      {12004, "Internal error"},
      {12005, "Invalid URL"},
      {12006, "Unrecognized scheme"},
      {12007, "Internet name not resolved"},
      {12008, "Protocol not found"},
      {12009, "Invalid option"},
      {12010, "Bad option length"},
      {12011, "Option not settable"},
      {12012, "Internet shutdown"},
      {12013, "Incorrect user name"},
      {12014, "Incorrect password"},
      {12015, "Internet Login failure"},
      {12016, "Invalid operation"},
      {12017, "Internet operation cancelled"},
      {12018, "Incorrrect handle type"},
      {12019, "Incorrect handle state"},
      {12020, "Not proxy request"},
      {12021, "Registry value not found"},
      {12022, "Bad registry parameter"},
      {12023, "No direct access"},
      {12024, "Internet no context"},
      {12025, "Internet no callback"},
      {12026, "Internet request pending"},
      {12027, "Internet incorrect format"},
      {12028, "Item not found"},
      {12029, "Internet cannot connect"},
      {12030, "Connection aborted"},
      {12031, "Connection reset"},
      {12032, "Internet force retry"},
      {12033, "Invalid proxy request"},
      {12034, "Internet need UI"},
      {12036, "Handle exists"},
      {12110, "Ftp Transfer in progress"},
      {12111, "Ftp dropped"},
      {12112, "Ftp no passive mode"},
      {12150, "Http header not found"},
      {12151, "Http downlevel server"},
      {12152, "Http invalid server response"},
      {12153, "Http invalid header"},
      {12154, "Http invalid query request"},
      {12155, "Http header already exists"},
      {12156, "Http redirection failed"},
      {12160, "Http not redirected"},
      {12161, "Cookie needs confirmation"},
      {12162, "Cookie declined"},
      {12168, "Http redirect needs confirmation"},
      {12157, "Security channed error"},
      {12158, "Internet unable to cache file"},
      {12159, "TCPIP not installed"},
      {12163, "Internet disconnected"},
      {12164, "Internet server unreachable"},
      {12165, "Internet proxy server unreachable"},
      {12166, "Bad auto proxy script"},
      {12167, "Unable to download script"},
      {12169, "Secure invalid certificate"},
      {12170, "Secure certificate revoked"},
      {12171, "Internet failed due to security check"},
      {12172, "Internet not initialized"},
  };
  // The reference outlives the call because the map is static; with an ordinary local it would
  // dangle.
  return texts;
}

}  // namespace

// Accepts any int, 0 and negative numbers included. For example 12007 gives "Internet name not
// resolved", while 12035 has no entry and gives the unknown text. The result does not contain the
// number itself, so a caller that wants it shown must add it, as open in sitefiles.cpp does for
// HTTP statuses.
IString internetErrorText(int code)
{
  const auto &texts = errorTexts();
  // A missing code is an ordinary case here: find reports it through the end iterator, where at()
  // would throw.
  const auto found = texts.find(code);
  // The end test must come first, because the end iterator has no second to read.
  return found == texts.end() ? IString("Unknown internet error") : IString(found->second);
}
