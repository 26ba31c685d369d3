// The socket wrappers against Qt's own sockets on the loopback address: address text as they read
// it, a datagram socket's receive that waits or does not, and a TCP connection's life.
#include "platform/Sockets.h"
#include "platform/TcpSocket.h"
#include "platform/UdpSocket.h"
#include "tests/unit/platform/OnThisSystem.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <chrono>
#include <thread>

using namespace kelvaup::platform;
using namespace std::chrono_literals;

namespace {
constexpr int kGenerous = 5000; // ms; only ever reached when the behaviour is wrong
constexpr uint32_t kLoopback = 0x7F000001;

// A port on the loopback address that nobody listens on now.
uint16_t UnusedUdpPort() {
  QUdpSocket probe;
  EXPECT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
  return probe.localPort();
}

// An open UdpSocket and a Qt peer that knows its port from a first datagram.
struct UdpPair {
  UdpSocket socket;
  QUdpSocket peer;
  uint16_t port = 0; // the socket's

  UdpPair() {
    EXPECT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    EXPECT_EQ(socket.open(), 0);
    EXPECT_EQ(socket.bind(0), 0);
    EXPECT_EQ(socket.sendTo("hello", 5, {kLoopback, peer.localPort()}, 0).bytes, 5);
    EXPECT_TRUE(peer.waitForReadyRead(kGenerous));
    const QNetworkDatagram first = peer.receiveDatagram();
    EXPECT_EQ(first.data(), QByteArray("hello"));
    port = uint16_t(first.senderPort());
  }
  void send(const QByteArray &bytes) {
    ASSERT_EQ(peer.writeDatagram(bytes, QHostAddress::LocalHost, port), bytes.size());
  }
};
} // namespace

TEST(Ipv4FromText, ReadsEachFormAsTheSystemDoes) {
  constexpr std::optional<uint32_t> none;
  const struct {
    const char *text;
    std::optional<uint32_t> strict, loose;
  } cases[] = {
      {"192.168.0.10", 0xC0A8000A, 0xC0A8000A},
      {"10.1", none, 0x0A000001},
      {"0x7f.1", none, 0x7F000001},
      {"010.0.0.1", none, 0x08000001}, // octal
      {"192.168.0.10 ", none, 0xC0A8000A},
      {"255.255.255.255", 0xFFFFFFFF, 0xFFFFFFFF},
      {"192.168.0.256", none, none},
      {"box.local", none, none},
      {"", none, none},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Ipv4FromText(QString::fromLatin1(c.text), Ipv4Form::Strict), c.strict);
    EXPECT_EQ(Ipv4FromText(QString::fromLatin1(c.text), Ipv4Form::Loose), c.loose);
  }
}

// Only a receive told to wait blocks, and then until a datagram comes; a longer datagram is cut
// to the buffer and still names its sender.
TEST(UdpSocket, OnlyAWaitingReceiveBlocksAndADatagramIsCutToSize) {
  UdpPair pair;
  char buffer[4];
  std::optional<Ipv4Endpoint> sender;
  const SocketIo none = pair.socket.receive(buffer, sizeof buffer, 0, false, sender);
  EXPECT_TRUE(IsWouldBlock(none.error)) << none.error;
  EXPECT_EQ(sender, std::nullopt);

  ASSERT_EQ(pair.socket.setReceiveTimeout(std::chrono::milliseconds(kGenerous)), 0);
  std::thread later([&pair] {
    std::this_thread::sleep_for(50ms);
    pair.send("0123456789");
  });
  const SocketIo got = pair.socket.receive(buffer, sizeof buffer, 0, true, sender);
  later.join();
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.bytes, 4);
  EXPECT_EQ(QByteArray(buffer, 4), QByteArray("0123"));
  ASSERT_TRUE(sender.has_value());
  EXPECT_EQ(sender->address, kLoopback);
  EXPECT_EQ(sender->port, pair.peer.localPort());

  const SocketIo after = pair.socket.receive(buffer, sizeof buffer, 0, false, sender);
  EXPECT_TRUE(IsWouldBlock(after.error)) << "the rest of the datagram is gone: " << after.error;
}

TEST(UdpSocket, AWaitingReceiveEndsAfterItsTimeout) {
  UdpPair pair;
  char buffer[4];
  std::optional<Ipv4Endpoint> sender;
  ASSERT_EQ(pair.socket.setReceiveTimeout(20ms), 0);
  const SocketIo got = pair.socket.receive(buffer, sizeof buffer, 0, true, sender);
  EXPECT_TRUE(IsWouldBlock(got.error)) << got.error;
}

