/*
 * Plays a list of steps as the server side of one FTP control connection, on a thread of its own.
 * The chained calls append to script_; start() launches run(), which accepts the client and hands
 * the steps to play() in order until one returns false or a stop is requested. Client bytes gather
 * in pending_, from which takeLine() moves complete lines into lines_. Once the thread runs, the
 * stop and done flags and the recorded results are shared with the test under mutex_, while the
 * sockets and pending_ belong to the peer's thread. changed_ signals both a stop and the end of
 * the script.
 */
#include "peers/scriptedpeer.h"

#include "platform/os/socketerror.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace kvt::test {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices this long so that a stop request is seen soon.
constexpr std::chrono::milliseconds kSlice{50};

const SocketAddress kLoopback{{127, 0, 0, 1}, 0};

// "PORT h1,h2,h3,h4,p1,p2" with any line end; false for anything else.
bool parsePort(const std::string &line, SocketAddress &address)
{
  if (line.size() < 5)
    return false;
  std::string verb = line.substr(0, 5);
  // The verb is compared in upper case, so "port " matches too. The unsigned char parameter keeps
  // negative values away from toupper.
  std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return std::toupper(c); });
  if (verb != "PORT ")
    return false;
  unsigned parts[6];
  char end = 0;
  // The final %c catches the character after the sixth number: "PORT 127,0,0,1,4,1" gives 6, the
  // same line with CR LF gives 7 with end '\r', and a seventh number is refused for its comma.
  int taken = std::sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                          &parts[4], &parts[5], &end);
  if (taken < 6 || (taken == 7 && end != '\r' && end != '\n'))
    return false;
  // Checked before the casts, which would cut 256 down to 0. The address is written after the last
  // check, so a refused line leaves it untouched.
  if (std::any_of(parts, parts + 6, [](unsigned part) { return part > 255; }))
    return false;
  for (int i = 0; i < 4; ++i)
    address.octets[i] = static_cast<std::uint8_t>(parts[i]);
  // High byte first: 4,1 becomes 4 * 256 + 1 = 1025.
  address.port = static_cast<std::uint16_t>(parts[4] * 256 + parts[5]);
  return true;
}

} // namespace

// Listening starts here and not in start(), so port() is final before the thread exists and can be
// read without the lock.
ScriptedPeer::ScriptedPeer(Limit stepLimit) : stepLimit_(stepLimit)
{
  if (listener_.listen(kLoopback)) {
    if (auto local = listener_.localAddress())
      port_ = local->port;
  }
  // Covers a failed listen and a failed address query. run() then skips the script but still sets
  // done_, so waitUntilDone() does not hang.
  if (port_ == 0)
    failures_.push_back("cannot listen on 127.0.0.1: socket error " + std::to_string(listener_.error()));
}

ScriptedPeer::~ScriptedPeer()
{
  {
    // Set under the lock, so that a Delay step cannot miss it between testing its predicate and
    // going to sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

ScriptedPeer &ScriptedPeer::add(Action action, std::string text, Limit pause)
{
  // No lock guards script_, and run() iterates over it: adding a step after start() could
  // reallocate the vector under that loop.
  script_.push_back(Step{action, std::move(text), pause});
  return *this;
}

ScriptedPeer &ScriptedPeer::send(std::string bytes) { return add(Action::Send, std::move(bytes)); }
ScriptedPeer &ScriptedPeer::expect(std::string prefix) { return add(Action::Expect, std::move(prefix)); }
ScriptedPeer &ScriptedPeer::delay(Limit pause) { return add(Action::Delay, {}, pause); }
ScriptedPeer &ScriptedPeer::silent() { return add(Action::Silent); }
ScriptedPeer &ScriptedPeer::closeConnection() { return add(Action::Close); }
ScriptedPeer &ScriptedPeer::connectData() { return add(Action::ConnectData); }
ScriptedPeer &ScriptedPeer::passive() { return add(Action::Passive); }
ScriptedPeer &ScriptedPeer::acceptData() { return add(Action::AcceptData); }
ScriptedPeer &ScriptedPeer::sendData(std::string bytes) { return add(Action::SendData, std::move(bytes)); }
ScriptedPeer &ScriptedPeer::receiveData() { return add(Action::ReceiveData); }
ScriptedPeer &ScriptedPeer::closeData() { return add(Action::CloseData); }
ScriptedPeer &ScriptedPeer::resetData() { return add(Action::ResetData); }

void ScriptedPeer::start()
{
  // The thread stays joinable after the script has ended, so a second call does nothing and a
  // script plays once.
  if (thread_.joinable())
    return;
  thread_ = std::thread([this] { run(); });
}

bool ScriptedPeer::waitUntilDone(Limit limit)
{
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return done_; });
}

