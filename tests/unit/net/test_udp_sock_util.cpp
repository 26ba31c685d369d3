// The box link's UDP component against plain Qt sockets and the platform's own on loopback, on
// both systems.
#include "tests/unit/net/UdpSockUtilFixture.h"

using namespace udp_sock_util_test;

namespace {

// The waiting receive blocks until a datagram comes or its time is up; the plain one never
// blocks, whatever wait was set before it.
TEST_F(UdpSockUtil, WaitingReceiveBlocksForItsTimeAndThePlainOneNever) {
  udp.StartListening();
  char buffer[16];
  UdpSender sender;
  std::thread late([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    UdpSocket s;
    s.open();
    s.sendTo("late", 4, {kLoopback.toIPv4Address(), port}, 0);
  });
  const int n =
      udp.ReceiveFromWaiting(buffer, sizeof buffer, sender, std::chrono::milliseconds(kGenerous));
  late.join();
  EXPECT_EQ(QByteArray(buffer, std::max(n, 0)), "late");

  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), 0);
  EXPECT_LT(clock.elapsed(), kGenerous / 2) << "the plain receive waited";

  clock.start();
  EXPECT_EQ(udp.ReceiveFromWaiting(buffer, sizeof buffer, sender, std::chrono::milliseconds(30)),
            0);
  EXPECT_GE(clock.elapsed(), 25) << "the waiting receive did not wait";
}

TEST_F(UdpSockUtil, WithoutListeningSocketReceivesNothing) {
  // Without this StopListening would leave the socket open, and the port check at the end would
  // fail.
  udp.SetCloseInactiveSockets(true);
  udp.StartListening();
  Peer peer;
  peer.send("late", port);
  udp.StopListening(); // closes the socket: the datagram goes with it
  char buffer[16];
  // Starts from values that are not the expected ones, so the checks below show that the empty
  // read itself resets address and port.
  UdpSender sender{0x01020304, 7};
  EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), 0);
  EXPECT_EQ(sender.address, 0xFFFFFFFFu);
  EXPECT_EQ(sender.port, 0);
  EXPECT_FALSE(portTaken(port));
}

TEST_F(UdpSockUtil, SendsFromLocalPortAndClosesOnlyInactiveSockets) {
  // The port is given up after a send only when the component is not listening and closes inactive
  // sockets. Either condition alone keeps it: the second row is idle with closing off, the third
  // is listening with closing on.
  const struct {
    bool listening, closeInactive, portStaysTaken;
  } cases[] = {{false, true, false}, {false, false, true}, {true, true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "listening " << c.listening << ", close inactive " << c.closeInactive);
    // A fresh component and port for each row, so no socket left open by one row can decide the
    // next.
    TUdpSockUtil sock;
    const uint16_t local = freePort();
    sock.SetLocalPort(local);
    sock.SetCloseInactiveSockets(c.closeInactive);
    sock.SetListening(c.listening);
    Peer peer;
    sock.SetRemoteHost(QStringLiteral("127.0.0.2"));
    sock.SetRemotePort(peer.socket.localPort());
    // In the first two rows nothing has started listening, so the send has to open the socket
    // itself.
    EXPECT_EQ(sock.SendBuffer("ping", 4), 4);
    const QNetworkDatagram got = peer.receive();
    EXPECT_EQ(got.data(), "ping");
    EXPECT_EQ(got.senderPort(), local);
    EXPECT_EQ(portTaken(local), c.portStaysTaken);
    // Opening a socket in order to send must not turn listening on, nor may the send turn it off.
    EXPECT_EQ(sock.Listening(), c.listening);
  }
}

// Only where the hosts file names localhost: elsewhere resolving it would ask a name server.
TEST_F(UdpSockUtil, RemoteHostNameIsResolvedAndKept) {
  if (!HostsFileNames("localhost"))
    GTEST_SKIP() << "/etc/hosts does not name localhost here";
  udp.SetRemoteHost(QStringLiteral("localhost"));
  // The address is the resolved one while the host text stays as it was given, not replaced by the
  // number.
  EXPECT_EQ(udp.RemoteAddress(), kLoopback.toIPv4Address());
  EXPECT_EQ(udp.RemoteHost(), QStringLiteral("localhost"));
  EXPECT_FALSE(udp.Broadcast());
}

