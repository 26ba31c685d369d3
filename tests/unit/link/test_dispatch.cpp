// Dispatch of the box's packets: sequence rules, answers per opcode, the log trace.
#include "tests/unit/link/LinkTest.h"

#include "core/BoxConstants.h"

using namespace kelvaup::core;
using namespace kelvaup::link;

namespace {
class Dispatch : public LinkTest {};
} // namespace

TEST_F(Dispatch, AnswersEachRequestBySequenceAndOpcode) {
  struct Case {
    const char *name;
    uint8_t rxSeq;     // what the PC expects next
    QByteArray packet; // from the box
    std::vector<std::pair<int, int32_t>> acks;
    int rxSeqAfter;
    QString line; // logged at level 1, empty for none
  };
  const int32_t alive = static_cast<int32_t>(kAliveValue);
  const Case cases[] = {
      {"request in sequence", 1, BoxPacket(OpSendNop, 1), {{1, alive}}, 2, {}},
      {"sequence 255 is followed by 0", 255, BoxPacket(OpSendNop, 255), {{255, alive}}, 0, {}},
      {"wrong sequence: acknowledged, not handled",
       4,
       BoxProgress(7, 55),
       {{7, 123}},
       4,
       QStringLiteral("server: wrong sequence.. (mine is 7, remote says 4)")},
      {"attach from the box is always accepted and refused",
       9,
       BoxPacket(OpAttach, 3, QByteArray(17, '\0')),
       {{3, -1}},
       4,
       {}},
      {"detach", 1, BoxPacket(OpDetach, 1), {{1, 0}}, 2, {}},
      {"undefined opcode",
       1,
       BoxPacket(12, 1),
       {{1, -1}},
       2,
       QStringLiteral("unknown packet, type 12")},
      {"download request",
       1,
       BoxPacket(OpReadFlash, 1, QByteArray(8, '\0')),
       {{1, 123}},
       2,
       QStringLiteral("server: process kvtest_process_download")},
      {"discover is never acknowledged",
       1,
       BoxPacket(OpDiscover, 0x01, QByteArray::fromHex("C200 024B56010203 0A000005")),
       {},
       1,
       QStringLiteral("server: got discover packet, ip 10.0.0.5, baud 115200")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    ctx.rx_seq = c.rxSeq;
    ctx.tx_seq = 5;
    ctx.result = 123;
    Feed(c.packet);
    EXPECT_EQ(AcksSent(), c.acks);
    EXPECT_EQ(ctx.rx_seq, c.rxSeqAfter);
    EXPECT_EQ(ctx.busy, 0);
    if (!c.line.isEmpty()) {
      EXPECT_TRUE(host.logged(c.line, 1));
    }
    if (c.packet[4] == OpAttach) {
      EXPECT_EQ(ctx.tx_seq, 0);
    }
    if (c.packet[4] == OpDetach) {
      EXPECT_EQ(ctx.link_state, 0);
    }
    if (c.packet[4] == OpProgress) {
      EXPECT_TRUE(host.progressPositions.empty()) << "a rejected packet must not be handled";
    }
  }
  EXPECT_EQ(ctx.baud, 115200);
  EXPECT_EQ(ctx.box_ip, (std::array<uint8_t, 4>{10, 0, 0, 5}));
  EXPECT_EQ(ctx.box_mac, (std::array<uint8_t, 6>{0x02, 0x4B, 0x56, 0x01, 0x02, 0x03}));
}

TEST_F(Dispatch, RepeatedRequestIsAcknowledgedAgainButHandledOnce) {
  Attached();
  Feed(BoxProgress(1, 40));
  Feed(BoxProgress(1, 40)); // our acknowledgement was lost, the box asks again
  EXPECT_EQ(host.progressPositions, std::vector<int>{40});
  EXPECT_EQ(AcksSent(), (std::vector<std::pair<int, int32_t>>{{1, 0}, {1, 0}}));
  EXPECT_EQ(ctx.rx_seq, 2);
}

TEST_F(Dispatch, PacketTooShortForItsFieldsIsDroppedWhereverItsBytesEnd) {
  // Checksums right, but no room for the sequence byte or the Acknowledge's result.
  const QByteArray cases[] = {
      QByteArray::fromHex("4b56000518"),         // a request without sequence byte
      QByteArray::fromHex("4b5600060318"),       // an Acknowledge without result
      QByteArray::fromHex("4b5600090301000016"), // an Acknowledge with half a result
      QByteArray::fromHex("4b5600070e0115"),     // a Progress without its position
  };
  for (const QByteArray &packet : cases) {
    SCOPED_TRACE(packet.toHex().toStdString());
    NextCase();
    ASSERT_EQ(PacketChecksum(Bytes(packet)), 0);
    ctx.ack_seq = 7;
    // As a datagram hands it over: its own bytes and no more.
    EXPECT_NO_THROW(DispatchPacket(ctx, host, Bytes(packet), kDeviceUdp));
    EXPECT_EQ(ctx.ack_seq, 7);
    EXPECT_EQ(ctx.rx_seq, 1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(ctx.handler_failed) << "dropped as corrupt, not a failed command";
  }
  // On the serial line the framer hands over the packet's own bytes too: a short Progress right
  // after a whole one is dropped, and does not read the earlier one's position.
  NextCase();
  Feed(BoxProgress(1, 40) + QByteArray::fromHex("4b5600070e0216"));
  EXPECT_EQ(host.progressPositions, std::vector<int>{40});
  EXPECT_FALSE(ctx.handler_failed);
}

TEST_F(Dispatch, DoubleAckSendsEveryAcknowledgementTwice) {
  Attached();
  ctx.double_ack = 1;
  Feed(BoxPacket(OpSendNop, 1));
  EXPECT_EQ(AcksSent().size(), 2u);
}

TEST_F(Dispatch, TraceAtLevelsThreeAndFour) {
  Attached();
  host.logDetail = 4;
  Feed(BoxPacket(OpSendNop, 1));
  EXPECT_TRUE(host.logged(QStringLiteral("server: REC (0) 4B 56 00 07 04 01 1F "), 3));
  EXPECT_TRUE(host.logged(QStringLiteral("server: received packet with OpCode 4"), 2));
  EXPECT_TRUE(host.logged(QStringLiteral("server: send packet (0) len: 11, seq 0x1 : ") +
                              QStringLiteral("4B 56 00 0B 03 01 4B 56 41 4C 04 "),
                          4));
  EXPECT_FALSE(host.logged(QStringLiteral("server: REC (0) 4B 56 00 07 04 01 1F "), 2));

  host.log.clear();
  const QByteArray big = BoxDataBlock(2, 0, QByteArray(20, 'x')); // 35 bytes: no dumps
  ctx.dl_buffer.resize(64);
  Feed(big);
  EXPECT_TRUE(host.logged(QStringLiteral("server: REC (0) "), 3));
  EXPECT_TRUE(host.logged(QStringLiteral("server: send packet (0) len: 11, seq 0x2 : ") +
                              QStringLiteral("4B 56 00 0B 03 02 00 00 00 00 17 "),
                          4));
}

TEST_F(Dispatch, NothingIsSentWhileClosingOrDisconnected) {
  for (const bool closing : {true, false}) {
    NextCase();
    ctx.link_state = closing ? -1 : 1;
    host.isConnected = closing;
    Feed(BoxPacket(OpSendNop, 1));
    EXPECT_TRUE(Sent().empty()) << (closing ? "closing" : "disconnected");
  }
}
