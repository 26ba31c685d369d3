// The simulated flash loader against a hand-made client: frames, sequence rules, the commands
// of a flash and a backup, and repeatable faults.

#include "core/BoxConstants.h"
#include "tests/integration/sim/SimClient.h"
#include "tests/support/Crc32Oracle.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace kelvaup::core;

namespace {

constexpr uint32_t kRam = 0x800000;
constexpr uint32_t kFlash = 0x7F800000;

uint8_t opcodeOf(const QByteArray &frame) {
  return static_cast<uint8_t>(frame.at(4));
}
uint8_t sequenceOf(const QByteArray &frame) {
  return static_cast<uint8_t>(frame.at(5));
}

QByteArray pattern(int size, int seed) {
  QByteArray data(size, 0);
  for (int i = 0; i < size; ++i)
    data[i] = char((i * 31 + seed) ^ (i >> 8));
  return data;
}

QByteArray range(uint8_t opcode, uint8_t sequence, uint32_t address, uint32_t length) {
  return Frame(opcode, sequence, Be32(address) + Be32(length));
}

// One side of the link as the tests use it.
struct Channel {
  std::function<void(const QByteArray &)> send;
  std::function<std::optional<QByteArray>()> receive;
};

struct Exchange {
  std::optional<QByteArray> ack;       // the box's acknowledgement of the request
  std::vector<QByteArray> boxRequests; // its own requests meanwhile (Progress, data blocks)
};

// Sends a request and answers the box's own requests with result 0 until the acknowledgement
// comes; answer() may decline to answer one (a lost acknowledgement).
Exchange transact(Channel &channel, const QByteArray &request,
                  const std::function<bool(const QByteArray &)> &answer = {}) {
  Exchange exchange;
  channel.send(request);
  while (auto frame = channel.receive()) {
    if (opcodeOf(*frame) == 0)
      continue; // a Discover still on its way
    if (opcodeOf(*frame) == 3) {
      exchange.ack = frame;
      break;
    }
    exchange.boxRequests.push_back(*frame);
    if (!answer || answer(*frame))
      channel.send(Frame(3, sequenceOf(*frame), Be32(0)));
  }
  return exchange;
}

class SimLoader : public ::testing::Test {
protected:
  // A KV41 flash loader attached over the serial line.
  void attach(const QStringList &extra = {}) {
    ASSERT_TRUE(sim.start(QStringList{"--model", "KV41", "--start", "loader"} + extra))
        << sim.error();
    line = std::make_unique<SerialLine>(sim.linkPath());
    ASSERT_TRUE(line->readFrame()) << "no Discover";
    const Exchange attached = transact(serial, AttachFrame());
    ASSERT_TRUE(attached.ack);
    EXPECT_EQ(attached.ack->toHex(' '), "4b 56 00 0b 03 00 00 00 00 00 15");
    udp = std::make_unique<UdpLink>(sim.udpPort());
  }

  SimProcess sim;
  std::unique_ptr<SerialLine> line;
  std::unique_ptr<UdpLink> udp;
  Channel serial{[this](const QByteArray &b) { line->write(b); },
                 [this] { return line->readFrame(); }};
  Channel network{[this](const QByteArray &b) { udp->send(b); }, [this] { return udp->receive(); }};
};

} // namespace

TEST_F(SimLoader, AnswersTheDocumentedExamples) {
  ASSERT_NO_FATAL_FAILURE(attach());
  // The first request after an attach carries 1; a stored WriteMemory is answered with 0.
  const Exchange write = transact(serial, Frame(5, 1, Be32(kRam) + Be32(4) + "abcd"));
  ASSERT_TRUE(write.ack);
  EXPECT_EQ(write.ack->toHex(' '), "4b 56 00 0b 03 01 00 00 00 00 14");
  // A new Attach starts the numbering again, so SendNop may carry 1 once more.
  ASSERT_TRUE(transact(serial, AttachFrame()).ack);
  const Exchange nop = transact(serial, QByteArray::fromHex("4B5600070401 1F"));
  ASSERT_TRUE(nop.ack);
  EXPECT_EQ(nop.ack->toHex(), Frame(3, 1, Be32(kAliveValue)).toHex());
}