TEST_F(UdpSockUtil, RemoteHostResolvesOnceAndFallsBackToBroadcastForGood) {
  const uint32_t loopback = kLoopback.toIPv4Address();
  udp.SetRemoteHost(QStringLiteral("127.0.0.5"));
  EXPECT_EQ(udp.RemoteAddress(), loopback + 4);
  EXPECT_FALSE(udp.Broadcast());

  // A label longer than 63 characters fails inside the resolver, before any query goes out.
  udp.SetRemoteHost(QString(70, QLatin1Char('a')) + QStringLiteral(".test"));
  EXPECT_TRUE(udp.Broadcast());
  // The failed name is not kept: host text and address both become the broadcast address.
  EXPECT_EQ(udp.RemoteHost(), QStringLiteral("255.255.255.255"));
  EXPECT_EQ(udp.RemoteAddress(), 0xFFFFFFFFu);

  udp.SetRemoteHost(QStringLiteral("127.0.0.1"));
  EXPECT_EQ(udp.RemoteHost(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(udp.RemoteAddress(), loopback);
  EXPECT_TRUE(udp.Broadcast()) << "a valid host does not end broadcast mode";

  // Needs a new component, since udp stays in broadcast mode from the failed name on and would
  // prove nothing here.
  TUdpSockUtil other;
  other.SetRemoteHost(QStringLiteral("255.255.255.255"));
  EXPECT_TRUE(other.Broadcast());
}

TEST_F(UdpSockUtil, LocalPortChangeReopensOnlyWhenTheValueChanges) {
  udp.StartListening();
  Peer peer;
  peer.send("kept", port);
  // Makes sure the datagram is on the socket before the port is set again. The wait does not read
  // it, so receive() can wait for it a second time.
  ASSERT_TRUE(rxEvent.wait(kGenerous));
  udp.SetLocalPort(port); // same port: the socket, and the datagram on it, stay
  UdpSender sender;
  EXPECT_EQ(receive(sender), "kept");

  const uint16_t moved = freePort();
  udp.SetLocalPort(moved);
  // The move reopens the socket on the new port without another StartListening, and the old port
  // is free again.
  EXPECT_TRUE(udp.Listening());
  EXPECT_FALSE(portTaken(port));
  peer.send("moved", moved);
  EXPECT_EQ(receive(sender), "moved");
}

TEST_F(UdpSockUtil, NotifiesOncePerArrivalAndWakesItsReceiveEventOnlyWhileListening) {
  int received = 0, writable = 0;
  udp.OnReceive = [&] { ++received; };
  udp.OnWriteReady = [&] { ++writable; };
  udp.StartListening();
  EXPECT_TRUE(pumpUntil([&] { return writable == 1; }));

  Peer peer;
  peer.send("a", port);
  // The handler only counts and leaves the datagram unread; the test reads it further down, which
  // keeps report and re-arming apart.
  EXPECT_TRUE(pumpUntil([&] { return received == 1; }));
  for (int i = 0; i < 20; ++i) // unread, it is not reported again
    QCoreApplication::processEvents();
  EXPECT_EQ(received, 1);
  EXPECT_EQ(writable, 1);

  char buffer[4];
  UdpSender sender;
  EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), 1);
  peer.send("b", port);
  EXPECT_TRUE(pumpUntil([&] { return received == 2; })) << "reading re-arms the report";
  EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), 1);

  udp.StopListening(); // the socket stays open (CloseInactiveSockets is off) but unwatched
  peer.send("c", port);
  // The datagram does reach the open socket, so this wait would end early if StopListening had
  // left the socket watched by the event.
  EXPECT_FALSE(rxEvent.wait(50));
  EXPECT_EQ(received, 2);
}

TEST_F(UdpSockUtil, ReceiveHandlerMayCloseTheSocketOrAbort) {
  udp.SetCloseInactiveSockets(true);
  int calls = 0;
  udp.OnReceive = [&] {
    ++calls;
    udp.StopListening(); // closes the socket under the notification that is running
    throw SilentAbort(); // and an abort must not reach the event loop
  };
  udp.StartListening();
  Peer peer;
  peer.send("x", port);
  // Also shows that the abort was caught on the way: otherwise it would leave processEvents and
  // pumpUntil and fail the test.
  EXPECT_TRUE(pumpUntil([&] { return calls == 1; }));
  EXPECT_FALSE(udp.Listening());
  EXPECT_FALSE(portTaken(port));
  // Set while not listening, so the new port is first used by the StartListening that follows. The
  // handler stays in place and runs for the second datagram.
  udp.SetLocalPort(freePort());
  udp.StartListening(); // the component is still usable
  peer.send("y", udp.LocalPort());
  EXPECT_TRUE(pumpUntil([&] { return calls == 2; }));
}

// A box whose port is not open yet refuses datagrams (ICMP): the link resends, so neither the
// next send nor a receive may fail over it.
TEST_F(UdpSockUtil, ARefusedDatagramIsNoError) {
  uint16_t closed = 0;
  {
    Peer gone("127.0.0.2");
    closed = gone.socket.localPort();
  }
  std::vector<int> codes;
  udp.OnError = [&](int code) { codes.push_back(code); };
  udp.SetRemoteHost(QStringLiteral("127.0.0.2"));
  udp.SetRemotePort(closed);
  udp.StartListening();
  char buffer[8];
  UdpSender sender;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(udp.SendBuffer("x", 1), 1);
    rxEvent.wait(50);
    EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), 0);
  }
  EXPECT_TRUE(codes.empty());
}
} // namespace
