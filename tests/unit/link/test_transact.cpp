// Transact: retries, the wait clock, disconnects, and the transport switch of an attach.
#include "tests/unit/link/LinkTest.h"

using namespace kelvaup::link;

namespace {

// Drives Transact through whole exchanges with a simulated box and clock, and checks the result,
// the number of sends and the level 1 log. A test picks how the box answers through AnswerFrom or
// everyPass, sets the time per pass with tickMs, then calls Nop, which blocks until an answer, a
// time-out or a disconnect ends it. Everything the box does therefore has to be installed before
// that call.
class Transacting : public LinkTest {
protected:
  // Sends a SendNop request and waits for it as the commands do.
  int32_t Nop() {
    std::array<uint8_t, kPacketBufSize> packet{};
    const int length = SendNop(ctx, packet);
    return Transact(ctx, host, std::span(packet).first(static_cast<size_t>(length)),
                    kDeviceDefault);
  }
  // A box that acknowledges each request with `result`, from send number `from` on.
  void AnswerFrom(int from, int32_t result) {
    // The send count lives inside the closure, so each call of AnswerFrom starts again at 0.
    // Acknowledgements return before the count is raised and do not use up a send number.
    box = [this, from, result, sends = 0](const QByteArray &p) mutable {
      if (p[4] == OpAcknowledge || ++sends < from)
        return QByteArray();
      return BoxAck(static_cast<uint8_t>(p[5]), result);
    };
  }
  int Level1Count(const QString &line) const { return static_cast<int>(host.lines(1).count(line)); }
};

} // namespace

TEST_F(Transacting, SevenSendsThenMinusOne) {
  Attached();
  ctx.result = 42;
  tickMs = 250;
  EXPECT_EQ(Nop(), -1);
  // This must hold before the loop, which compares each packet with the first.
  ASSERT_EQ(Sent().size(), 7u);
  for (const QByteArray &p : Sent())
    EXPECT_EQ(p, Sent().front()) << "a retry repeats the same packet";
  QStringList expected;
  // The seventh send also logs a retry line when it goes unanswered, so there are seven lines and
  // then the time-out.
  for (int i = 1; i <= 7; ++i)
    expected << QStringLiteral("server: retry  %1").arg(i);
  expected << QStringLiteral("timeout resending packets..");
  EXPECT_EQ(host.lines(1), expected);
  EXPECT_EQ(ctx.result, 42) << "a timeout leaves the last result";
}

TEST_F(Transacting, AnswerToALaterSendEndsTheExchange) {
  Attached();
  tickMs = 250;
  AnswerFrom(3, 77);
  EXPECT_EQ(Nop(), 77);
  // Sent() holds acknowledgements as well as requests, so they are subtracted to leave the three
  // sends.
  EXPECT_EQ(Sent().size() - AcksSent().size(), 3u);
  EXPECT_EQ(Level1Count(QStringLiteral("server: retry  2")), 1);
  EXPECT_EQ(Level1Count(QStringLiteral("server: retry  3")), 0);
}

TEST_F(Transacting, StaleAcknowledgementsKeepTheRequestAliveWithoutEndingIt) {
  Attached();
  tickMs = 250;
  int passes = 0;
  everyPass = [&] {
    // At 250 ms a pass, 15 passes bring the previous sequence and the 16th, at 4000 ms, the
    // current one. The cast keeps the previous sequence within a byte when the counter is 0.
    ++passes;
    // Four seconds of stale answers, then the right one.
    Feed(passes < 16 ? BoxAck(static_cast<uint8_t>(ctx.tx_seq - 1), 5)
                     : BoxAck(static_cast<uint8_t>(ctx.tx_seq), 6));
  };
  EXPECT_EQ(Nop(), 6);
  EXPECT_EQ(Sent().size(), 1u) << "the stale answers restart the wait clock";
}

TEST_F(Transacting, DisconnectEndsTheExchange) {
  struct Case {
    const char *name;
    bool connected;
    int linkState;
    int disconnectAtPass; // 0: never
    size_t sends;
  };
  const Case cases[] = {
      {"disconnected before", false, 1, 0, 0},
      {"closing", true, -1, 0, 0},
      {"disconnected during the wait", true, 1, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    host.isConnected = c.connected;
    ctx.link_state = c.linkState;
    int passes = 0;
    everyPass = [&] {
      // The count is raised before the comparison and starts at 1, which is why 0 in the table can
      // stand for no disconnect.
      if (++passes == c.disconnectAtPass)
        host.isConnected = false;
    };
    EXPECT_EQ(Nop(), -1);
    EXPECT_EQ(Sent().size(), c.sends);
    EXPECT_EQ(host.lines(1), QStringList()) << "no retries, no time-out report";
  }
}

TEST_F(Transacting, AttachOverUdpTriesTheSerialLineOnSendsFiveToSeven) {
  struct Case {
    const char *name;
    bool boxAnswersSerial;
    int serialSends;
    int32_t result;
    int deviceAfter;
  };
  // Only serial sends are counted. With no answer there are two of them among sends five to seven,
  // and the device ends as UDP again; an answer on the first leaves the link on the serial line.
  const Case cases[] = {
      {"box answers only on the serial line", true, 1, 0, kDeviceSerial},
      {"box answers nowhere", false, 2, -1, kDeviceUdp},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    ctx.udp_mode = true;
    ctx.attaching = true;
    ctx.device = kDeviceUdp; // no UDP component here: those sends go nowhere
    tickMs = 250;
    // The box sees only the serial sends, so 1 means the first of those, and 100 is more than the
    // exchange ever reaches.
    AnswerFrom(c.boxAnswersSerial ? 1 : 100, 0);
    EXPECT_EQ(Nop(), c.result);
    EXPECT_EQ(static_cast<int>(Sent().size() - AcksSent().size()), c.serialSends);
    EXPECT_EQ(ctx.device, c.deviceAfter);
    EXPECT_GE(Level1Count(QStringLiteral("server: trying other device")), 1);
  }
}