TEST_F(SimLoader, RepeatedRequestIsAcknowledgedAgainButExecutedOnce) {
  ASSERT_NO_FATAL_FAILURE(attach());
  const QByteArray first = pattern(64, 1);
  // Over UDP: the answers come back on the transport of the request.
  const Exchange a = transact(network, Frame(5, 1, Be32(kRam) + Be32(64) + first));
  const Exchange b = transact(network, Frame(5, 1, Be32(kRam) + Be32(64) + pattern(64, 2)));
  ASSERT_TRUE(a.ack && b.ack);
  EXPECT_EQ(*a.ack, Frame(3, 1, Be32(0)));
  EXPECT_EQ(*b.ack, Frame(3, 1, Be32(0)));

  const Exchange crc = transact(network, range(7, 2, kRam, 64));
  ASSERT_TRUE(crc.ack);
  EXPECT_EQ(Be32At(*crc.ack, 6), Crc32Register(first)) << "the repeat must not have been stored";

  const QJsonObject state = sim.state();
  EXPECT_EQ(state["commands"].toObject()["WriteMemory"].toInt(), 1);
  EXPECT_EQ(state["sequence"].toObject()["repeats"].toInt(), 1);
  EXPECT_EQ(state["transports"].toObject()["udp_packets_in"].toInt(), 3);
}

TEST_F(SimLoader, FlashesRamToFlashWithProgressAndGuardsTheBootMonitor) {
  ASSERT_NO_FATAL_FAILURE(attach());
  const QByteArray image = pattern(3000, 7);
  uint8_t sequence = 0;
  for (qsizetype at = 0; at < image.size(); at += 1024) {
    const QByteArray block = image.mid(at, 1024);
    const Exchange e =
        transact(serial, Frame(5, ++sequence, Be32(kRam + at) + Be32(block.size()) + block));
    ASSERT_TRUE(e.ack);
    ASSERT_EQ(Be32At(*e.ack, 6), 0u);
  }
  const auto result = [&](const QByteArray &request) {
    const Exchange e = transact(serial, request);
    EXPECT_TRUE(e.ack);
    return std::make_pair(e.ack ? static_cast<int32_t>(Be32At(*e.ack, 6)) : -1, e.boxRequests);
  };
  EXPECT_EQ(uint32_t(result(range(7, ++sequence, kRam, 3000)).first), Crc32Register(image));

  // The lock-bit step of a flash: clear all, protect the two boot monitor sectors again.
  EXPECT_GT(result(Frame(10, ++sequence, QByteArray(1, 0) + Be32(kFlash) + Be32(1))).first, 0);
  EXPECT_GT(result(Frame(10, ++sequence, QByteArray(1, 1) + Be32(0x7FFC0000) + Be32(1))).first, 0);
  EXPECT_GT(result(Frame(10, ++sequence, QByteArray(1, 1) + Be32(0x7FFE0000) + Be32(1))).first, 0);

  const auto [erased, eraseProgress] = result(range(8, ++sequence, kFlash, 3000));
  EXPECT_GE(erased, 3000);
  ASSERT_FALSE(eraseProgress.empty());
  EXPECT_EQ(opcodeOf(eraseProgress.back()), 14);
  EXPECT_EQ(Be32At(eraseProgress.back(), 6), 100u);

  const auto [copied, copyProgress] =
      result(Frame(9, ++sequence, Be32(kFlash) + Be32(kRam) + Be32(3000)));
  EXPECT_EQ(copied, 3000);
  EXPECT_FALSE(copyProgress.empty());
  EXPECT_EQ(uint32_t(result(range(7, ++sequence, kFlash, 3000)).first), Crc32Register(image));

  // An erase that reaches the locked boot monitor stops at its first sector.
  EXPECT_EQ(result(range(8, ++sequence, 0x7FFA0000, 0x40000)).first, 0x20000);

  const QByteArray flash = sim.flash();
  ASSERT_EQ(flash.size(), 0x800000);
  EXPECT_EQ(flash.left(3000), image);
  EXPECT_EQ(flash.mid(3000, 0x20000 - 3000), QByteArray(0x20000 - 3000, char(0xFF)));
  EXPECT_TRUE(flash.mid(0x7C0000).startsWith("BMON@7FFC0000"));
  EXPECT_EQ(sim.state()["flash"].toObject()["locked_sectors"].toArray(),
            (QJsonArray{"0x7FFC0000", "0x7FFE0000"}));
}

