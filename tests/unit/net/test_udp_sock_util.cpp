// The box link's UDP component against plain Qt sockets on loopback (127.0.0.x only).
#include "core/Errors.h"
#include "net/UdpSockUtil.h"
#include "platform/ReceiveEvent.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kelvaup::core;
using namespace kelvaup::platform;
using namespace kelvaup::net;

namespace {
constexpr int kGenerous = 5000; // ms; only ever reached when the behaviour is wrong

// Peers send to this address while bound to others in 127.0.0.x, so a test can tell senders apart
// by address as well as by port.
const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));

// Whether /etc/hosts gives name an IPv4 loopback address.
bool HostsFileNames(const QString &name) {
  QFile hosts(QStringLiteral("/etc/hosts"));
  if (!hosts.open(QIODevice::ReadOnly | QIODevice::Text))
    return false;
  while (!hosts.atEnd()) {
    const QStringList fields =
        QString::fromLatin1(hosts.readLine())
            .section('#', 0, 0)
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // The first field is the address and the others are its names. A "::1 localhost" line does not
    // count, since the caller needs an IPv4 answer.
    if (fields.size() > 1 && fields[0].startsWith("127.") && fields.mid(1).contains(name))
      return true;
  }
  return false;
}

// Binds to port 0 so that the system picks a number, then gives the port up again on return.
// Nothing reserves it, so callers bind it soon afterwards.
uint16_t freePort() {
  QUdpSocket probe;
  EXPECT_TRUE(probe.bind(QHostAddress::AnyIPv4, 0));
  return probe.localPort();
}

// Tries to bind the port for itself alone. DontShareAddress matters: a probe willing to share
// could succeed beside a component that shares its port, and the port would look free. A
// successful probe lets go of the port on return.
bool portTaken(uint16_t port) {
  QUdpSocket probe;
  return !probe.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress);
}

// A peer of the component: its own socket on a loopback address of its choice.
struct Peer {
  QUdpSocket socket;
  // Port 0 leaves the number to the system; tests read it back with socket.localPort().
  explicit Peer(const char *address = "127.0.0.2") {
    EXPECT_TRUE(socket.bind(QHostAddress(QString::fromLatin1(address)), 0));
  }
  // Returns void because ASSERT_EQ needs that. A failed assertion leaves only this function, and
  // the calling test goes on.
  void send(const QByteArray &data, uint16_t port) {
    ASSERT_EQ(socket.writeDatagram(data, kLoopback, port), data.size());
  }
  // The result of the wait is not checked: after a timeout receiveDatagram() gives an invalid
  // datagram without data, and the caller's comparison fails on that.
  QNetworkDatagram receive() {
    socket.waitForReadyRead(kGenerous);
    return socket.receiveDatagram();
  }
};

// Runs the event loop in passes of at most 20 ms and asks done() before each. done() is asked once
// more for the result, so it must be repeatable and free of side effects.
template <typename Pred> bool pumpUntil(Pred done) {
  QDeadlineTimer deadline(kGenerous);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Each test starts with a component that has a free local port and a receive event but does not
// listen yet. udp is declared after rxEvent and so is destroyed first, while the event it wakes
// still exists.
class UdpSockUtil : public ::testing::Test {
protected:
  void SetUp() override {
    NeedApplication();
    // A failed assertion here makes gtest skip the test body, so no test waits on an event that
    // was not created.
    ASSERT_TRUE(rxEvent.create());
    port = freePort();
    udp.SetLocalPort(port);
    udp.Wakes(rxEvent);
  }
  // Waits on the receive event as the engine does, then reads one datagram.
  QByteArray receive(UdpSender &sender) {
    // A timeout is recorded but does not stop the read. ReceiveFrom then returns 0, the result is
    // empty, and the caller's comparison fails too.
    EXPECT_TRUE(rxEvent.wait(kGenerous));
    char buffer[2048];
    const int n = udp.ReceiveFrom(buffer, sizeof buffer, sender);
    return QByteArray(buffer, n);
  }
  uint16_t port = 0;
  ReceiveEvent rxEvent;
  TUdpSockUtil udp;
};
} // namespace

TEST_F(UdpSockUtil, ReceivesEachDatagramWithItsSender) {
  udp.StartListening();
  ASSERT_TRUE(udp.Listening());
  char buffer[16];
  UdpSender sender;
  EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), 0) << "nothing waits";

  Peer second("127.0.0.2"), third("127.0.0.3");
  second.send("one", port);
  third.send("two!", port);
  // 21 bytes for a 16-byte buffer: the read below returns 16 and the other 5 are dropped, so the
  // read after it finds nothing.
  second.send(QByteArray(sizeof buffer + 5, 'L'), port);
  EXPECT_EQ(receive(sender), "one");
  EXPECT_EQ(sender.address, QHostAddress(QStringLiteral("127.0.0.2")).toIPv4Address());
  EXPECT_EQ(sender.port, second.socket.localPort());
  EXPECT_EQ(receive(sender), "two!");
  EXPECT_EQ(sender.address, QHostAddress(QStringLiteral("127.0.0.3")).toIPv4Address());
  EXPECT_EQ(sender.port, third.socket.localPort());
  // Reads directly because receive() has a 2048-byte buffer, which would take the long datagram
  // whole.
  EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), int(sizeof buffer)) << "cut to fit";
  EXPECT_EQ(QByteArray(buffer, sizeof buffer), QByteArray(sizeof buffer, 'L'));
  EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), 0);
  // An empty read overwrites the sender with all ones, so the address of the datagram before it
  // does not linger.
  EXPECT_EQ(sender.address, 0xFFFFFFFFu);
}

