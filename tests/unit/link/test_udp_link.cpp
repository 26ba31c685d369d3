// The link over UDP on loopback: only the box may answer, and socket errors fail the command.
#include "tests/unit/link/LinkTest.h"

#include "core/BoxConstants.h"
#include "net/UdpSockUtil.h"
#include "platform/ReceiveEvent.h"
#include "tests/support/OwnBoxPort.h"
#include "tests/support/TestApplication.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kelvaup::core;
using namespace kelvaup::net;
using namespace kelvaup::link;

namespace {

// Loopback addresses of this test process's own, so parallel runs never share a port.
QString BoxAddress(int host) {
  return QStringLiteral("127.77.%1.%2").arg(getpid() % 250).arg(host);
}

sockaddr_in Endpoint(const QString &address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr);
  return a;
}

// A UDP socket of the test, standing in for the box or for a stranger.
class Peer {
public:
  Peer(const QString &address, uint16_t port)
      : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    const sockaddr_in local = Endpoint(address, port);
    bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0;
  }
  ~Peer() { ::close(fd); }
  uint16_t Port() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    return ntohs(a.sin_port);
  }
  void SendTo(uint16_t port, const QByteArray &bytes) const {
    const sockaddr_in to = Endpoint(QStringLiteral("127.0.0.1"), port);
    ::sendto(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
             reinterpret_cast<const sockaddr *>(&to), sizeof to);
  }
  // The next datagram, empty when none waits.
  QByteArray Receive() const {
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::recv(fd, buffer.data(), static_cast<size_t>(buffer.size()), 0);
    return n > 0 ? buffer.left(static_cast<qsizetype>(n)) : QByteArray();
  }
  int fd;
  bool bound = false;
};

class UdpLink : public LinkTest {
protected:
  static void SetUpTestSuite() {
    (void)BoxPortUnavailable(); // the namespace first: a fixture's peers bind when it is made
    NeedApplication();
  }
  void SetUp() override {
    if (const auto why = BoxPortUnavailable())
      GTEST_SKIP() << *why;
    LinkTest::SetUp();
    // Our side listens on a free port of its own; the box's is 19286 on its own address.
    sock.SetLocalPort(Peer(QStringLiteral("127.0.0.1"), 0).Port());
    sock.SetRemoteHost(BoxAddress(1));
    sock.SetRemotePort(kBoxLinkPort);
    sock.OnError = [this](int code) { errors.push_back(code); };
    sock.Wakes(host.receiveEvent());
    sock.StartListening();
    ASSERT_TRUE(sock.Listening());
    ASSERT_TRUE(box1.bound);
    host.udp = &sock;
    Attached();
    ctx.udp_mode = true;
    ctx.device = kDeviceUdp;
    ctx.box_ip = {127, 77, static_cast<uint8_t>(getpid() % 250), 1};
    tickMs = 250;
  }
  int32_t Nop() {
    std::array<uint8_t, kPacketBufSize> packet{};
    const int length = SendNop(ctx, packet);
    return Transact(ctx, host, std::span(packet).first(static_cast<size_t>(length)),
                    kDeviceDefault);
  }

  TUdpSockUtil sock;
  std::vector<int> errors;
  Peer box1{BoxAddress(1), kBoxLinkPort};
};

} // namespace

TEST_F(UdpLink, OnlyTheBoxAddressAndPortMayAnswer) {
  const Peer otherAddress(BoxAddress(2), kBoxLinkPort);
  const Peer otherPort(BoxAddress(1), 0);
  ASSERT_TRUE(otherAddress.bound && otherPort.bound);
  everyPass = [&] {
    const QByteArray request = box1.Receive();
    if (request.isEmpty())
      return;
    const QByteArray forged = BoxAck(static_cast<uint8_t>(request[5]), 666);
    otherAddress.SendTo(sock.LocalPort(), forged);
    otherPort.SendTo(sock.LocalPort(), forged);
    box1.SendTo(sock.LocalPort(), BoxAck(static_cast<uint8_t>(request[5]), 7));
  };
  EXPECT_EQ(Nop(), 7);
  // The socket is connected to the box, so the kernel drops the strangers' datagrams before the
  // link's own sender check (which stays for a socket that could not be connected) sees them.
  EXPECT_FALSE(host.logged(
      QStringLiteral("server: ignoring datagram from %1:%2").arg(BoxAddress(2)).arg(kBoxLinkPort),
      1));
  EXPECT_FALSE(host.logged(QStringLiteral("server: ignoring datagram from %1:%2")
                               .arg(BoxAddress(1))
                               .arg(otherPort.Port()),
                           1));
  EXPECT_TRUE(errors.empty());
}

TEST_F(UdpLink, BoxRequestsAreAcknowledgedOverUdp) {
  box1.SendTo(sock.LocalPort(), BoxProgress(1, 33));
  ASSERT_TRUE(host.receiveEvent().wait(5000)) << "a waiting datagram wakes the wait";
  PollReceive(ctx, host);
  EXPECT_EQ(host.progressPositions, std::vector<int>{33});
  QByteArray ack;
  for (int i = 0; i < 500 && ack.isEmpty(); ++i) {
    host.receiveEvent().wait(10);
    ack = box1.Receive();
  }
  EXPECT_EQ(ack.toHex(), BoxAck(1, 0).toHex());
}

TEST_F(UdpLink, SocketErrorFailsTheCommand) {
  sock.SetRemotePort(0); // sending to port 0 is refused by the system
  EXPECT_EQ(Nop(), -1);
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(host.lines(1).filter(QStringLiteral("retry")).size(), 0) << "abandoned, not retried";
}

// Datagrams from the box's own address that are no whole packet, or a Discover naming another
// address, leave the link as it is: the next request is still answered from the box's address.
TEST_F(UdpLink, DatagramsThatAreNoWholePacketOrMoveTheBoxAreIgnored) {
  const QByteArray discoverElsewhere =
      BoxPacket(OpDiscover, 0x01, QByteArray::fromHex("c200024b5600000100000000"));
  QByteArray shortDiscover = QByteArray::fromHex("4b560006"); // length 6, opcode 0
  shortDiscover += '\0';
  shortDiscover += char(0x4b ^ 0x56 ^ 0x06);
  struct Case {
    QByteArray datagram;
    bool dispatched; // a whole packet, which reaches the Discover handler
  };
  const Case cases[] = {
      {QByteArray(1, '\0'), false},                   // one zero byte
      {QByteArray::fromHex("4b560000"), false},       // length 0: the XOR over nothing is 0
      {QByteArray::fromHex("41424344454647"), false}, // no magic
      {BoxAck(1, 0).left(8), false},                  // its length field points past the datagram
      {shortDiscover, true},                          // checksum right, fields missing
      {discoverElsewhere, true},                      // a whole Discover naming 0.0.0.0
  };
  const std::array<uint8_t, 4> boxIp = ctx.box_ip;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.datagram.toHex().toStdString());
    host.log.clear();
    box1.SendTo(sock.LocalPort(), c.datagram);
    ASSERT_TRUE(host.receiveEvent().wait(5000));
    PollReceive(ctx, host);
    EXPECT_EQ(ctx.box_ip, boxIp);
    EXPECT_EQ(!host.lines(1).filter(QStringLiteral("discover")).isEmpty(), c.dispatched);
  }
  Feed(discoverElsewhere); // the same Discover on the serial line
  EXPECT_EQ(ctx.box_ip, boxIp);
  everyPass = [&] {
    const QByteArray request = box1.Receive();
    if (!request.isEmpty())
      box1.SendTo(sock.LocalPort(), BoxAck(static_cast<uint8_t>(request[5]), 9));
  };
  EXPECT_EQ(Nop(), 9);
}
