#include "platform/inet/internetfile.h"

#include "platform/inet/connectioncache.h"
#include "platform/inet/interneterror.h"
#include "platform/inet/internetlasterror.h"
#include "platform/inet/interneturl.h"
#include "platform/os/atomicfile.h"
#include "platform/os/ithread.h"
#include "platform/os/oserror.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvt {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes received ahead of the reader before the transfer is paused.
constexpr std::size_t kReadAhead = 256 * 1024;
// Longest server reply kept as the last response.
constexpr std::size_t kMaxResponse = 64 * 1024;
// Longest wait in one poll, so that the idle limit is checked in time.
constexpr long kPollSliceMs = 200;
// Wait between calls while libcurl has no socket to wait for.
constexpr long kNoSocketPollMs = 1;

const std::string &emptyText()
{
  static const std::string empty;
  return empty;
}

void initialiseCurl()
{
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

// The number a caller compares for a failed transfer.
unsigned long errorFor(CURLcode code, bool ftp)
{
  switch (code) {
  case CURLE_UNSUPPORTED_PROTOCOL:
    // The address itself was checked before; this is a redirect elsewhere.
    return KVT_ERROR_HTTP_REDIRECT_FAILED;
  case CURLE_URL_MALFORMAT:
    return KVT_ERROR_INTERNET_INVALID_URL;
  case CURLE_COULDNT_RESOLVE_PROXY:
    return KVT_ERROR_INTERNET_PROXY_SERVER_UNREACHABLE;
  case CURLE_COULDNT_RESOLVE_HOST:
    return KVT_ERROR_INTERNET_NAME_NOT_RESOLVED;
  case CURLE_COULDNT_CONNECT:
    return KVT_ERROR_INTERNET_CANNOT_CONNECT;
  case CURLE_OPERATION_TIMEDOUT:
  case CURLE_FTP_ACCEPT_TIMEOUT:
    return KVT_ERROR_INTERNET_TIMEOUT;
  case CURLE_LOGIN_DENIED:
  case CURLE_FTP_WEIRD_PASS_REPLY:
    return KVT_ERROR_INTERNET_LOGIN_FAILURE;
  case CURLE_REMOTE_ACCESS_DENIED:
  case CURLE_REMOTE_FILE_NOT_FOUND:
  case CURLE_FTP_COULDNT_RETR_FILE:
  case CURLE_FTP_COULDNT_SET_TYPE:
  case CURLE_FTP_COULDNT_USE_REST:
  case CURLE_FTP_PORT_FAILED:
  case CURLE_FTP_ACCEPT_FAILED:
  case CURLE_QUOTE_ERROR:
  case CURLE_BAD_DOWNLOAD_RESUME:
    return KVT_ERROR_INTERNET_EXTENDED_ERROR;
  case CURLE_WEIRD_SERVER_REPLY:
    return ftp ? KVT_ERROR_INTERNET_EXTENDED_ERROR : KVT_ERROR_HTTP_INVALID_SERVER_RESPONSE;
  case CURLE_GOT_NOTHING:
    return KVT_ERROR_HTTP_INVALID_SERVER_RESPONSE;
  case CURLE_FTP_WEIRD_PASV_REPLY:
  case CURLE_FTP_WEIRD_227_FORMAT:
  case CURLE_FTP_CANT_GET_HOST:
    return KVT_ERROR_FTP_NO_PASSIVE_MODE;
  case CURLE_PARTIAL_FILE:
    return KVT_ERROR_INTERNET_CONNECTION_ABORTED;
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
    return KVT_ERROR_INTERNET_CONNECTION_RESET;
  case CURLE_RANGE_ERROR:
    return KVT_ERROR_INTERNET_INVALID_OPERATION;
  case CURLE_TOO_MANY_REDIRECTS:
    return KVT_ERROR_HTTP_REDIRECT_FAILED;
  case CURLE_FILESIZE_EXCEEDED:
    return KVT_ERROR_INTERNET_BODY_TOO_LARGE;
  case CURLE_PEER_FAILED_VERIFICATION:
    return KVT_ERROR_INTERNET_SEC_INVALID_CERT;
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_SSL_ENGINE_NOTFOUND:
  case CURLE_SSL_ENGINE_SETFAILED:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_CACERT_BADFILE:
  case CURLE_SSL_SHUTDOWN_FAILED:
  case CURLE_SSL_CRL_BADFILE:
  case CURLE_SSL_ISSUER_ERROR:
    return KVT_ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
  default:
    return KVT_ERROR_INTERNET_INTERNAL_ERROR;
  }
}

} // namespace

struct InternetFile::Impl {
  std::string transferUrl; // with credentials: given to libcurl only
  std::string shownUrl;
  bool ftp = false;
  InternetOptions options;
  bool headOnly = false;

