// A flash pinned to an image's SHA-256 against kelvabox-sim: the job measures the image again
// before its first byte goes to the box, so a file replaced after the checks made before the
// port opened is never sent, and the measured SHA-256 is in the job's facts.
#include "core/InputChecks.h"
#include "core/JobContext.h"
#include "tests/integration/jobs/JobsSim.h"

#include "jobs/FlashJob.h"
#include "link/packet.h"

#include <QCryptographicHash>

using namespace kelvaup::core;
using namespace kelvaup::link;
using namespace kelvaup::jobs;

namespace {

class JobsPinned : public JobsSim {
protected:
  JobResult FlashPinned(const QString &path, const QByteArray &sha256) {
    JobContext job = JobOn(*host, *ctx, box, path);
    job.sha256 = sha256;
    JobResult result = doFlash(job, true);
    result.facts = job.facts;
    return result;
  }
};

QByteArray Sha256(const QByteArray &bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

TEST_F(JobsPinned, ThePinnedImageIsFlashedAndAReplacedOneNeverReachesTheBox) {
  const QByteArray pinned = Image(3 * 0x20000 + 100);
  QByteArray other = pinned; // one byte apart, in its last sector
  other[other.size() - 7] = char(~other[other.size() - 7]);
  struct Row {
    const char *name;
    QByteArray inFile; // what the file holds when the job runs; the checks saw `pinned`
    bool flashed;
  };
  const Row rows[] = {
      {"the pinned image", pinned, true},
      {"replaced after the checks, same size", other, false},
      {"replaced after the checks, shorter", pinned.left(pinned.size() - 1), false},
  };
  Start("KV41");
  QByteArray held = sim->flash();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const QString path = WriteFile(QStringLiteral("image.img"), pinned);
    ASSERT_EQ(ImageHashProblem(path, Sha256(pinned)), std::nullopt);
    WriteFile(QStringLiteral("image.img"), row.inFile);
    const int writesBefore = Sent(OpWriteMemory);

    const JobResult result = FlashPinned(path, Sha256(pinned));
    EXPECT_EQ(result.status == JobStatus::Succeeded, row.flashed) << result.failure.toStdString();
    if (row.flashed) {
      EXPECT_EQ(result.facts.sha256, QString::fromLatin1(Sha256(pinned).toHex()));
      EXPECT_EQ(sim->flash().left(pinned.size()), pinned);
      held = sim->flash();
      continue;
    }
    EXPECT_EQ(Sent(OpWriteMemory), writesBefore) << "a byte of the replaced image was sent";
    EXPECT_EQ(result.facts.holds, BoxHolds::NothingWritten);
    EXPECT_EQ(result.facts.failure, FailureKind::BadInput);
    EXPECT_EQ(sim->flash(), held) << "the flash holds what it held before";
  }
}
