// The jobs end to end against kelvabox-sim over its pseudo-terminal: what lands in the
// simulated flash, and what a backup holds.
#include "core/JobContext.h"
#include "tests/integration/jobs/JobsSim.h"

#include "data/SuppliedData.h"
#include "jobs/BackupJob.h"
#include "jobs/FlashJob.h"
#include "jobs/SmallJobs.h"

#include <QElapsedTimer>

using namespace kelvaup::data;
using namespace kelvaup::core;
using namespace kelvaup::jobs;

namespace {

constexpr int kAreaSize = 0x7C0000; // the NOR image area below the boot monitor
// The top 0x800000 - 0x7C0000 = 0x40000 bytes belong to the boot monitor, which the jobs here must
// leave unchanged.
constexpr int kFlashSize = 0x800000;

// Erased flash reads as 0xFF. An empty array counts as erased too (0 == 0), which is why the NOR
// image test asserts the flash size first.
bool AllErased(const QByteArray &bytes) {
  return bytes.count(char(0xFF)) == bytes.size();
}

class JobsEndToEnd : public JobsSim {
protected:
  // A NOR flash whose image area holds old data, so erased areas show.
  void StartNorWithOldData() {
    old = Image(kAreaSize);
    Start("KV41", {"--flash-image", WriteFile(QStringLiteral("old.bin"), old)});
    initial = sim->flash();
    // A failed ASSERT returns from this helper only, so tests call it inside
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(initial.size(), kFlashSize);
  }
  QByteArray old, initial;
};

} // namespace

TEST_F(JobsEndToEnd, NorImageWithItsPartitionAtTheShippedPlaceAndTheTrailingErase) {
  ASSERT_NO_FATAL_FAILURE(StartNorWithOldData());
  // The image runs 0x18000 bytes past 0x600000. The erase check below therefore covers both bytes
  // the image supplied and the old data above 0x618000.
  const QByteArray image = Image(0x618000, {0x600000});
  host->yesNoAnswers = {true};

  const JobResult result =
      doFlash(JobOn(*host, *ctx, box, WriteFile(QStringLiteral("nor.img"), image)), true);

  ASSERT_EQ(result.status, JobStatus::Succeeded) << result.failure.toStdString();
  const QByteArray flash = sim->flash();
  ASSERT_EQ(flash.size(), kFlashSize);
  // Compared up to 0x600000 only, because the rest of the image is not meant to survive the erase.
  EXPECT_EQ(flash.left(0x600000), image.left(0x600000));
  // The partition and everything above it up to the boot monitor was erased afterwards.
  EXPECT_TRUE(AllErased(flash.mid(0x600000, kAreaSize - 0x600000)));
  EXPECT_EQ(flash.mid(kAreaSize), initial.mid(kAreaSize)) << "boot monitor unchanged";
  // With the flash based at 0x7F800000, kAreaSize puts the boot monitor at 0x7FFC0000; its 0x40000
  // bytes are two sectors of 0x20000, the two listed.
  EXPECT_EQ(LockedSectors(), (QStringList{"0x7FFC0000", "0x7FFE0000"})) << "and locked again";
  EXPECT_EQ(host->messages.at(0).text, QStringLiteral("Box was flashed successfully"));
}

TEST_F(JobsEndToEnd, Kv42Image) {
  Start("KV42");
  const QByteArray image = Image(300 * 1024);

  ASSERT_EQ(
      doFlash(JobOn(*host, *ctx, box, WriteFile(QStringLiteral("kv42.nfi"), image)), true).status,
      JobStatus::Succeeded);

  EXPECT_EQ(sim->flash().left(image.size()), image);
  const QJsonObject commands = sim->state()[QStringLiteral("commands")].toObject();
  // A name missing from the counters reads as 0 through toInt(), so 1 also shows that the CRC
  // request was made.
  EXPECT_EQ(commands[QStringLiteral("CalcCrc32")].toInt(), 1) << "no flash check on NAND";
  EXPECT_FALSE(commands.contains(QStringLiteral("EraseFlash")));
  EXPECT_FALSE(commands.contains(QStringLiteral("SetLockBits")));
}

TEST_F(JobsEndToEnd, SecondStageRestoreOnKv42) {
  Start("KV42");
  host->yesNoAnswers = {true};
  ASSERT_EQ(FlashSecondStage(JobOn(*host, *ctx, box)).status, JobStatus::Succeeded);
  const QByteArray secondStage = LoadSuppliedFile(QStringLiteral("second-stage.bin"));
  EXPECT_EQ(sim->flash().left(secondStage.size()), secondStage);
}

TEST_F(JobsEndToEnd, BackupHoldsTheImageAreaByteForByte) {
  ASSERT_NO_FATAL_FAILURE(StartNorWithOldData());
  const QString path = dir.filePath(QStringLiteral("backup.bin"));

  const JobResult result = doDownload(JobOn(*host, *ctx, box, path));

  ASSERT_EQ(result.status, JobStatus::Succeeded) << result.failure.toStdString();
  // The expected bytes come from the snapshot taken before the job and stop at the boot monitor,
  // which a backup leaves out.
  EXPECT_EQ(ReadFile(path), initial.left(kAreaSize));
  EXPECT_EQ(host->messages.at(0).text, QStringLiteral("Backup saved"));
}

TEST_F(JobsEndToEnd, FlashEraseLeavesTheBootMonitor) {
  ASSERT_NO_FATAL_FAILURE(StartNorWithOldData());
  host->yesNoAnswers = {true};

  ASSERT_EQ(FlashErase(JobOn(*host, *ctx, box)).status, JobStatus::Succeeded);

  const QByteArray flash = sim->flash();
  // Old data filled this area beforehand, so a job that did nothing would fail here.
  EXPECT_TRUE(AllErased(flash.left(kAreaSize)));
  EXPECT_EQ(flash.mid(kAreaSize), initial.mid(kAreaSize));
  EXPECT_EQ(LockedSectors(), (QStringList{"0x7FFC0000", "0x7FFE0000"}));
  EXPECT_EQ(host->statusText, QStringLiteral("OK, flash erased"));
}