  CURL *easy = nullptr;
  CURLM *multi = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  bool sent = false;
  bool opened = false;
  bool finished = false;
  bool paused = false;
  bool quiet = false; // callbacks after the end (QUIT) change nothing
  bool draining = false; // closed after its body arrived: no more data is taken
  bool tooLarge = false;
  CURLcode result = CURLE_OK;

  std::string pending; // received, not yet read
  std::size_t pendingPos = 0;
  std::int64_t position = 0;
  std::int64_t received = 0;

  std::string replyLines;
  std::string lastResponse;
  unsigned long error = 0;
  std::string errorText;
  Clock::time_point lastActivity;

  ~Impl() { release(); }

  std::size_t unread() const { return pending.size() - pendingPos; }

  void fail(unsigned long number, const std::string &text)
  {
    error = number;
    errorText = text;
    setInternetLastError(number);
    setInternetLastResponseInfo(lastResponse);
  }

  void release()
  {
    quiet = true;
    if (bodyArrived())
      finishQuietly();
    if (easy) {
      if (multi)
        curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      easy = nullptr;
    }
    if (multi) {
      curl_multi_cleanup(multi);
      multi = nullptr;
    }
  }

  bool start(std::int64_t offset)
  {
    release();
    initialiseCurl();
    quiet = draining = paused = finished = tooLarge = false;
    result = CURLE_OK;
    pending.clear();
    pendingPos = 0;
    received = 0;
    replyLines.clear();
    lastResponse.clear();
    errorBuffer[0] = '\0';
    error = 0;
    errorText.clear();
    position = offset;
    sent = true;
    opened = false;

    easy = curl_easy_init();
    multi = curl_multi_init();
    if (!easy || !multi) {
      fail(KVT_ERROR_INTERNET_INTERNAL_ERROR, "libcurl could not make a transfer");
      return false;
    }
    configure(offset);
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      fail(KVT_ERROR_INTERNET_INTERNAL_ERROR, "libcurl could not start the transfer");
      return false;
    }
    opened = pump();
    return opened;
  }

  void configure(std::int64_t offset)
  {
    curl_easy_setopt(easy, CURLOPT_URL, transferUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    // Bounds libcurl's own waits for FTP replies, such as that to QUIT
    // when the connection closes; whole seconds, at least one.
    long idleSeconds = static_cast<long>((options.idleTimeout.count() + 999) / 1000);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, idleSeconds));
    if (!options.userAgent.empty())
      curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
    // PASV only: hosts that do not know EPSV are common among FTP sites.
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    if (offset > 0)
      curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
    if (headOnly)
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    if (CURLSH *share = connectionShare(options.connections))
      curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  }

  static std::size_t onData(char *data, std::size_t size, std::size_t count, void *user)
  {
    auto *self = static_cast<Impl *>(user);
    std::size_t n = size * count;
    if (self->draining)
      return 0; // more than announced: the transfer fails at once
    if (self->quiet)
      return n;
    if (self->unread() >= kReadAhead) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (self->received + static_cast<std::int64_t>(n) > self->options.maxBodyBytes) {
      self->tooLarge = true;
      return 0;
    }
    if (self->pendingPos == self->pending.size()) {
      self->pending.clear();
      self->pendingPos = 0;
    }
    self->pending.append(data, n);
    self->received += static_cast<std::int64_t>(n);
    self->lastActivity = Clock::now();
    return n;
  }

  // FTP replies and HTTP header lines arrive here one line at a time.
  static std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *user)
  {
    auto *self = static_cast<Impl *>(user);
    std::size_t n = size * count;
    if (self->quiet)
      return n;
    self->lastActivity = Clock::now();
    self->takeReplyLine(std::string(data, n));
    return n;
  }

  void takeReplyLine(const std::string &line)
  {
    if (line.rfind("HTTP/", 0) == 0) {
      replyLines = line;
      return;
    }
    if (line == "\r\n" || line == "\n") {
      if (!replyLines.empty())
        lastResponse = std::move(replyLines);
      replyLines.clear();
      return;
    }
    if (replyLines.size() + line.size() <= kMaxResponse)
      replyLines += line;
    // An FTP reply ends with a line of its code and a blank.
    bool coded = line.size() >= 4 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]);
    if (coded && line[3] != '-' && replyLines.compare(0, 3, line, 0, 3) == 0) {
      lastResponse = std::move(replyLines);
      replyLines.clear();
    }
  }

  // Every announced byte has come while libcurl still counts the transfer
  // as running (the reader stopped at the length without asking for the
  // end): the server's closing reply is all that is left.
  bool bodyArrived() const
  {
    if (!easy || !multi || !sent || finished || headOnly)
      return false;
    curl_off_t length = -1;
    return curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0 &&
           received >= length;
  }

  // Lets libcurl end a transfer whose body has arrived, so that it keeps
  // the connection for the session's next transfer; a transfer taken away
  // while running costs its connection and the next one a new logon. Data
  // and replies are dropped unread and the thread's last error is left as
  // it is; data past the announced length ends the transfer at once. The
  // server's closing reply comes with the end of its data; one that does
  // not come within the idle limit, or a stop request of the thread,
  // leaves the transfer to be dropped with its connection.
  void finishQuietly()
  {
    quiet = true;
    draining = true;
    if (paused) {
      paused = false;
      curl_easy_pause(easy, CURLPAUSE_CONT);
    }
    const std::stop_token stop = IThread::current().stopToken();
    const Clock::time_point deadline = Clock::now() + options.idleTimeout;
    while (!stop.stop_requested()) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK)
        return;
      int left = 0;
      while (CURLMsg *message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE) {
          finished = true;
          result = message->data.result;
        }
      if (finished || running == 0)
        return;
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (rest <= 0)
        return;
      long wait = std::min<long>(kPollSliceMs, static_cast<long>(rest));
      if (!hasSocketToWaitFor())
        wait = std::min(wait, kNoSocketPollMs);
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max(1L, wait)), nullptr);
    }
  }

  // Drives the transfer until data is there to read or it has ended.
  // False when it has ended in failure and nothing is left to read.
  bool pump()
  {
    lastActivity = Clock::now();
    const std::stop_token stop = IThread::current().stopToken();
    for (;;) {
      if (!finished && stop.stop_requested()) {
        stopped();
        continue;
      }
      if (unread() > 0)
        return true;
      if (finished)
        return result == CURLE_OK && !error;
      if (paused) {
        paused = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);
        continue;
      }
      int running = 0;
      CURLMcode rc = curl_multi_perform(multi, &running);
      if (rc != CURLM_OK) {
        end(CURLE_OUT_OF_MEMORY, curl_multi_strerror(rc));
        continue;
      }
      int left = 0;
      while (CURLMsg *message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE)
          end(message->data.result, {});
      if (finished || unread() > 0)
        continue;
      auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity);
      if (idle >= options.idleTimeout) {
        end(CURLE_OPERATION_TIMEDOUT,
            "no data from the server for " + std::to_string(options.idleTimeout.count()) + " ms");
        continue;
      }
      long wait = std::min<long>(kPollSliceMs, static_cast<long>((options.idleTimeout - idle).count()));
      if (!hasSocketToWaitFor())
        wait = std::min(wait, kNoSocketPollMs);
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max(1L, wait)), nullptr);
    }
  }

  // libcurl offers no socket while it sets up some steps (the passive data
  // connection of a reused FTP connection): then it must be called again
  // soon rather than at the end of a whole slice.
  bool hasSocketToWaitFor()
  {
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    int maxFd = -1;
    return curl_multi_fdset(multi, &readable, &writable, &failed, &maxFd) == CURLM_OK && maxFd >= 0;
  }

  // The calling thread was asked to stop: the transfer ends here.
  void stopped()
  {
    finished = true;
    quiet = true;
    result = CURLE_ABORTED_BY_CALLBACK;
    pending.clear();
    pendingPos = 0;
    fail(KVT_ERROR_INTERNET_OPERATION_CANCELLED, "the thread was asked to stop");
  }

  void end(CURLcode code, const std::string &text)
  {
    if (finished)
      return;
    finished = true;
    quiet = true;
    result = code;
    if (lastResponse.empty() && !replyLines.empty())
      lastResponse = replyLines;
    if (code == CURLE_OK) {
      setInternetLastResponseInfo(lastResponse);
      return;
    }
    unsigned long number = errorFor(code, ftp);
    if (tooLarge)
      number = KVT_ERROR_INTERNET_BODY_TOO_LARGE;
    std::string words = !text.empty() ? text : errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    fail(number, words);
  }
};

