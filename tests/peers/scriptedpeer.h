// A scripted FTP peer for tests of the suite's own FTP client.
//
// It listens on 127.0.0.1 on a free port, takes one control connection and
// plays its script on its own thread: it sends reply bytes exactly as given
// (lone CR, lone LF, long or cut lines are the point), reads and records the
// client's lines, pauses, stays silent, closes, and opens or accepts a data
// connection. It is a fixture: it checks little and records what it saw, and
// the test asserts on lines(), data() and failures().
//
//   ScriptedPeer peer;
//   peer.send("220 ready\r\n").expect("USER ").send("331 password\r\n").start();
//   ... client connects to 127.0.0.1 peer.port() ...
//   ASSERT_TRUE(peer.waitUntilDone(5s));
//   EXPECT_EQ(peer.lines()[0], "USER anonymous\r\n");
#pragma once

#include "platform/os/socket.h"
#include "support/deadline.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvt::test {

class ScriptedPeer {
public:
  using Limit = std::chrono::milliseconds;

  // `stepLimit` bounds every wait of the peer: for the client to connect,
  // for a line, for a data connection, and each delay. The suite's one
  // generous deadline unless a test puts a limit of the peer under test.
  explicit ScriptedPeer(Limit stepLimit = eventDeadline);
  // Stops the script (at the latest after the step limit of a send that the
  // client does not take) and joins the peer's thread.
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer &) = delete;
  ScriptedPeer &operator=(const ScriptedPeer &) = delete;

  // Script steps, added before start(). The script ends after its last step,
  // at closeConnection(), or at the first step that fails; the peer then
  // closes its connections.

  // Sends the bytes exactly as given on the control connection.
  ScriptedPeer &send(std::string bytes);
  // Reads one line (up to and including LF) and records it with its line
  // end; with a prefix, the line must begin with it.
  ScriptedPeer &expect(std::string prefix = {});
  // Pauses, at most for the step limit.
  ScriptedPeer &delay(Limit pause);
  // Answers nothing: records the lines that come until the client closes the
  // connection, the peer is stopped, or the step limit passes.
  ScriptedPeer &silent();
  // Closes the control connection at once; ends the script.
  ScriptedPeer &closeConnection();

  // Data connections. connectData() connects to the address of the last
  // PORT line received, which must name the control connection's host.
  // passive() listens on the control connection's local address and sends
  // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2).\r\n"; acceptData() then
  // takes the client's connection from the control connection's host.
  ScriptedPeer &connectData();
  ScriptedPeer &passive();
  ScriptedPeer &acceptData();
  ScriptedPeer &sendData(std::string bytes);
  // Receives until the client closes the data connection; see data().
  ScriptedPeer &receiveData();
  ScriptedPeer &closeData();
  // Breaks the data connection with a reset, as a failing host or network does.
  ScriptedPeer &resetData();

  // Starts the peer's thread; call once, after the script is complete.
  void start();

  // The control port; 0 when the peer could not listen (see failures()).
  std::uint16_t port() const { return port_; }
  // True once the script has ended, waiting at most `limit`.
  bool waitUntilDone(Limit limit);

  // Everything below may be read while the peer runs.
  // The client's lines in order, each with the line end it came with.
  std::vector<std::string> lines() const;
  // All bytes received on data connections.
  std::string data() const;
  // What went wrong, one text per failed step; empty when all went well.
  std::vector<std::string> failures() const;

private:
  enum class Action { Send, Expect, Delay, Silent, Close, ConnectData, Passive, AcceptData, SendData, ReceiveData, CloseData, ResetData };
  struct Step {
    Action action;
    std::string text;
    Limit pause{0};
  };

  ScriptedPeer &add(Action action, std::string text = {}, Limit pause = Limit{0});
  void run();
  bool play(const Step &step);
  bool takeLine(std::string &line);
  bool readLine(std::string &line);
  long receiveSliced(Socket &socket, char *buffer, std::size_t length);
  Socket acceptSliced(Socket &listener, const SocketAddress &peer);
  bool stopRequested() const;
  bool fail(const std::string &what);

  const Limit stepLimit_;
  std::vector<Step> script_;
  Socket listener_, control_, dataListener_, data_;
  SocketAddress clientHost_;
  std::string pending_;
  std::uint16_t port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool done_ = false;
  std::vector<std::string> lines_;
  std::string dataReceived_;
  std::vector<std::string> failures_;
};

} // namespace kvt::test
