#pragma once
// The UDP component's fixture: a component on a free port of every local address, waking its
// own receive event, and peers with plain Qt sockets on loopback (127.0.0.x only).
#include "core/Errors.h"
#include "net/UdpSockUtil.h"
#include "platform/ReceiveEvent.h"
#include "platform/UdpSocket.h"
#include "tests/support/TestApplication.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QUdpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace udp_sock_util_test {

using namespace kelvaup::core;
using namespace kelvaup::platform;
using namespace kelvaup::net;

inline constexpr int kGenerous = 5000; // ms; only ever reached when the behaviour is wrong

inline const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));

// Whether /etc/hosts gives name an IPv4 loopback address.
inline bool HostsFileNames(const QString &name) {
  QFile hosts(QStringLiteral("/etc/hosts"));
  if (!hosts.open(QIODevice::ReadOnly | QIODevice::Text))
    return false;
  while (!hosts.atEnd()) {
    const QStringList fields =
        QString::fromLatin1(hosts.readLine())
            .section('#', 0, 0)
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (fields.size() > 1 && fields[0].startsWith("127.") && fields.mid(1).contains(name))
      return true;
  }
  return false;
}

inline uint16_t freePort() {
  QUdpSocket probe;
  EXPECT_TRUE(probe.bind(QHostAddress::AnyIPv4, 0));
  return probe.localPort();
}

inline bool portTaken(uint16_t port) {
  QUdpSocket probe;
  return !probe.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress);
}

// A peer of the component: its own socket on a loopback address of its choice.
struct Peer {
  QUdpSocket socket;
  explicit Peer(const char *address = "127.0.0.2") {
    EXPECT_TRUE(socket.bind(QHostAddress(QString::fromLatin1(address)), 0));
  }
  void send(const QByteArray &data, uint16_t port) {
    ASSERT_EQ(socket.writeDatagram(data, kLoopback, port), data.size());
  }
  QNetworkDatagram receive() {
    socket.waitForReadyRead(kGenerous);
    return socket.receiveDatagram();
  }
};

template <typename Pred> inline bool pumpUntil(Pred done) {
  QDeadlineTimer deadline(kGenerous);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class UdpSockUtil : public ::testing::Test {
protected:
  void SetUp() override {
    NeedApplication();
    ASSERT_TRUE(rxEvent.create());
    port = freePort();
    udp.SetLocalPort(port);
    udp.Wakes(rxEvent);
  }
  // Waits on the receive event as the engine does, then reads one datagram.
  QByteArray receive(UdpSender &sender) {
    EXPECT_TRUE(rxEvent.wait(kGenerous));
    char buffer[2048];
    const int n = udp.ReceiveFrom(buffer, sizeof buffer, sender);
    return QByteArray(buffer, n);
  }
  uint16_t port = 0;
  ReceiveEvent rxEvent;
  TUdpSockUtil udp;
};
} // namespace udp_sock_util_test