InternetFile::InternetFile() = default;
InternetFile::InternetFile(InternetFile &&other) noexcept = default;
InternetFile &InternetFile::operator=(InternetFile &&other) noexcept = default;
InternetFile::~InternetFile() = default;

InternetFile::InternetFile(const InternetUrl &url, const InternetOptions &options, bool headOnly)
    : impl_(std::make_unique<Impl>())
{
  impl_->transferUrl = url.text();
  impl_->shownUrl = url.displayText();
  impl_->ftp = url.scheme() == "ftp";
  impl_->options = options;
  impl_->headOnly = headOnly;
}

InternetFile::InternetFile(const std::string &shownUrl, unsigned long error, const std::string &errorText)
    : impl_(std::make_unique<Impl>())
{
  impl_->shownUrl = shownUrl;
  impl_->fail(error, errorText);
}

bool InternetFile::send()
{
  if (!impl_ || impl_->transferUrl.empty()) {
    if (impl_)
      impl_->fail(impl_->error ? impl_->error : KVT_ERROR_INTERNET_INCORRECT_HANDLE_STATE, impl_->errorText);
    else
      setInternetLastError(KVT_ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return false;
  }
  return impl_->start(0);
}

bool InternetFile::isOpen() const
{
  return impl_ && impl_->opened;
}

long InternetFile::statusCode() const
{
  if (!impl_ || !impl_->easy)
    return 0;
  char *scheme = nullptr;
  curl_easy_getinfo(impl_->easy, CURLINFO_SCHEME, &scheme);
  if (!scheme || strncasecmp(scheme, "http", 4) != 0)
    return 0;
  long status = 0;
  curl_easy_getinfo(impl_->easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::int64_t InternetFile::contentLength() const
{
  if (!impl_ || !impl_->easy)
    return -1;
  curl_off_t length = -1;
  if (curl_easy_getinfo(impl_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
    return -1;
  return length;
}

long InternetFile::read(void *buffer, std::size_t size)
{
  if (!isOpen()) {
    if (impl_)
      impl_->fail(impl_->error ? impl_->error : KVT_ERROR_INTERNET_INCORRECT_HANDLE_STATE, impl_->errorText);
    else
      setInternetLastError(KVT_ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return -1;
  }
  Impl &d = *impl_;
  if (d.unread() == 0 && !d.pump())
    return -1;
  std::size_t n = std::min(size, d.unread());
  if (n == 0)
    return 0;
  std::memcpy(buffer, d.pending.data() + d.pendingPos, n);
  d.pendingPos += n;
  d.position += static_cast<std::int64_t>(n);
  return static_cast<long>(n);
}

bool InternetFile::seek(std::int64_t offset)
{
  if (!impl_ || impl_->transferUrl.empty() || offset < 0) {
    if (impl_)
      impl_->fail(KVT_ERROR_INTERNET_INVALID_OPERATION, "cannot move the read position");
    else
      setInternetLastError(KVT_ERROR_INTERNET_INVALID_OPERATION);
    return false;
  }
  return impl_->start(offset);
}

std::int64_t InternetFile::position() const
{
  return impl_ ? impl_->position : 0;
}

bool InternetFile::copyTo(const std::function<bool(const char *, std::size_t)> &sink)
{
  char buffer[64 * 1024];
  for (;;) {
    long n = read(buffer, sizeof buffer);
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    if (!sink(buffer, static_cast<std::size_t>(n))) {
      if (impl_->error == 0)
        impl_->fail(KVT_ERROR_INTERNET_OPERATION_CANCELLED, "the receiver of the data stopped the transfer");
      return false;
    }
  }
}

bool InternetFile::readAll(std::string &body, std::size_t maxBytes)
{
  body.clear();
  bool tooLarge = false;
  bool ok = copyTo([&](const char *data, std::size_t size) {
    if (body.size() + size > maxBytes) {
      tooLarge = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  if (tooLarge)
    impl_->fail(KVT_ERROR_INTERNET_BODY_TOO_LARGE, "the body exceeds " + std::to_string(maxBytes) + " bytes");
  if (!ok)
    body.clear();
  return ok;
}

bool InternetFile::saveTo(const std::filesystem::path &target)
{
  char probe;
  if (!isOpen())
    return read(&probe, 0) >= 0; // fails, and records why
  // Replaced as every stored file is: a read-only target stays, a new file
  // gets the mode a plain create gives, a replaced one keeps its mode.
  kvt::os::AtomicFile file(target);
  if (!file.open()) {
    impl_->fail(KVT_ERROR_INTERNET_INTERNAL_ERROR,
                "cannot write " + target.string() + ": " + std::strerror(kvt::os::lastErrno()));
    return false;
  }
  std::string writeError;
  bool ok = copyTo([&](const char *data, std::size_t size) {
    if (file.write(std::string_view(data, size)))
      return true;
    writeError = std::strerror(kvt::os::lastErrno());
    return false;
  });
  if (ok && !file.commit())
    writeError = std::strerror(kvt::os::lastErrno());
  if (!writeError.empty())
    impl_->fail(KVT_ERROR_INTERNET_INTERNAL_ERROR, "cannot write " + target.string() + ": " + writeError);
  return ok && writeError.empty();
}

void InternetFile::close()
{
  impl_.reset();
}

unsigned long InternetFile::error() const
{
  return impl_ ? impl_->error : 0;
}

const std::string &InternetFile::errorText() const
{
  return impl_ ? impl_->errorText : emptyText();
}

const std::string &InternetFile::lastResponse() const
{
  return impl_ ? impl_->lastResponse : emptyText();
}

const std::string &InternetFile::url() const
{
  return impl_ ? impl_->shownUrl : emptyText();
}

} // namespace kvt
