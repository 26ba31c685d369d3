// The serial framer: packets out of a byte stream with loader console text, junk and pauses.
#include "tests/unit/link/LinkTest.h"

using namespace kelvaup::link;

namespace {

// Runs byte streams that mix whole packets, damaged ones and plain text through the framer, and
// judges it by what comes out: the sequences acknowledged and the text logged as console output.
// Each stream holds at least one good packet, so a case also shows that framing recovers. Two
// tests push bytes straight into ParseByte, while the last uses Feed and PollReceive, where one
// pass frames a single packet.
QByteArray Nop(uint8_t seq) {
  return BoxPacket(OpSendNop, seq);
}

struct Chunk {
  QByteArray bytes;
  int pauseBeforeMs = 0;
};

class Framer : public LinkTest {
protected:
  // The text the framer logged as loader console output (level 2, byte by byte).
  QString ConsoleText() const {
    QString text;
    // The newline flag keeps ordinary level 2 log lines out of the collected text.
    for (const auto &call : host.log)
      if (call.level == 2 && !call.newline)
        text += call.text;
    return text;
  }
  std::vector<int> AckedSequences() const {
    std::vector<int> seqs;
    for (const auto &[seq, result] : AcksSent())
      seqs.push_back(seq);
    return seqs;
  }
};

} // namespace

TEST_F(Framer, EdgeCasesOfTheStream) {
  // Flipping one bit of the last byte turns the checksum 0x1F into 0x5F and leaves header and
  // length intact, so the packet is framed to its end before it fails.
  const QByteArray corrupt = [] {
    QByteArray p = Nop(1);
    p[6] = static_cast<char>(p[6] ^ 0x40);
    return p;
  }();
  const QByteArray nopTail = Nop(1).mid(1);
  struct Case {
    const char *name;
    std::vector<Chunk> stream;
    std::vector<int> acked;
    QString console;
    QString line; // a line the framer must log, empty for none
    int lineLevel;
  };
  // A refused header's K and V do not reach the console, but the byte that caused the refusal
  // does. For the declared length 0x0801, 4 header bytes and 2044 x's fill the 2048 bytes, so the
  // 2045th x is the only one printed.
  const Case cases[] = {
      {"console text between packets",
       {{"ok\r\n" + Nop(1) + "hi" + Nop(2)}},
       {1, 2},
       QStringLiteral("ok\r\nhi"),
       {},
       0},
      {"declared length of 0x2000 refused at its third byte",
       {{QByteArray("KV\x20\x00", 4) + Nop(1)}},
       {1},
       QString::fromLatin1(" \0", 2),
       QStringLiteral("server: ignoring packet, >= 0x2000 bytes."),
       1},
      {"a packet that grows past 2048 bytes is refused",
       {{QByteArray("KV\x08\x01", 4) + QByteArray(2045, 'x') + Nop(1)}},
       {1},
       QStringLiteral("x"),
       QStringLiteral("server: ignoring oversized packet"),
       1},
      {"a declared length below 5 is dropped at the fifth byte",
       {{QByteArray("KV\x00\x03Z", 5) + Nop(1)}},
       {1},
       {},
       {},
       0},
      {"checksum error: dropped without acknowledgement",
       {{corrupt + Nop(1)}},
       {1},
       {},
       QStringLiteral("checksum error"),
       3},
      {"a partial packet older than 500 ms is lost",
       {{"K"}, {nopTail, 501}, {Nop(1)}},
       {1},
       QString::fromLatin1(nopTail),
       {},
       0},
      {"a pause of 500 ms keeps the packet", {{"K"}, {nopTail, 500}}, {1}, {}, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    // The clock moves before the chunk's bytes are parsed, so the pause counts as the age of a
    // packet left unfinished by the chunk before.
    for (const Chunk &chunk : c.stream) {
      Advance(chunk.pauseBeforeMs);
      for (char b : chunk.bytes)
        ParseByte(ctx, host, static_cast<uint8_t>(b));
    }
    EXPECT_EQ(AckedSequences(), c.acked);
    EXPECT_EQ(ConsoleText(), c.console);
    if (!c.line.isEmpty()) {
      EXPECT_TRUE(host.logged(c.line, c.lineLevel));
      EXPECT_FALSE(host.logged(c.line, c.lineLevel - 1)) << "logged at the wrong level";
    }
  }
}

TEST_F(Framer, ReportsEachByteAndHandsOnlyCompletePackets) {
  Attached();
  const QByteArray stream = "A" + Nop(1);
  std::vector<int> results;
  for (char b : stream)
    results.push_back(ParseByte(ctx, host, static_cast<uint8_t>(b)));
  // 0 is for the console byte A, 1 for each of the six bytes that leave the packet incomplete, and
  // -1 for the seventh, which completes it.
  EXPECT_EQ(results, (std::vector<int>{0, 1, 1, 1, 1, 1, 1, -1}));
  EXPECT_EQ(ctx.rx_pos, 0);
}

TEST_F(Framer, ReceiveHandlerFramesOnePacketAndLeavesTheRestQueued) {
  Attached();
  Feed(Nop(1) + Nop(2));
  EXPECT_EQ(AckedSequences(), std::vector<int>{1});
  EXPECT_TRUE(ctx.ser_ring.pending);
  PollReceive(ctx, host); // the wait's pass frames the second one
  EXPECT_EQ(AckedSequences(), (std::vector<int>{1, 2}));
}
