// The jobs over UDP, as with "Use Network": the simulated box in a network namespace of its
// own behind a veth pair, reached through the window's connection code. Needs root.
#include "core/JobContext.h"
#include "tests/integration/session/SimConnection.h"
#include "tests/support/FreshState.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestBox.h"
#include "tests/support/TestFiles.h"

#include "core/ModelProfile.h"
#include "i18n/mylocales.h"
#include "jobs/BackupJob.h"
#include "jobs/FlashJob.h"
#include "jobs/SmallJobs.h"
#include "link/kvtest.h"
#include "tests/support/BoxNetwork.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvaup::core;
using namespace kelvaup::jobs;

namespace {

constexpr int kAreaSize = 0x7C0000;

// Clearing bit 0 keeps the filler even, so neither marker byte (0x19, 0x85) nor an erased-looking
// 0xFF occurs by chance. i * 31 alone repeats every 256 bytes; i / 4093 shifts the pattern along
// the image. For i = 4093 the sum is 126883 + 1 = 126884, whose low byte is 0xA4. magicAt + 1 must
// lie inside size.
QByteArray Image(int size, int magicAt) {
  QByteArray data(size, '\0');
  for (int i = 0; i < size; ++i)
    data[i] = static_cast<char>((i * 31 + i / 4093) & 0xFE);
  data[magicAt] = char(0x19);
  data[magicAt + 1] = char(0x85);
  return data;
}

// A running total that includes the attach, so the test compares two readings.
int UdpPacketsIn(const SimProcess &sim) {
  return sim.state()[QStringLiteral("transports")]
      .toObject()[QStringLiteral("udp_packets_in")]
      .toInt();
}

} // namespace

TEST(JobsOverNetwork, FlashBackupAndEraseOverUdp) {
  if (!BoxNetwork::Possible())
    GTEST_SKIP() << "needs root and the ip tool to put the simulated box in a network namespace";
  StartFresh();
  // Declared first so that it is destroyed last, after the simulator and the connection that use
  // it.
  BoxNetwork net;
  SimProcess sim;
  SimConnection pc;
  ASSERT_TRUE(net.Up()) << net.error().toStdString();
  ASSERT_TRUE(net.EnterPc()) << net.error().toStdString();
  // The namespace has to be set before start(), which launches the box inside it.
  sim.setNetworkNamespace(net.boxNamespace());
  ASSERT_TRUE(
      sim.start({"--model", "KV41", "--banner-every", "0.2", "--ip", BoxNetwork::boxAddress(),
                 "--udp-port", "19286", "--udp-peer-port", "19286"}))
      << sim.error();
  pc.host.useNet = true;
  pc.host.pcIp = BoxNetwork::pcAddress();
  pc.host.boxIp = BoxNetwork::boxAddress();
  ASSERT_TRUE(pc.connection.Connect(sim.linkPath(), {BoxNetwork::pcAddress()}));
  ASSERT_TRUE(pc.RunUntilReady()) << pc.host.statusText.toStdString();
  // RunUntilReady also returns true when the attach was aborted, so this check is needed before
  // the jobs can count as network jobs.
  ASSERT_TRUE(pc.link.udp_mode);
  // Taken before the first job, as the reference for the flash and the erase alike.
  const QByteArray bootMonitor = sim.flash().mid(kAreaSize);

  QTemporaryDir dir;
  const QByteArray image = Image(0x618000, 0x600000);
  const QString imagePath = dir.filePath(QStringLiteral("nor.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, image));
  pc.host.yesNoAnswers = {true};
  const int udpBefore = UdpPacketsIn(sim);
  ASSERT_EQ(doFlash(JobOn(pc.host, pc.link, pc.box, imagePath), true).status, JobStatus::Succeeded)
      << pc.host.statusText.toStdString();
  // 0x618000 / 1024 = 6240 blocks, so more than 6240 packets must have arrived during the job.
  EXPECT_GT(UdpPacketsIn(sim) - udpBefore, image.size() / 1024) << "the blocks went over UDP";
  QByteArray flash = sim.flash();
  EXPECT_EQ(flash.left(0x600000), image.left(0x600000));
  EXPECT_EQ(flash.mid(0x600000, kAreaSize - 0x600000).count(char(0xFF)), kAreaSize - 0x600000);
  EXPECT_EQ(flash.mid(kAreaSize), bootMonitor);

  const QString backupPath = dir.filePath(QStringLiteral("backup.bin"));
  ASSERT_EQ(doDownload(JobOn(pc.host, pc.link, pc.box, backupPath)).status, JobStatus::Succeeded)
      << pc.host.statusText.toStdString();
  QFile backup(backupPath);
  ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
  // Compared with the flash as the first job left it, erased partition included.
  EXPECT_EQ(backup.readAll(), flash.left(kAreaSize));

  pc.host.yesNoAnswers = {true};
  ASSERT_EQ(FlashErase(JobOn(pc.host, pc.link, pc.box)).status, JobStatus::Succeeded);
  // `flash` still holds the state before the erase and has to be read again.
  flash = sim.flash();
  EXPECT_EQ(flash.left(kAreaSize).count(char(0xFF)), kAreaSize);
  EXPECT_EQ(flash.mid(kAreaSize), bootMonitor);
  pc.connection.Disconnect();
}