// The waiting receive blocks until a datagram comes or its time is up; the plain one never
// blocks, whatever wait was set before it.
TEST_F(UdpSockUtil, WaitingReceiveBlocksForItsTimeAndThePlainOneNever) {
  udp.StartListening();
  char buffer[16];
  UdpSender sender;
  // Sends from a plain system socket, after a pause that lets the main thread enter its wait
  // first. Of the fixture the thread only reads port, which nobody changes meanwhile.
  std::thread late([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Port and address go into sockaddr_in in network byte order; port itself is kept in the
    // host's.
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, "late", 4, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    ::close(s);
  });
  const int n =
      udp.ReceiveFromWaiting(buffer, sizeof buffer, sender, std::chrono::milliseconds(kGenerous));
  late.join();
  // QByteArray takes a negative length to mean text that ends in a null byte, which this buffer
  // need not hold, so a negative result is raised to 0.
  EXPECT_EQ(QByteArray(buffer, std::max(n, 0)), "late");

  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), 0);
  // The wait before this one was set to 5000 ms. Had it carried over to the plain receive, this
  // read would take about that long, well past the limit of 2500.
  EXPECT_LT(clock.elapsed(), kGenerous / 2) << "the plain receive waited";

  clock.start();
  EXPECT_EQ(udp.ReceiveFromWaiting(buffer, sizeof buffer, sender, std::chrono::milliseconds(30)),
            0);
  // 25 rather than the 30 asked for leaves room for coarse timers.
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

TEST_F(UdpSockUtil, ErrorsGoToOnErrorOrAreRaised) {
  QUdpSocket holder; // keeps a port busy for the bind failure
  // The component shares its port with other sockets that allow it, so the holder has to refuse
  // sharing for the bind to fail.
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
  const uint16_t busy = holder.localPort();
  Peer peer;
  UdpSender sender;

  // Each row runs twice, with OnError set and without. abortsTransfer marks failures in sending
  // and receiving, which throw SilentAbort even after the handler got the code; a failed listen
  // then returns normally.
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
         // No remote port is set, so the datagram would go to port 0, which the system refuses.
         u.SetRemoteHost(QStringLiteral("127.0.0.2"));
         u.SendBuffer("x", 1);
       },
       EINVAL, "Windows socket error: Invalid argument (22), on API 'SendTo'", true, false},
      {"receive into an unusable buffer", // the kernel refuses to copy: EFAULT
       [&](TUdpSockUtil &u) {
         u.StartListening();
         peer.send("x", u.LocalPort());
         // Inside the lambda a failed assertion returns from the lambda only; the missing error is
         // then noticed by the checks in the loop.
         ASSERT_TRUE(rxEvent.wait(kGenerous));
         u.ReceiveFrom(nullptr, 8, sender);
       },
       EFAULT, "Windows socket error: Bad address (14), on API 'RecvFrom'", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    {
      TUdpSockUtil reported;
      // The receive row waits on rxEvent, so its own component has to wake that event as well.
      reported.Wakes(rxEvent);
      reported.SetLocalPort(freePort());
      std::vector<int> codes;
      reported.OnError = [&](int code) { codes.push_back(code); };
      if (c.abortsTransfer)
        EXPECT_THROW(c.provoke(reported), SilentAbort);
      else
        EXPECT_NO_THROW(c.provoke(reported));
      // Exactly one report for each failure: a second call of the handler would make the list
      // longer.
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
        // The messages are compared as UTF-8 because the one for port 0 contains an umlaut.
        EXPECT_EQ(e.message, QString::fromUtf8(c.message));
      }
      EXPECT_EQ(raised.Listening(), c.listeningAfter);
    }
  }
}

// Two sessions on one PC: both bind the box link's port, and each hears its own box only.
TEST_F(UdpSockUtil, SessionsShareTheLocalPortAndEachHearsOnlyItsBox) {
  // Three addresses on one machine stand for two boxes and an outsider, so only the sender tells
  // the datagrams apart.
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

  // The stranger sends first. If its datagram were let through, it would be read before the one
  // expected below.
  stranger.send("stranger", port);
  boxB.send("for B", port);
  boxA.send("for A", port);
  // Polls instead of relying on the event: other was never given rxEvent, so for it the wait of 20
  // ms only paces the loop. At the deadline the result is empty.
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
  // A refusal is reported by a later call on the same socket, so the rounds let it meet both a
  // receive and the next send.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(udp.SendBuffer("x", 1), 1);
    // Gives the refusal time to arrive. Whether the event ends the wait or the time runs out makes
    // no difference here.
    rxEvent.wait(50);
    EXPECT_EQ(udp.ReceiveFrom(buffer, sizeof buffer, sender), 0);
  }
  EXPECT_TRUE(codes.empty());
}
