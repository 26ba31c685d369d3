// The engine against kelvabox-sim over its pseudo-terminal and over UDP on loopback, with and
// without faults on the box's side: every command either succeeds with the right data or
// fails with -1; it never returns a wrong result.
#include "SimLink.h"
#include "SimProcess.h"

#include "BoxConstants.h"
#include "crc32.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr uint32_t kRam = 0x800000;
constexpr uint32_t kFlash = 0x7F800000;
constexpr uint32_t kSector = 0x20000;
constexpr int kImageSize = 16 * 1024;

struct Case {
  const char *name;
  bool overUdp;
  QStringList faults;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

const QStringList kLight = {"--drop", "0.03",      "--lose-ack", "0.03",        "--duplicate",
                            "0.05",   "--corrupt", "0.03",       "--stale-ack", "0.05"};
const QStringList kHeavy = {"--drop", "0.1",       "--lose-ack", "0.1",         "--duplicate",
                            "0.1",    "--corrupt", "0.1",        "--stale-ack", "0.1"};

const Case kCases[] = {
    {"SerialClean", false, {}},
    {"SerialLight", false, kLight + QStringList{"--noise", "0.1"}},
    {"SerialHeavy", false, kHeavy + QStringList{"--noise", "0.2"}},
    {"UdpClean", true, {}},
    {"UdpLight", true, kLight},
    {"UdpHeavy", true, kHeavy},
};

QByteArray Image(unsigned seed) {
  std::mt19937 rng(seed);
  QByteArray data(kImageSize, '\0');
  for (char &b : data)
    b = static_cast<char>(rng());
  return data;
}

const uint8_t *U8(const QByteArray &a) {
  return reinterpret_cast<const uint8_t *>(a.constData());
}

class LinkAgainstSim : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(LinkAgainstSim, EveryCommandSucceedsRightOrFailsWithMinusOne) {
  const Case &c = GetParam();
  const bool clean = c.faults.isEmpty();
  const QString address = OwnLoopbackAddress();
  SimProcess sim;
  ASSERT_TRUE(sim.start(QStringList{"--start", "loader", "--model", "KV41", "--ip", address,
                                    "--udp-port", "19286", "--seed", "5"} +
                        c.faults))
      << sim.error();
  SimLink link;
  ASSERT_TRUE(link.OpenSerial(sim.linkPath()));
  ASSERT_TRUE(link.Attach(address, c.overUdp)) << sim.log().toStdString();
  kv_context &ctx = link.ctx;
  RecordingHost &host = link.host;
  const size_t serialWritesAtAttach = host.serialWrites.size();

  // Upload into RAM in 1024-byte blocks; a failed block is sent again, as a user would.
  const QByteArray image = Image(11);
  int failures = 0;
  for (int off = 0; off < kImageSize; off += kMaxWriteBlock) {
    const auto block = std::span(U8(image) + off, kMaxWriteBlock);
    CommandResult r;
    for (int attempt = 0; attempt < 3 && !r.ok; ++attempt) {
      r = RunWriteMemory(ctx, host, kRam + static_cast<uint32_t>(off), block);
      if (!r.ok) {
        EXPECT_EQ(r.result, -1) << "block " << off;
        ++failures;
      }
    }
    ASSERT_TRUE(r.ok) << "block " << off << " failed three times";
  }

  const uint32_t crc = UpdateCrc32(0xFFFFFFFF, U8(image), kImageSize);
  DrainReceive(ctx);
  const CommandResult ramCrc = RunCalcCrc32(ctx, host, kRam, kImageSize, 9);
  if (ramCrc.ok)
    EXPECT_EQ(ctx.value, crc) << "the box's RAM holds the image";
  else
    EXPECT_EQ(ramCrc.result, -1);

  const CommandResult unlock = RunSetLockBits(ctx, host, 0, kFlash, 2);
  EXPECT_TRUE(unlock.ok || unlock.result == -1) << unlock.result;
  const CommandResult erase = RunEraseFlash(ctx, host, kFlash, kSector, 3);
  EXPECT_TRUE(erase.ok || erase.result == -1) << erase.result;
  const CommandResult copy = RunCopyToFlash(ctx, host, kFlash, kRam, kImageSize);
  EXPECT_TRUE(copy.ok || copy.result == -1) << copy.result;

  DrainReceive(ctx);
  const CommandResult read = RunReadFlash(ctx, host, kFlash, kImageSize);
  if (read.ok && erase.ok && copy.ok) {
    const QByteArray got(reinterpret_cast<const char *>(ctx.dl_buffer.data()), kImageSize);
    EXPECT_EQ(got, image) << "the flash read back holds what was written";
  } else if (!read.ok) {
    EXPECT_EQ(read.result, -1);
  }

  const CommandResult nop = RunSendNop(ctx, host);
  EXPECT_TRUE(nop.ok || nop.result == -1) << nop.result;

  if (c.overUdp) {
    EXPECT_EQ(host.serialWrites.size(), serialWritesAtAttach)
        << "nothing went over the serial line";
  }
  if (clean) {
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(ramCrc.ok && unlock.ok && erase.ok && copy.ok && read.ok && nop.ok);
    EXPECT_EQ(host.lines(1).filter(QStringLiteral("retry")).size(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sim, LinkAgainstSim, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });
