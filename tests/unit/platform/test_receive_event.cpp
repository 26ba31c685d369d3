// The engine's wait: ends on a signal or on a readable watched socket, and resets itself.
#include "platform/ReceiveEvent.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace kelvaup::platform;

namespace {
constexpr int kGenerous = 5000; // ms; only ever reached when the behaviour is wrong

// A connected datagram socket pair: what one end sends waits readable on the other.
struct DatagramPair {
  int fds[2] = {-1, -1};
  DatagramPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0); }
  ~DatagramPair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void send() const { ASSERT_EQ(::send(fds[1], "x", 1, 0), 1); }
  void drain() const {
    char c;
    ASSERT_EQ(::recv(fds[0], &c, 1, MSG_DONTWAIT), 1);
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

TEST(ReceiveEvent, WatchedSocketEndsWaitWhileDatagramWaits) {
  ReceiveEvent event;
  ASSERT_TRUE(event.create());
  DatagramPair pair;
  event.watch(pair.fds[0]);
  event.watch(pair.fds[0]); // watching twice is harmless
  EXPECT_FALSE(event.wait(10));
  pair.send();
  EXPECT_TRUE(event.wait(kGenerous));
  EXPECT_TRUE(event.wait(kGenerous)) << "the datagram is still waiting";
  pair.drain();
  EXPECT_FALSE(event.wait(10));

  pair.send();
  event.unwatch(pair.fds[0]);
  EXPECT_FALSE(event.wait(10)) << "an unwatched socket no longer ends the wait";
}

TEST(ReceiveEvent, WatchWorksWithoutEventfd) {
  ReceiveEvent event; // never created, as after a failed create()
  DatagramPair pair;
  event.watch(pair.fds[0]);
  EXPECT_FALSE(event.set());
  EXPECT_FALSE(event.wait(10));
  pair.send();
  EXPECT_TRUE(event.wait(kGenerous));
}
