// One transfer from an internet site: a file or a directory listing opened
// by its address, or an HTTP request. The data is read in pieces, and no
// more than a few hundred kilobytes are held ahead of the reader.
#pragma once

#include "platform/inet/internetoptions.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kvt {

class InternetUrl;

class InternetFile {
public:
  // A file that is not open.
  InternetFile();
  InternetFile(InternetFile &&other) noexcept;
  InternetFile &operator=(InternetFile &&other) noexcept;
  ~InternetFile();

  // Sends a request made by HttpConnection::openRequest and waits until its
  // data begins (or ends). InternetSession::openUrl sends at once. False on
  // failure; an HTTP error status is not a failure (see statusCode()).
  bool send();
  // Sent and not failed before its data began.
  bool isOpen() const;

  // The HTTP status of the final response; 0 for FTP and before a response.
  long statusCode() const;
  // The bytes announced by the server (Content-Length, the FTP size), from
  // the read position of the last send or seek on; -1 when not announced.
  std::int64_t contentLength() const;

  // Reads up to `size` bytes. Returns the count, 0 at the end of the data,
  // -1 on failure (error()). The end comes only when the transfer completed:
  // data that stops short of the announced length is handed on as it came
  // and then fails with KVT_ERROR_INTERNET_CONNECTION_ABORTED. A stop
  // request of the calling thread (IThread) ends the transfer with
  // KVT_ERROR_INTERNET_OPERATION_CANCELLED, as it does while a send or seek waits.
  long read(void *buffer, std::size_t size);

  // Goes on reading at `offset` bytes from the start of the file, with a new
  // request (FTP REST, an HTTP range). False on failure (error()).
  bool seek(std::int64_t offset);
  // Bytes from the start of the file to the next byte read.
  std::int64_t position() const;

  // What is left, into `body`; fails with KVT_ERROR_INTERNET_BODY_TOO_LARGE
  // when it would exceed `maxBytes` (`body` then holds nothing).
  bool readAll(std::string &body, std::size_t maxBytes);
  // What is left, piece by piece to `sink`; a sink that returns false ends
  // the copy with KVT_ERROR_INTERNET_OPERATION_CANCELLED.
  bool copyTo(const std::function<bool(const char *data, std::size_t size)> &sink);
  // What is left, into `target`, through the platform's atomic replace
  // (kvt::os::AtomicFile): renamed into place only when the whole body
  // arrived; on failure `target` is as it was and no temporary file is
  // left. A read-only target is not replaced; a new file gets 0666 less the
  // umask, a replaced one keeps its mode.
  bool saveTo(const std::filesystem::path &target);

  // Ends the transfer and releases the connection. When every announced
  // byte has arrived, the server's closing reply is awaited (as a read
  // would, up to the idle limit or a stop request of the thread) so
  // that the connection stays open for the session's next transfer, also
  // when the reader stopped at the length without reading the end; a
  // transfer stopped earlier closes its connection. The destructor does
  // the same.
  void close();

  // The last failure: its number (0 when none), libcurl's words for it (for
  // traces), and the server's last reply (see internetLastResponseInfo()).
  unsigned long error() const;
  const std::string &errorText() const;
  const std::string &lastResponse() const;
  // The address, without user and password.
  const std::string &url() const;

private:
  friend class InternetSession;
  friend class HttpConnection;
  struct Impl;

  // A transfer of `url`, not yet sent; HEAD when `headOnly`.
  InternetFile(const InternetUrl &url, const InternetOptions &options, bool headOnly);
  // A file that failed before it was sent.
  InternetFile(const std::string &shownUrl, unsigned long error, const std::string &errorText);

  std::unique_ptr<Impl> impl_;
};

} // namespace kvt
