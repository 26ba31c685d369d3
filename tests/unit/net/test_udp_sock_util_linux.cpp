// The UDP component where Linux and Windows differ: the system's own error numbers and texts,
// the sender of each datagram from several loopback addresses (Wine names every loopback sender
// 127.0.0.1), and the datagrams of a port two sockets share.
#include "tests/unit/net/UdpSockUtilFixture.h"

using namespace udp_sock_util_test;

namespace {

TEST_F(UdpSockUtil, ReceivesEachDatagramWithItsSender) {
  udp.StartListening();
  ASSERT_TRUE(udp.Listening());
  char buffer[16];
  UdpSender sender;
  EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), 0) << "nothing waits";

  Peer second("127.0.0.2"), third("127.0.0.3");
  second.send("one", port);
  third.send("two!", port);
  second.send(QByteArray(sizeof buffer + 5, 'L'), port);
  EXPECT_EQ(receive(sender), "one");
  EXPECT_EQ(sender.address, QHostAddress(QStringLiteral("127.0.0.2")).toIPv4Address());
  EXPECT_EQ(sender.port, second.socket.localPort());
  EXPECT_EQ(receive(sender), "two!");
  EXPECT_EQ(sender.address, QHostAddress(QStringLiteral("127.0.0.3")).toIPv4Address());
  EXPECT_EQ(sender.port, third.socket.localPort());
  EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), int(sizeof buffer)) << "cut to fit";
  EXPECT_EQ(QByteArray(buffer, sizeof buffer), QByteArray(sizeof buffer, 'L'));
  EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), 0);
  EXPECT_EQ(sender.address, 0xFFFFFFFFu);
}

TEST_F(UdpSockUtil, ErrorsGoToOnErrorOrAreRaised) {
  QUdpSocket holder; // keeps a port busy for the bind failure
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
  const uint16_t busy = holder.localPort();
  Peer peer;
  UdpSender sender;

  const struct {
    const char *name;
    std::function<void(TUdpSockUtil &)> provoke;
    int code;
    const char *message;
    bool abortsTransfer, listeningAfter;
  } cases[] = {
      {"listen on port 0", [](TUdpSockUtil &u) { u.SetLocalPort(0), u.StartListening(); }, EINVAL,
       "UDP-Listen mit Port 0 nicht unterstützt!", false, false},
      {"port in use", [&](TUdpSockUtil &u) { u.SetLocalPort(busy), u.StartListening(); },
       EADDRINUSE, "Windows socket error: Address already in use (98), on API 'Bind'", false,
       false},
      {"send to port 0",
       [](TUdpSockUtil &u) {
         u.SetRemoteHost(QStringLiteral("127.0.0.2"));
         u.SendBuffer("x", 1);
       },
       EINVAL, "Windows socket error: Invalid argument (22), on API 'SendTo'", true, false},
      {"receive into an unusable buffer", // the kernel refuses to copy: EFAULT
       [&](TUdpSockUtil &u) {
         u.StartListening();
         peer.send("x", u.LocalPort());
         ASSERT_TRUE(rxEvent.wait(kGenerous));
         u.ReceiveFrom(nullptr, 8, sender);
       },
       EFAULT, "Windows socket error: Bad address (14), on API 'RecvFrom'", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    {
      TUdpSockUtil reported;
      reported.Wakes(rxEvent);
      reported.SetLocalPort(freePort());
      std::vector<int> codes;
      reported.OnError = [&](int code) { codes.push_back(code); };
      if (c.abortsTransfer)
        EXPECT_THROW(c.provoke(reported), SilentAbort);
      else
        EXPECT_NO_THROW(c.provoke(reported));
      EXPECT_EQ(codes, std::vector<int>{c.code});
      EXPECT_EQ(reported.Listening(), c.listeningAfter);
    }
    {
      TUdpSockUtil raised;
      raised.Wakes(rxEvent);
      raised.SetLocalPort(freePort());
      try {
        c.provoke(raised);
        ADD_FAILURE() << "nothing raised";
      } catch (const EUSUError &e) {
        EXPECT_EQ(e.message, QString::fromUtf8(c.message));
      }
      EXPECT_EQ(raised.Listening(), c.listeningAfter);
    }
  }
}

// Two sessions on one PC: both bind the box link's port, and each hears its own box only.
TEST_F(UdpSockUtil, SessionsShareTheLocalPortAndEachHearsOnlyItsBox) {
  Peer boxA("127.0.0.2"), boxB("127.0.0.3"), stranger("127.0.0.4");
  TUdpSockUtil other;
  other.SetLocalPort(port);
  udp.SetRemoteHost(QStringLiteral("127.0.0.2"));
  udp.SetRemotePort(boxA.socket.localPort());
  udp.StartListening();
  other.SetRemoteHost(QStringLiteral("127.0.0.3"));
  other.SetRemotePort(boxB.socket.localPort());
  other.StartListening();
  ASSERT_TRUE(udp.Listening());
  ASSERT_TRUE(other.Listening()) << "the second session could not bind the shared port";

  stranger.send("stranger", port);
  boxB.send("for B", port);
  boxA.send("for A", port);
  const auto next = [this](TUdpSockUtil &sock) {
    char buffer[32];
    UdpSender sender;
    int n = 0;
    QDeadlineTimer deadline(kGenerous);
    while ((n = sock.ReceiveFrom(buffer, sizeof buffer, sender)) == 0 && !deadline.hasExpired())
      rxEvent.wait(20);
    return QByteArray(buffer, n);
  };
  EXPECT_EQ(next(udp), "for A");
  EXPECT_EQ(next(other), "for B");
  char buffer[32];
  UdpSender sender;
  EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), 0) << "the stranger's got through";
  EXPECT_EQ(other.ReceiveFrom(buffer, sizeof buffer, sender), 0) << "the stranger's got through";

  // Each sends from the shared port to its own box.
  EXPECT_EQ(other.SendBuffer("to B", 4), 4);
  EXPECT_EQ(boxB.receive().data(), "to B");
}
} // namespace
