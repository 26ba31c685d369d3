// Benches (kelvaup-cli parents, each its own database session) sharing one record in a real
// PostgreSQL server (tests/support/PgServer) while they flash simulated boxes.
#include "fleet/Database.h"
#include "tests/support/BenchBoxes.h"
#include "tests/support/CliProcess.h"
#include "tests/support/PgServer.h"
#include "tests/support/SimProcess.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using kelvaup::fleet::CheckTarget;
using kelvaup::fleet::Database;
using kelvaup::fleet::Reply;

constexpr int kBoxesMs = 300000; // several boxes on a loaded two-core machine
constexpr const char *kMac = "02:4B:56:00:00:01";

class FleetBenches : public BenchBoxes {
protected:
  void SetUp() override {
    BenchBoxes::SetUp();
    if (!server.skipReason().isEmpty())
      GTEST_SKIP() << server.skipReason().toStdString();
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    // The benches' journals go beside the settings: the test's own folder.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
  }

  // What the database holds, asked over a connection of the test's own.
  QString Ask(const char *sql, const QStringList &parameters = {}) const {
    const auto check = CheckTarget(server.uri());
    if (!check.target)
      return check.problem;
    Database database(*check.target);
    if (const auto problem = database.open())
      return *problem;
    const Reply reply = database.run(sql, parameters);
    return reply.ok() ? reply.value() : reply.problem;
  }

  PgServer server;
};

// A box flashed on one bench is named as flashed before on the other, whose line is the
// database's too; each line names its bench.
TEST_F(FleetBenches, ABoxFlashedOnOneBenchIsFlashedBeforeOnTheOther) {
  SimProcess sim; // one box, switched off and on again: it keeps its MAC
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2", "--mac", kMac}))
      << sim.error();
  const CliRun first = RunCli({"--port", sim.linkPath(), "--record", server.uri(), "--bench",
                               "bench-1", "flash", imagePath});
  ASSERT_EQ(first.status, 0) << first.err.toStdString();

  LiveCli second({"--port", sim.linkPath(), "--record", server.uri(), "--bench", "bench-2",
                  "--yes", "flash", imagePath});
  ASSERT_FALSE(second
                   .waitFor([](const QJsonObject &e) {
                     return IsEvent(e, "state", {{"state", "waiting-for-power-on"}});
                   })
                   .isEmpty());
  sim.powerCycle(); // its loader runs still: only a power-on brings a banner
  EXPECT_EQ(second.finish(kBoxesMs), 0);
  EXPECT_TRUE(std::any_of(second.events.begin(), second.events.end(), [](const QJsonObject &e) {
    return IsEvent(e, "flashed-before", {{"box_id", kMac}, {"image", "box.img"}});
  })) << "the box is named as flashed before on the second bench";

  for (const char *bench : {"bench-1", "bench-2"})
    EXPECT_EQ(Ask("SELECT count(*) FROM box_lines WHERE bench = $1 AND box_id = $2 AND "
                  "result = 'ok'",
                  {QString::fromLatin1(bench), QString::fromLatin1(kMac)}),
              "1")
        << bench;
}

// What cannot be a bench's database record is refused with words before any port opens (the
// port here does not exist: a bench that got as far would fail on it instead).
TEST(FleetBenchRecord, ADatabaseThatCannotServeIsRefusedBeforeAnyPortOpens) {
  QTemporaryDir dir;
  struct Row {
    const char *name;
    QStringList options;
    const char *says;
  };
  const Row rows[] = {
      {"a password in the URI", {"--record", "postgresql://bench:s3cret@127.0.0.1/kelvaup"},
       "pgpass"},
      {"a password option", {"--record", "host=127.0.0.1 dbname=kelvaup password=s3cret"},
       "PGPASSWORD"},
      {"no server there", {"--record", "postgresql://bench@127.0.0.1:1/kelvaup"},
       "does not answer"},
      {"a bench name without a database", {"--record", "x.csv", "--bench", "one"}, "--bench"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const CliRun run = RunCli(QStringList{"--port", dir.filePath(QStringLiteral("no-port"))} +
                                  row.options + QStringList{"flash", CliPath()},
                              {"XDG_CONFIG_HOME=" + dir.filePath(QStringLiteral("config"))});
    EXPECT_EQ(run.status, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(row.says))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QLatin1String("s3cret"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QLatin1String("no-port"))) << run.err.toStdString();
  }
}

} // namespace
