// The flash that sends only the sectors that differ, and the comparison, end to end against
// kelvabox-sim: what the flash holds afterwards (byte for byte what a full flash leaves) and what
// went over the line.
#include "core/ClosingLine.h"
#include "core/JobContext.h"
#include "tests/integration/jobs/JobsSim.h"

#include "jobs/FlashJob.h"
#include "link/packet.h"

#include <QFile>
#include <QJsonArray>

using namespace kelvaup::core;
using namespace kelvaup::jobs;

namespace {

constexpr int kSector = 0x20000;
constexpr int kAreaSize = 0x7C0000;
// Five whole sectors and a sixth the image fills to a quarter.
constexpr int kImageSize = 5 * kSector + 0x8000;
constexpr int kImageSectors = 6;
constexpr uint32_t kFlashBase = 0x7F800000;

QString Hex(uint32_t value) {
  return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(8, '0');
}

// bytes with the byte at each offset inverted.
QByteArray Flipped(QByteArray bytes, std::initializer_list<int> offsets) {
  for (const int at : offsets)
    bytes[at] = char(~bytes[at]);
  return bytes;
}

class JobsChanged : public JobsSim {
protected:
  // What a full flash of image leaves in the image area over old: the image, 0xFF to its last
  // sector's end, old above.
  static QByteArray FullFlashOver(QByteArray old, const QByteArray &image) {
    old.replace(0, image.size(), image);
    const int end = (image.size() + kSector - 1) / kSector * kSector;
    old.replace(image.size(), end - image.size(), QByteArray(end - image.size(), char(0xFF)));
    return old;
  }
  // Starts a KV41 whose image area holds area (empty: a box fresh from the factory).
  void StartWith(const QByteArray &area, const QStringList &options = {}) {
    QStringList all = options;
    if (!area.isEmpty())
      all << "--flash-image" << WriteFile(QStringLiteral("area.bin"), area);
    Start("KV41", all);
  }
  JobResult Flash(const QString &path, bool onlyChanged) {
    JobContext job = JobOn(*host, *ctx, box, path);
    job.onlyChanged = onlyChanged;
    job.facts.job = JobKind::Flash;
    job.facts.model = model;
    job.facts.file = path;
    return Closed(doFlash(job, true), job);
  }
  JobResult Verify(const QString &path) {
    JobContext job = JobOn(*host, *ctx, box, path);
    job.facts.job = JobKind::Verify;
    job.facts.model = model;
    job.facts.file = path;
    return Closed(doVerify(job), job);
  }
  // The job's facts as the session closes them.
  static JobResult Closed(JobResult result, const JobContext &job) {
    result.facts = job.facts;
    result.facts.succeeded = result.status == JobStatus::Succeeded;
    return result;
  }
  QString model = QStringLiteral("KV41");
  QJsonObject Received() const { return sim->state()[QStringLiteral("received")].toObject(); }
  QStringList Copies() const {
    QStringList out;
    for (const auto &copy : Received()[QStringLiteral("copies")].toArray())
      out << copy[QStringLiteral("flash")].toString() + QLatin1Char('+') +
                 QString::number(copy[QStringLiteral("length")].toInteger());
    return out;
  }
};

TEST_F(JobsChanged, OnlyTheDifferingSectorsGoAndTheFlashEndsAsAFullFlashLeavesIt) {
  const QByteArray image = Image(kImageSize);
  const QByteArray old = Image(kAreaSize);
  const QByteArray held = FullFlashOver(old, image);
  const QByteArray middle = Flipped(held, {2 * kSector + 77});
  QByteArray behindTheEnd = held;
  behindTheEnd[kImageSize + 0x100] = 0; // in the last sector, past the image's end
  struct Case {
    const char *name;
    QByteArray area; // empty: erased
    QList<int> written;
  };
  const Case cases[] = {
      {"the box holds the image", held, {}},
      {"one sector in the middle differs", middle, {2}},
      {"the last sector differs behind the image's end", behindTheEnd, {5}},
      {"every sector differs", old, {0, 1, 2, 3, 4, 5}},
      {"an erased box", {}, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The reference: a full flash onto a box that holds the same.
    ASSERT_NO_FATAL_FAILURE(StartWith(c.area));
    const QString path = WriteFile(QStringLiteral("image.img"), image);
    ASSERT_EQ(Flash(path, false).status, JobStatus::Succeeded);
    const QByteArray full = sim->flash();

    ASSERT_NO_FATAL_FAILURE(StartWith(c.area));
    const JobResult result = Flash(path, true);

    ASSERT_EQ(result.status, JobStatus::Succeeded) << result.failure.toStdString();
    EXPECT_EQ(sim->flash(), full) << "not what a full flash leaves";
    int64_t sent = 0;
    QStringList copies;
    for (const int s : c.written) {
      const int length = std::min(kSector, kImageSize - s * kSector);
      sent += length;
      // Adjacent sectors go in one run.
      if (!copies.isEmpty() && s > 0 && c.written.contains(s - 1))
        copies.back() =
            copies.back().section(QLatin1Char('+'), 0, 0) + QLatin1Char('+') +
            QString::number(copies.back().section(QLatin1Char('+'), 1).toInt() + length);
      else
        copies << Hex(kFlashBase + uint32_t(s * kSector)) + QLatin1Char('+') +
                      QString::number(length);
    }
    EXPECT_EQ(Received()[QStringLiteral("ram_bytes")].toInteger(), sent);
    EXPECT_EQ(Copies(), copies);
    EXPECT_EQ(result.facts.sectorsCompared, kImageSectors);
    EXPECT_EQ(result.facts.sectorsWritten, c.written.size());
    EXPECT_EQ(result.facts.bytesSent, sent);
    const QString line = ClosingLine(result.facts);
    if (c.written.isEmpty()) {
      EXPECT_FALSE(Received().contains(QStringLiteral("erases")));
      EXPECT_EQ(line, QStringLiteral("KV41 already holds image.img (688,128 bytes, flash CRC-32 "
                                     "checked): nothing written"));
    } else {
      EXPECT_TRUE(line.startsWith(QStringLiteral("Flashed %1 of 6 sectors (%2 bytes sent) to KV41")
                                      .arg(c.written.size())
                                      .arg(GroupedNumber(sent))))
          << line.toStdString();
      EXPECT_TRUE(line.endsWith(
          QStringLiteral(": copy in the box's memory verified (CRC-32), flash verified (CRC-32)")))
          << line.toStdString();
      EXPECT_EQ(result.facts.holds, BoxHolds::WrittenVerified);
    }
  }
}

TEST_F(JobsChanged, VerifyTellsWhetherTheBoxHoldsTheImageAndWritesNothing) {
  const QByteArray image = Image(kImageSize);
  const QByteArray held = FullFlashOver(Image(kAreaSize), image);
  const QByteArray three = Flipped(held, {1 * kSector, 3 * kSector + 5, 4 * kSector + 5});
  struct Case {
    const char *name;
    QByteArray area;
    JobStatus status;
    const char *line;
  };
  const Case cases[] = {
      {"equal", held, JobStatus::Succeeded,
       "KV41 holds image.img (688,128 bytes, flash CRC-32 checked)"},
      {"three sectors differ", three, JobStatus::Failed,
       "KV41 differs from image.img in 3 of 6 sectors (0x7F820000-0x7F83FFFF, "
       "0x7F860000-0x7F89FFFF)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartWith(c.area));
    const QByteArray before = sim->flash();
    const JobResult result = Verify(WriteFile(QStringLiteral("image.img"), image));
    EXPECT_EQ(result.status, c.status) << result.failure.toStdString();
    EXPECT_EQ(ClosingLine(result.facts), QString::fromUtf8(c.line));
    EXPECT_EQ(sim->flash(), before);
    const QJsonObject commands = sim->state()[QStringLiteral("commands")].toObject();
    EXPECT_FALSE(commands.contains(QStringLiteral("WriteMemory")));
    EXPECT_FALSE(commands.contains(QStringLiteral("EraseFlash")));
    EXPECT_FALSE(commands.contains(QStringLiteral("CopyToFlash")));
    EXPECT_FALSE(commands.contains(QStringLiteral("SetLockBits")));
  }
}

TEST_F(JobsChanged, AModelThatCannotCompareGetsTheWholeImageAndTheLogSaysSo) {
  Start("KV42");
  model = QStringLiteral("KV42");
  const QByteArray image = Image(300 * 1024);
  const JobResult result = Flash(WriteFile(QStringLiteral("kv42.nfi"), image), true);
  ASSERT_EQ(result.status, JobStatus::Succeeded);
  EXPECT_EQ(sim->flash().left(image.size()), image);
  EXPECT_EQ(Received()[QStringLiteral("ram_bytes")].toInteger(), image.size());
  const QString log = host->lines().join(QLatin1Char('\n'));
  EXPECT_TRUE(
      log.contains(QStringLiteral(" KV42 cannot compare its flash: flashing the whole image")))
      << log.toStdString();
}

// A box whose CRC answers lie (a bit flipped) must never make the job report success: not by
// seeming to hold the image, not by seeming to have taken it. A box whose whole range differs
// while no sector does contradicts itself: neither the flash nor the comparison says it holds
// the image, and nothing is written on such answers.
TEST_F(JobsChanged, LyingCrcAnswersEndInFailure) {
  const QByteArray image = Image(kImageSize);
  const QByteArray held = FullFlashOver(Image(kAreaSize), image);
  struct Case {
    QStringList lie;
    bool writesNothing;
  };
  const Case cases[] = {
      {{"--crc-lie"}, false},
      {{"--crc-lie-flash"}, false},
      {{"--crc-lie-longer", QString::number(kSector)}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lie.join(QLatin1Char(' ')).toStdString());
    ASSERT_NO_FATAL_FAILURE(StartWith(held, c.lie));
    const QByteArray before = sim->flash();
    const QString path = WriteFile(QStringLiteral("image.img"), image);
    const JobResult result = Flash(path, true);
    EXPECT_EQ(result.status, JobStatus::Failed);
    EXPECT_NE(result.facts.failure, FailureKind::None);
    if (c.writesNothing) {
      EXPECT_EQ(result.facts.failure, FailureKind::CheckFailed);
      EXPECT_EQ(result.facts.holds, BoxHolds::NothingWritten);
      EXPECT_EQ(sim->flash(), before);
      EXPECT_EQ(Verify(path).status, JobStatus::Failed);
    }
  }
}

// A build writing the next image over the file between two runs: the second run never reaches
// the flash, and the flash holds only whole sectors of the first image.
TEST_F(JobsChanged, AnImageRewrittenBetweenTwoRunsStopsBeforeTheSecondCopy) {
  const QByteArray image = Image(kImageSize);
  const QByteArray held = FullFlashOver(Image(kAreaSize), image);
  const QByteArray area = Flipped(held, {0, 3 * kSector});
  ASSERT_NO_FATAL_FAILURE(StartWith(area));
  const QString path = WriteFile(QStringLiteral("image.img"), image);
  const QByteArray next = Flipped(image, {3 * kSector + 9});
  bool rewritten = false;
  After(kelvaup::link::OpCopyToFlash, 1, [&] {
    if (rewritten)
      return;
    rewritten = true;
    QFile inPlace(path);
    ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite));
    ASSERT_EQ(inPlace.write(next), next.size());
  });

  const JobResult result = Flash(path, true);

  ASSERT_TRUE(rewritten);
  EXPECT_EQ(result.status, JobStatus::Failed);
  EXPECT_EQ(result.code, -11);
  EXPECT_EQ(result.failure, QStringLiteral("the image file changed while it was being sent; the "
                                           "sectors sent before it changed were written, the "
                                           "rest of the image was not"));
  EXPECT_EQ(Copies(), QStringList{Hex(kFlashBase) + QStringLiteral("+131072")});
  QByteArray expected = area;
  expected.replace(0, kSector, image.left(kSector));
  EXPECT_EQ(sim->flash().left(kAreaSize), expected);
  EXPECT_EQ(result.facts.holds, BoxHolds::PartlyWritten);
}

} // namespace
