// The engine's wait: ends on a signal or on a readable watched socket, and resets itself.
#include "platform/ReceiveEvent.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QUdpSocket>

#include <thread>

using namespace kelvaup::platform;

namespace {
constexpr int kGenerous = 5000; // ms; only ever reached when the behaviour is wrong

// Two datagram sockets on the loopback address: what one sends waits readable on the other.
struct DatagramPair {
  QUdpSocket receiver, sender;
  DatagramPair() { EXPECT_TRUE(receiver.bind(QHostAddress::LocalHost, 0)); }
  qintptr watched() const { return receiver.socketDescriptor(); }
  void send() {
    ASSERT_EQ(sender.writeDatagram("x", 1, QHostAddress::LocalHost, receiver.localPort()), 1);
  }
  void drain() {
    char c;
    ASSERT_EQ(receiver.readDatagram(&c, 1), 1);
  }
};
} // namespace

TEST(ReceiveEvent, SignalEndsOneWaitOnly) {
  ReceiveEvent event;
  ASSERT_TRUE(event.create());
  EXPECT_FALSE(event.wait(10)) << "a new event is unsignalled";
  ASSERT_TRUE(event.set());
  ASSERT_TRUE(event.set()); // two signals before a wait still end one wait only
  EXPECT_TRUE(event.wait(kGenerous));
  EXPECT_FALSE(event.wait(10)) << "auto-reset";
  event.close();
  EXPECT_FALSE(event.set());
}

// The serial receive path signals from its own thread while the engine waits.
TEST(ReceiveEvent, SignalFromAnotherThreadEndsAWaitUnderWay) {
  ReceiveEvent event;
  ASSERT_TRUE(event.create());
  std::thread signaller([&event] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(event.set());
  });
  EXPECT_TRUE(event.wait(kGenerous));
  signaller.join();
  EXPECT_FALSE(event.wait(10)) << "auto-reset";
}

TEST(ReceiveEvent, WatchedSocketEndsWaitWhileDatagramWaits) {
  ReceiveEvent event;
  ASSERT_TRUE(event.create());
  DatagramPair pair;
  event.watch(pair.watched());
  event.watch(pair.watched()); // watching twice is harmless
  EXPECT_FALSE(event.wait(10));
  pair.send();
  EXPECT_TRUE(event.wait(kGenerous));
  EXPECT_TRUE(event.wait(kGenerous)) << "the datagram is still waiting";
  pair.drain();
  EXPECT_FALSE(event.wait(10));

  pair.send();
  event.unwatch(pair.watched());
  EXPECT_FALSE(event.wait(10)) << "an unwatched socket no longer ends the wait";
}

TEST(ReceiveEvent, WatchWorksWithoutTheSystemsEvent) {
  ReceiveEvent event; // never created, as after a failed create()
  DatagramPair pair;
  event.watch(pair.watched());
  EXPECT_FALSE(event.set());
  EXPECT_FALSE(event.wait(10));
  pair.send();
  EXPECT_TRUE(event.wait(kGenerous));
}