// A connected socket hears from its peer only: from the box, in the link's terms.
TEST(UdpSocket, AConnectedSocketHearsOnlyItsPeer) {
  UdpPair pair;
  char buffer[8];
  std::optional<Ipv4Endpoint> sender;
  ASSERT_EQ(pair.socket.setReceiveTimeout(std::chrono::milliseconds(kGenerous)), 0);
  ASSERT_TRUE(pair.socket.connect({kLoopback, pair.peer.localPort()}));
  QUdpSocket stranger;
  ASSERT_EQ(stranger.writeDatagram("s", 1, QHostAddress::LocalHost, pair.port), 1);
  pair.send("p");
  const SocketIo got = pair.socket.receive(buffer, sizeof buffer, 0, true, sender);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(QByteArray(buffer, int(got.bytes)), QByteArray("p"));
}

// ... and that the port it sends to refused a datagram, which the link treats as nothing heard.
TEST(UdpSocket, AConnectedSocketHearsThatThePortRefused) {
  if (test::UnderWine())
    GTEST_SKIP() << "Wine does not pass on a refusal of a datagram";
  UdpPair pair;
  char buffer[8];
  std::optional<Ipv4Endpoint> sender;
  ASSERT_EQ(pair.socket.setReceiveTimeout(std::chrono::milliseconds(kGenerous)), 0);
  const Ipv4Endpoint nobody{kLoopback, UnusedUdpPort()};
  ASSERT_TRUE(pair.socket.connect(nobody));
  ASSERT_EQ(pair.socket.sendTo("x", 1, nobody, 0).error, 0);
  const SocketIo got = pair.socket.receive(buffer, sizeof buffer, 0, true, sender);
  EXPECT_TRUE(IsRefused(got.error)) << got.error;
}

TEST(TcpSocket, ConnectsSendsReceivesAndHearsThePeerClose) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  TcpSocket socket;
  const TcpSocket::Start start = socket.connect(kLoopback, {kLoopback, server.serverPort()});
  ASSERT_EQ(start.error, 0);
  if (start.pending) {
    ASSERT_NE(socket.wait(TcpSocket::Writable, kGenerous) & TcpSocket::Writable, 0u);
  }
  EXPECT_EQ(socket.pendingError(), 0);
  ASSERT_TRUE(server.waitForNewConnection(kGenerous));
  QTcpSocket *peer = server.nextPendingConnection();

  EXPECT_EQ(socket.send("ping", 4, false).bytes, 4);
  while (peer->bytesAvailable() < 4 && peer->waitForReadyRead(kGenerous)) {
  }
  EXPECT_EQ(peer->readAll(), QByteArray("ping"));

  peer->write("pong");
  ASSERT_TRUE(peer->waitForBytesWritten(kGenerous));
  EXPECT_NE(socket.wait(TcpSocket::Readable, kGenerous) & TcpSocket::Readable, 0u);
  EXPECT_EQ(socket.bytesWaiting(), 4);
  char buffer[8];
  const SocketIo got = socket.receive(buffer, sizeof buffer);
  EXPECT_EQ(QByteArray(buffer, int(got.bytes)), QByteArray("pong"));

  peer->disconnectFromHost();
  EXPECT_NE(socket.wait(TcpSocket::PeerClosed, kGenerous) & TcpSocket::PeerClosed, 0u);
  EXPECT_EQ(socket.receive(buffer, sizeof buffer).bytes, 0);
  EXPECT_EQ(socket.pendingError(), 0) << "an orderly end is no error";
}

TEST(TcpSocket, ARefusedConnectionFailsWithTheSystemsReason) {
  uint16_t closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  TcpSocket socket;
  const TcpSocket::Start start = socket.connect(0, {kLoopback, closedPort});
  int error = start.error;
  if (start.pending) {
    // Windows tries a refused connection again for a while before it gives up.
    EXPECT_NE(socket.wait(TcpSocket::Writable, 3 * kGenerous), 0u);
    error = socket.pendingError();
  }
  EXPECT_NE(error, 0);
  EXPECT_FALSE(IsWouldBlock(error));
  EXPECT_FALSE(qt_error_string(error).isEmpty());
}
