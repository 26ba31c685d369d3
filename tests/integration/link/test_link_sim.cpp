// The engine against kelvabox-sim over its pseudo-terminal and over UDP on loopback, with and
// without faults on the box's side: every fault the box was told to inject fires, and every
// command still succeeds with the right data, since carrying it through is what the retries
// are for.
#include "tests/integration/link/SimLink.h"
#include "tests/support/SimProcess.h"

#include "tests/support/Crc32Oracle.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace kelvaup::link;

namespace {

constexpr uint32_t kRam = 0x800000;
constexpr uint32_t kFlash = 0x7F800000;
constexpr uint32_t kSector = 0x20000;
constexpr int32_t kFlashSectors = 0x800000 / kSector;

// A fault the box injects, and the counter of its state that shows it fired.
struct Fault {
  const char *option;
  const char *rate;
  const char *counter;
};

struct Case {
  const char *name;
  bool overUdp;
  int imageKiB; // one WriteMemory and one data block per KiB
  std::vector<Fault> faults;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

// The faulty runs. A request goes out 7 times at most, so a command fails only when 7 sends in a
// row are lost; a send is lost with about p = drop + lose-ack + corrupt, and p^7 times the run's
// exchanges (about one per KiB) stays below 1e-5: light p = 0.04 over 650, heavy p = 0.08 over
// 330. Every fault must fire as well, so the image gives each loss about 13 expected firings
// (none at all: e^-13 = 2e-6): lose-ack is drawn once per exchange, drop and corrupt about twice
// (the box's data blocks and their acknowledgements too), hence half its rate. A loss costs a 1 s
// time-out, so the images are no larger than that. Duplicates, stale acknowledgements and
// console noise lose nothing and run denser.
const std::vector<Fault> kLight = {{"--drop", "0.01", "dropped"},
                                   {"--lose-ack", "0.02", "lost_acks"},
                                   {"--corrupt", "0.01", "corrupted"},
                                   {"--duplicate", "0.05", "duplicated"},
                                   {"--stale-ack", "0.05", "stale_acks"}};
const std::vector<Fault> kHeavy = {{"--drop", "0.02", "dropped"},
                                   {"--lose-ack", "0.04", "lost_acks"},
                                   {"--corrupt", "0.02", "corrupted"},
                                   {"--duplicate", "0.2", "duplicated"},
                                   {"--stale-ack", "0.2", "stale_acks"}};
constexpr int kLightKiB = 640;
constexpr int kHeavyKiB = 320;

std::vector<Fault> WithNoise(std::vector<Fault> faults, const char *rate) {
  faults.push_back({"--noise", rate, "noise"});
  return faults;
}

const Case kCases[] = {
    {"SerialClean", false, 16, {}},
    {"SerialLight", false, kLightKiB, WithNoise(kLight, "0.1")},
    {"SerialHeavy", false, kHeavyKiB, WithNoise(kHeavy, "0.3")},
    {"UdpClean", true, 16, {}},
    {"UdpLight", true, kLightKiB, kLight},
    {"UdpHeavy", true, kHeavyKiB, kHeavy},
};

QStringList Options(const std::vector<Fault> &faults) {
  QStringList options;
  for (const Fault &f : faults)
    options << f.option << f.rate;
  return options;
}

QByteArray Image(unsigned seed, int size) {
  std::mt19937 rng(seed);
  QByteArray data(size, '\0');
  for (char &b : data)
    b = static_cast<char>(rng());
  return data;
}

const uint8_t *U8(const QByteArray &a) {
  return reinterpret_cast<const uint8_t *>(a.constData());
}

class LinkAgainstSim : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(LinkAgainstSim, EveryInjectedFaultFiresAndEveryCommandSucceedsWithTheRightData) {
  const Case &c = GetParam();
  const QString address = OwnLoopbackAddress();
  SimProcess sim;
  ASSERT_TRUE(sim.start(QStringList{"--start", "loader", "--model", "KV41", "--ip", address,
                                    "--udp-port", "19286", "--seed", "5"} +
                        Options(c.faults)))
      << sim.error();
  SimLink link;
  ASSERT_TRUE(link.OpenSerial(sim.linkPath()));
  ASSERT_TRUE(link.Attach(address, c.overUdp)) << sim.log().toStdString();
  kv_context &ctx = link.ctx;
  RecordingHost &host = link.host;
  const size_t serialWritesAtAttach = host.serialWrites.size();

  // Upload into RAM in 1024-byte blocks.
  const int imageSize = c.imageKiB * 1024;
  const QByteArray image = Image(11, imageSize);
  for (int off = 0; off < imageSize; off += kMaxWriteBlock) {
    const CommandResult r = RunWriteMemory(ctx, host, kRam + static_cast<uint32_t>(off),
                                           std::span(U8(image) + off, kMaxWriteBlock));
    ASSERT_TRUE(r.ok) << "block " << off << ": " << r.result;
  }

  DrainReceive(ctx);
  const CommandResult ramCrc = RunCalcCrc32(ctx, host, kRam, imageSize, 9);
  ASSERT_TRUE(ramCrc.ok) << ramCrc.result;
  EXPECT_EQ(ctx.value, Crc32Register(image)) << "the box's RAM holds the image";

  EXPECT_EQ(RunSetLockBits(ctx, host, 0, kFlash, 2).result, kFlashSectors)
      << "every sector from the flash base up is unlocked";
  EXPECT_EQ(RunEraseFlash(ctx, host, kFlash, imageSize, 3).result, imageSize);
  EXPECT_EQ(RunCopyToFlash(ctx, host, kFlash, kRam, imageSize).result, imageSize);

  DrainReceive(ctx);
  const CommandResult read = RunReadFlash(ctx, host, kFlash, imageSize);
  ASSERT_TRUE(read.ok) << read.result;
  const QByteArray got(reinterpret_cast<const char *>(ctx.dl_buffer.data()), imageSize);
  EXPECT_EQ(got, image) << "the flash read back holds what was written";

  const CommandResult nop = RunSendNop(ctx, host);
  EXPECT_TRUE(nop.ok) << nop.result;

  if (c.overUdp) {
    EXPECT_EQ(host.serialWrites.size(), serialWritesAtAttach)
        << "nothing went over the serial line";
  }
  if (c.faults.empty()) {
    EXPECT_EQ(host.lines(1).filter(QStringLiteral("retry")).size(), 0);
  }

  // The state written at exit counts every fault, the last acknowledgement's included.
  ASSERT_EQ(sim.stop(), 0);
  const QJsonObject state = sim.state();
  const QJsonObject fired = state["faults"].toObject();
  for (const Fault &f : c.faults)
    EXPECT_GT(fired[f.counter].toInt(), 0) << f.option << " never fired";
  EXPECT_EQ(state["errors"].toArray(), QJsonArray()) << "the box refused nothing";
}

INSTANTIATE_TEST_SUITE_P(Sim, LinkAgainstSim, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });
