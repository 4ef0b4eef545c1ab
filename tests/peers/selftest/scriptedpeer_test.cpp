// The scripted FTP peer, driven by a plain socket client.
#include "peers/scriptedpeer.h"

#include "platform/os/socket.h"
#include "platform/os/socketerror.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include "support/deadline.h"

using namespace std::chrono_literals;
using kvt::Socket;
using kvt::SocketAddress;
using kvt::test::ScriptedPeer;

namespace {

const SocketAddress kLoopback{{127, 0, 0, 1}, 0};

// Reads from the socket until `text` has arrived whole (or the socket ends)
// and returns what came.
std::string receiveUntil(Socket &socket, const std::string &text)
{
  std::string got;
  char buffer[4096];
  // The whole text so far is searched, so a match split over two receives is found. The result may
  // hold more than the text, or less when the connection ends or the time limit passes; the
  // caller's comparison then fails.
  while (got.find(text) == std::string::npos) {
    long n = socket.receive(buffer, sizeof buffer);
    if (n <= 0)
      break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Reads until the peer ends the connection.
std::string receiveAll(Socket &socket)
{
  std::string got;
  char buffer[4096];
  // An error or a time limit ends the loop just as a close does, so a caller sees either as
  // shorter text.
  for (long n; (n = socket.receive(buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

std::string portCommand(const SocketAddress &address)
{
  char line[64];
  // The inverse of the peer's parsing: port 1025 is written as 4,1.
  std::snprintf(line, sizeof line, "PORT %d,%d,%d,%d,%d,%d\r\n", address.octets[0], address.octets[1],
                address.octets[2], address.octets[3], address.port >> 8, address.port & 0xff);
  return line;
}

Socket connectTo(ScriptedPeer &peer)
{
  Socket client;
  client.setTimeLimit(kvt::test::eventDeadline);
  // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. A
  // failed connection still hands back the socket.
  EXPECT_TRUE(client.connect("127.0.0.1", peer.port())) << client.error();
  return client;
}

} // namespace

// Active mode: the client listens and the peer connects. Reading each reply before sending the
// next command keeps both sides in step.
TEST(ScriptedPeer, DialogueWithDataConnectionToThePortAddress)
{
  const std::string listing = "book1.boo\r\nbook2.boo\r\n";
  ScriptedPeer peer;
  peer.send("120 wait\r\n220 ready\r\n")
      .expect("USER ")
      .send("331 password\r\n")
      .expect("PORT ")
      .send("200 PORT ok\r\n")
      .expect("NLST")
      .send("150 opening\r\n")
      .connectData()
      .sendData(listing)
      .closeData()
      .send("226 done\r\n")
      .expect("QUIT")
      .send("221 bye\r\n")
      .start();
  ASSERT_NE(peer.port(), 0);

  Socket control = connectTo(peer);
  EXPECT_EQ(receiveUntil(control, "220 ready\r\n"), "120 wait\r\n220 ready\r\n");
  // 14 characters of text and CR LF make 16 bytes.
  ASSERT_EQ(control.send("USER anonymous\r\n"), 16);
  EXPECT_EQ(receiveUntil(control, "\r\n"), "331 password\r\n");

  // The listening socket sits on the control connection's local address
  // and takes only the peer's host.
  Socket listener;
  SocketAddress local = control.localAddress().value();
  local.port = 0;
  // Must be listening before PORT is sent, since its address goes into that command and the peer
  // connects to it soon after.
  ASSERT_TRUE(listener.listen(local));
  listener.setTimeLimit(kvt::test::eventDeadline);
  ASSERT_GT(control.send(portCommand(listener.localAddress().value())), 0);
  EXPECT_EQ(receiveUntil(control, "\r\n"), "200 PORT ok\r\n");
  // A lone LF on purpose: the expected lines below show that the peer records the line end as it
  // came.
  ASSERT_GT(control.send("NLST\n"), 0);
  EXPECT_EQ(receiveUntil(control, "\r\n"), "150 opening\r\n");
  Socket data = listener.accept(control.peerAddress().value());
  ASSERT_TRUE(data.isOpen()) << listener.error();
  EXPECT_EQ(receiveAll(data), listing);
  EXPECT_EQ(receiveUntil(control, "\r\n"), "226 done\r\n");
  ASSERT_GT(control.send("QUIT\r\n"), 0);
  // Returns once the peer closes the control connection, which it does after its last step.
  EXPECT_EQ(receiveAll(control), "221 bye\r\n");

  ASSERT_TRUE(peer.waitUntilDone(kvt::test::eventDeadline));
  EXPECT_TRUE(peer.failures().empty()) << peer.failures().front();
  std::vector<std::string> expected = {"USER anonymous\r\n", portCommand(listener.localAddress().value()),
                                       "NLST\n", "QUIT\r\n"};
  EXPECT_EQ(peer.lines(), expected);
}

// Passive mode: the peer listens and announces its port in the 227 reply, and the client connects
// there to upload.
TEST(ScriptedPeer, PassiveDataConnectionRecordsWhatArrives)
{
  ScriptedPeer peer;
  peer.send("220 ready\r\n").expect("PASV").passive().expect("STOR ").send("150 go\r\n").acceptData().receiveData()
      .send("226 stored\r\n").start();

  Socket control = connectTo(peer);
  EXPECT_EQ(receiveUntil(control, "\r\n"), "220 ready\r\n");
  ASSERT_GT(control.send("PASV\r\n"), 0);
  std::string reply = receiveUntil(control, "\r\n");
  int h1, h2, h3, h4, p1, p2;
  ASSERT_EQ(std::sscanf(reply.c_str(), "227 Entering Passive Mode (%d,%d,%d,%d,%d,%d).", &h1, &h2, &h3, &h4, &p1, &p2),
            6)
      << reply;
  EXPECT_EQ((std::array{h1, h2, h3, h4}), (std::array{127, 0, 0, 1}));
  ASSERT_GT(control.send("STOR a.boo\r\n"), 0);
  EXPECT_EQ(receiveUntil(control, "\r\n"), "150 go\r\n");

  Socket data;
  ASSERT_TRUE(data.connect(SocketAddress{kLoopback.octets, static_cast<std::uint16_t>(p1 * 256 + p2)}));
  // Larger than the peer's 65536-byte buffer, so at least five receives must be joined in order.
  // The tail holds a CR LF and ends without one, to show that data is not treated as lines.
  std::string upload(300000, 'x');
  upload += "\r\nend";
  ASSERT_EQ(data.send(upload), static_cast<long>(upload.size()));
  // The close is what ends receiveData(); without it the 226 reply would not come.
  data.close();
  EXPECT_EQ(receiveUntil(control, "\r\n"), "226 stored\r\n");

  ASSERT_TRUE(peer.waitUntilDone(kvt::test::eventDeadline));
  EXPECT_TRUE(peer.failures().empty()) << peer.failures().front();
  // Compared inside EXPECT_TRUE, so a mismatch does not print 300 KB of text twice.
  EXPECT_TRUE(peer.data() == upload);
}

TEST(ScriptedPeer, RawBytesCutsSilenceAndMismatches)
{
  // Replies go out byte for byte, and a close cuts a reply short.
  {
    // Has a lone CR, a lone LF, a line of over 1000 characters and a last reply cut off after its
    // code.
    const std::string raw = "220-first\rinner line\n220-" + std::string(1000, 'y') + "\r\n220";
    ScriptedPeer peer;
    peer.send(raw).closeConnection().start();
    Socket control = connectTo(peer);
    EXPECT_EQ(receiveAll(control), raw);
    ASSERT_TRUE(peer.waitUntilDone(kvt::test::eventDeadline));
    EXPECT_TRUE(peer.failures().empty());
  }
  // A silent peer lets the client's own time limit run out.
  {
    ScriptedPeer peer;
    peer.send("220 ready\r\n").silent().start();
    Socket control = connectTo(peer);
    EXPECT_EQ(receiveUntil(control, "\r\n"), "220 ready\r\n");
    ASSERT_GT(control.send("NOOP\r\n"), 0);
    // Shortened only after the greeting has been read, so that the short limit applies just to the
    // silence.
    control.setTimeLimit(200ms);
    char byte;
    EXPECT_EQ(control.receive(&byte, 1), -1);
    EXPECT_EQ(control.error(), kvt::KVT_WSAEINTR);
    // Closing ends the silent step at once; otherwise the peer would wait until its own step
    // limit.
    control.close();
    ASSERT_TRUE(peer.waitUntilDone(kvt::test::eventDeadline));
    EXPECT_EQ(peer.lines(), std::vector<std::string>{"NOOP\r\n"});
  }
  // A line that does not match fails the step and ends the script.
  {
    ScriptedPeer peer;
    peer.send("220 ready\r\n").expect("USER ").send("331 password\r\n").start();
    Socket control = connectTo(peer);
    ASSERT_GT(control.send("PASS secret\r\n"), 0);
    // Only the greeting arrives: the mismatch ends the script before the 331 step, and the peer
    // then closes the connection.
    EXPECT_EQ(receiveAll(control), "220 ready\r\n");
    ASSERT_TRUE(peer.waitUntilDone(kvt::test::eventDeadline));
    // Exactly one, because the script stops at its first failing step.
    ASSERT_EQ(peer.failures().size(), 1u);
    EXPECT_NE(peer.failures()[0].find("USER "), std::string::npos);
  }
  // A PORT line naming another host gets no data connection.
  {
    ScriptedPeer peer;
    peer.send("220 ready\r\n").expect("PORT ").connectData().start();
    Socket control = connectTo(peer);
    ASSERT_GT(control.send("PORT 10,1,2,3,4,1\r\n"), 0);
    ASSERT_TRUE(peer.waitUntilDone(kvt::test::eventDeadline));
    ASSERT_EQ(peer.failures().size(), 1u);
    EXPECT_NE(peer.failures()[0].find("10.1.2.3"), std::string::npos);
  }
}

TEST(ScriptedPeer, StopsWhenDestroyedWhileWaiting)
{
  // Nobody connects and nobody speaks: the destructor must not wait out the
  // step limit of a minute.
  ScriptedPeer idle(60s);
  idle.send("220 ready\r\n").start();

  ScriptedPeer waiting(60s);
  // The client never sends USER, so the script stays at expect() and the delay is not reached.
  waiting.send("220 ready\r\n").expect("USER ").delay(60s).start();
  Socket control = connectTo(waiting);
  EXPECT_EQ(receiveUntil(control, "\r\n"), "220 ready\r\n");
  // With a zero limit this just reads the present state: the script is still running when the
  // destructors take over.
  EXPECT_FALSE(waiting.waitUntilDone(0ms));
}
