#include "fleet/SharedRecord.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvaup::fleet;

namespace {

// One box's line into the server named by KELVAUP_TEST_RECORD (its password in the password
// file that PGPASSFILE names), and found again as flashed before.
TEST(FleetGivenServer, WritesALine) {
  const QString given = qEnvironmentVariable("KELVAUP_TEST_RECORD");
  if (given.isEmpty())
    GTEST_SKIP() << "KELVAUP_TEST_RECORD names no server (scripts/windows.sh gives one)";
  const TargetCheck check = CheckTarget(given);
  ASSERT_TRUE(check.target) << check.problem.toStdString();
  QTemporaryDir dir;
  SharedRecord record(*check.target, Journal(dir.filePath("journal.csv")));
  const auto problem = record.open();
  ASSERT_FALSE(problem) << problem->toStdString();
  RecordLine line;
  line.runId = NewRunId();
  line.bench = BenchName(QStringLiteral("windows-test"));
  line.time = QDateTime::currentDateTime();
  line.port = QStringLiteral("COM12");
  line.model = QStringLiteral("KV41");
  line.boxId = QStringLiteral("02:4B:56:00:00:01");
  line.job = QStringLiteral("flash");
  line.image = QStringLiteral("image.bin");
  line.imageCrc32 = QStringLiteral("cbf43926");
  line.result = QStringLiteral("ok");
  const auto kept = record.append(line);
  ASSERT_TRUE(kept.value) << kept.problem.toStdString();
  EXPECT_EQ(*kept.value, Kept::InDatabase) << kept.problem.toStdString();
  const auto found = record.earlierFlash(line.boxId, line.imageCrc32, {});
  ASSERT_TRUE(found.value && *found.value) << found.problem.toStdString();
  EXPECT_EQ((*found.value)->runId, line.runId);
}

} // namespace