TEST_F(SimLoader, ReadFlashStreamsBlocksAndRepeatsAnUnansweredOne) {
  QTemporaryDir dir;
  const QByteArray contents = pattern(2500, 3);
  const QString path = dir.filePath("flash.img");
  ASSERT_TRUE(WriteWholeFile(path, contents));
  ASSERT_NO_FATAL_FAILURE(attach({"--read-block", "1000", "--flash-image", path}));

  int secondBlockSeen = 0;
  const Exchange read = transact(network, range(6, 1, kFlash, 2500), [&](const QByteArray &block) {
    return sequenceOf(block) != 2 || ++secondBlockSeen > 1; // no answer to its first arrival
  });
  ASSERT_TRUE(read.ack);
  EXPECT_EQ(*read.ack, Frame(3, 1, Be32(2500)));

  // Blocks 1, 2 (twice: its first acknowledgement was withheld) and 3.
  ASSERT_EQ(read.boxRequests.size(), 4u);
  const uint8_t sequences[] = {1, 2, 2, 3};
  QByteArray received;
  for (size_t i = 0; i < read.boxRequests.size(); ++i) {
    const QByteArray &block = read.boxRequests[i];
    EXPECT_EQ(opcodeOf(block), 5);
    EXPECT_EQ(sequenceOf(block), sequences[i]);
    if (i == 2)
      continue;
    EXPECT_EQ(Be32At(block, 6), kFlash + uint32_t(received.size()));
    received += block.mid(14, Be32At(block, 10));
  }
  EXPECT_EQ(received, contents);
}

TEST_F(SimLoader, TakesOnlyAWholeAcknowledgementOfItsOwnRequest) {
  ASSERT_NO_FATAL_FAILURE(attach());
  // Each of these answers the data block's sequence but is wrong in length or result, so the box
  // must send the block again; only the program's acknowledgement (11 bytes, result 0) ends it.
  const QByteArray wrong[] = {
      Frame(3, 1, {}),                         // no result word
      Frame(3, 1, Be32(0) + QByteArray(1, 0)), // a byte too long
      Frame(3, 1, Be32(1)),
      Frame(3, 1, Be32(0xFFFFFFFF)),
  };
  size_t answered = 0;
  const Exchange read = transact(serial, range(6, 1, kFlash, 1024), [&](const QByteArray &) {
    if (answered == std::size(wrong))
      return true;
    line->write(wrong[answered++]);
    return false;
  });
  ASSERT_TRUE(read.ack);
  EXPECT_EQ(*read.ack, Frame(3, 1, Be32(1024))) << "the block was taken in the end";
  ASSERT_EQ(read.boxRequests.size(), std::size(wrong) + 1);
  for (const QByteArray &block : read.boxRequests)
    EXPECT_EQ(sequenceOf(block), 1) << "the same block, sent again";
  const QJsonObject own = sim.state()["own_requests"].toObject();
  EXPECT_EQ(own["refused_acks"].toInt(), int(std::size(wrong)));
  EXPECT_EQ(own["resent"].toInt(), int(std::size(wrong)));
}

TEST(SimFaults, SameSeedInjectsTheSameFaults) {
  const auto run = [](QJsonObject &state) {
    SimProcess sim;
    ASSERT_TRUE(
        sim.start({"--model", "KV41", "--start", "loader", "--corrupt", "0.3", "--seed", "5"}))
        << sim.error();
    // Everything over UDP, where a damaged answer cannot upset the framing: the Attach (repeated
    // until an intact answer arrives), then NOPs, each repeated the same way.
    UdpLink udp(sim.udpPort());
    for (int tries = 0;; ++tries) {
      ASSERT_LT(tries, 50);
      udp.send(AttachFrame());
      const auto ack = udp.receive();
      ASSERT_TRUE(ack);
      if (FrameChecksumOk(*ack) && opcodeOf(*ack) == 3)
        break;
    }
    for (uint8_t sequence = 1; sequence <= 30; ++sequence) {
      int tries = 0;
      for (;; ++tries) {
        ASSERT_LT(tries, 50);
        udp.send(Frame(4, sequence, {}));
        const auto ack = udp.receive();
        ASSERT_TRUE(ack);
        if (FrameChecksumOk(*ack) && sequenceOf(*ack) == sequence)
          break;
      }
    }
    ASSERT_TRUE(sim.waitForState(
        [](const QJsonObject &s) { return s["commands"].toObject()["SendNop"].toInt() == 30; }));
    state = sim.state();
  };
  QJsonObject first, second;
  ASSERT_NO_FATAL_FAILURE(run(first));
  ASSERT_NO_FATAL_FAILURE(run(second));
  EXPECT_GT(first["faults"].toObject()["corrupted"].toInt(), 0);
  EXPECT_EQ(first["faults"], second["faults"]);
  EXPECT_EQ(first["sequence"], second["sequence"]);
}