std::vector<std::string> ScriptedPeer::lines() const
{
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string ScriptedPeer::data() const
{
  std::lock_guard lock(mutex_);
  return dataReceived_;
}

std::vector<std::string> ScriptedPeer::failures() const
{
  std::lock_guard lock(mutex_);
  return failures_;
}

bool ScriptedPeer::stopRequested() const
{
  std::lock_guard lock(mutex_);
  return stop_;
}

// Returns false so that a step can record its failure and end the script in one statement. Errors
// after a stop request are dropped, as the stop itself breaks off waits. The caller must not hold
// mutex_, which is not recursive.
bool ScriptedPeer::fail(const std::string &what)
{
  std::lock_guard lock(mutex_);
  if (!stop_)
    failures_.push_back(what);
  return false;
}

void ScriptedPeer::run()
{
  if (port_ != 0) {
    // The test's client connects from 127.0.0.1.
    control_ = acceptSliced(listener_, kLoopback);
    if (!control_.isOpen()) {
      fail("no client connected: socket error " + std::to_string(listener_.error()));
    } else {
      control_.setTimeLimit(stepLimit_);
      clientHost_ = control_.peerAddress().value_or(kLoopback);
      for (const Step &step : script_) {
        // A delay cut short by a stop still returns true; this test keeps the next step from
        // running.
        if (stopRequested() || !play(step))
          break;
      }
    }
  }
  // The sockets are closed before done_ is set, so a test that sees waitUntilDone() succeed knows
  // the connections have ended.
  data_.close();
  dataListener_.close();
  control_.close();
  listener_.close();
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
}

// True means go on with the next step. False ends the script and is not always a failure: Close
// returns it without recording one.
bool ScriptedPeer::play(const Step &step)
{
  switch (step.action) {
  case Action::Send:
    if (control_.send(step.text) < 0)
      return fail("cannot send a reply: socket error " + std::to_string(control_.error()));
    return true;

  case Action::Expect: {
    std::string line;
    if (!readLine(line))
      return false;
    // An empty prefix matches any line. The line is already in lines_ here, so a mismatch is
    // recorded as well.
    if (line.compare(0, step.text.size(), step.text) != 0)
      return fail("expected a line beginning \"" + step.text + "\", got \"" + line + "\"");
    return true;
  }

  case Action::Delay: {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so the test can read results during the pause.
    changed_.wait_for(lock, std::min(step.pause, stepLimit_), [this] { return stop_; });
    return true;
  }

  case Action::Silent: {
    // Lines that come are recorded and not answered; the client closing the
    // connection and the step limit passing are both the expected end.
    char buffer[4096];
    long n = receiveSliced(control_, buffer, sizeof buffer);
    while (n > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
      std::string line;
      // The body is empty because takeLine() does the recording; an unfinished line stays in
      // pending_ for the next receive.
      while (takeLine(line)) {
      }
      n = receiveSliced(control_, buffer, sizeof buffer);
    }
    return true;
  }

  case Action::Close:
    control_.close();
    return false;

  case Action::ConnectData: {
    SocketAddress target;
    std::vector<std::string> seen = lines();
    // Searched from the newest line back, so the last PORT that parses wins and target holds its
    // address.
    auto portLine = std::find_if(seen.rbegin(), seen.rend(), [&](const std::string &line) { return parsePort(line, target); });
    if (portLine == seen.rend())
      return fail("no PORT line to connect to");
    // Like a careful server: data goes only to the host of the control connection.
    if (!target.sameHost(clientHost_))
      return fail("PORT names " + target.dotted() + ", not the client's host " + clientHost_.dotted());
    data_.setTimeLimit(stepLimit_);
    if (!data_.connect(target))
      return fail("cannot connect to the PORT address: socket error " + std::to_string(data_.error()));
    return true;
  }

  case Action::Passive: {
    SocketAddress local = control_.localAddress().value_or(kLoopback);
    local.port = 0;
    std::optional<SocketAddress> bound;
    if (!dataListener_.listen(local) || !(bound = dataListener_.localAddress()))
      return fail("cannot listen for a data connection: socket error " + std::to_string(dataListener_.error()));
    std::ostringstream reply;
    // The port goes out as high and low byte: 50000 becomes 195,80. The int casts keep octets from
    // printing as characters.
    reply << "227 Entering Passive Mode (" << int(bound->octets[0]) << ',' << int(bound->octets[1]) << ','
          << int(bound->octets[2]) << ',' << int(bound->octets[3]) << ',' << (bound->port >> 8) << ','
          << (bound->port & 0xff) << ").\r\n";
    if (control_.send(reply.str()) < 0)
      return fail("cannot send the passive reply: socket error " + std::to_string(control_.error()));
    return true;
  }

  case Action::AcceptData:
    if (!dataListener_.isOpen())
      return fail("acceptData without passive");
    data_ = acceptSliced(dataListener_, clientHost_);
    // One passive() serves one data connection; another acceptData() needs a new passive() first.
    dataListener_.close();
    if (!data_.isOpen())
      return fail("no data connection: socket error " + std::to_string(dataListener_.error()));
    data_.setTimeLimit(stepLimit_);
    return true;

  case Action::SendData:
    if (data_.send(step.text) < 0)
      return fail("cannot send data: socket error " + std::to_string(data_.error()));
    return true;

  case Action::ReceiveData: {
    char buffer[65536];
    for (;;) {
      long n = receiveSliced(data_, buffer, sizeof buffer);
      // Zero is the client's orderly close, the expected end. A reset or a passed step limit is a
      // failure, and that limit starts anew with each receive.
      if (n == 0)
        return true;
      if (n < 0)
        return fail("cannot receive data: socket error " + std::to_string(data_.error()));
      std::lock_guard lock(mutex_);
      dataReceived_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  case Action::CloseData:
    data_.close();
    return true;

  case Action::ResetData:
    data_.reset();
    return true;
  }
  return false;
}

// Only LF ends a line, so a lone CR stays inside it. With "NLST\nQU" pending, the line is "NLST\n"
// and "QU" remains; without an LF nothing changes.
bool ScriptedPeer::takeLine(std::string &line)
{
  std::size_t end = pending_.find('\n');
  if (end == std::string::npos)
    return false;
  line = pending_.substr(0, end + 1);
  pending_.erase(0, end + 1);
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
  return true;
}

// Buffered input is tried first, so two lines that arrive together serve two expect() steps
// without another receive.
bool ScriptedPeer::readLine(std::string &line)
{
  while (!takeLine(line)) {
    char buffer[4096];
    long n = receiveSliced(control_, buffer, sizeof buffer);
    if (n == 0)
      return fail("the client closed the connection while a line was expected");
    if (n < 0)
      return fail("no line from the client: socket error " + std::to_string(control_.error()));
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// A receive bounded by the step limit that notices a stop request within a
// slice. -1 with KVT_WSAEINTR when the step limit passed.
long ScriptedPeer::receiveSliced(Socket &socket, char *buffer, std::size_t length)
{
  // Kept and put back afterwards, because sends on the same socket rely on the full limit and not
  // on the short slice.
  Limit limit = socket.timeLimit();
  auto end = Clock::now() + stepLimit_;
  socket.setTimeLimit(kSlice);
  long n = -1;
  do {
    n = socket.receive(buffer, length);
  } while (n < 0 && socket.error() == KVT_WSAEINTR && Clock::now() < end && !stopRequested());
  socket.setTimeLimit(limit);
  return n;
}

Socket ScriptedPeer::acceptSliced(Socket &listener, const SocketAddress &peer)
{
  auto end = Clock::now() + stepLimit_;
  listener.setTimeLimit(kSlice);
  Socket accepted;
  // Tries at least once and repeats only when a slice ran out. On failure the returned socket is
  // not open, and the reason is in the listener's error.
  do {
    accepted = listener.accept(peer);
  } while (!accepted.isOpen() && listener.error() == KVT_WSAEINTR && Clock::now() < end && !stopRequested());
  return accepted;
}

} // namespace kvt::test
