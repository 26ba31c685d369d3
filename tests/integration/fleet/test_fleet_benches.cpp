// Benches (kelvaup-cli parents, each its own database session) sharing one record in a real
// PostgreSQL server (tests/support/PgServer) while they flash simulated boxes.
#include "fleet/Database.h"
#include "tests/support/BenchBoxes.h"
#include "tests/support/CliProcess.h"
#include "tests/support/PgServer.h"
#include "tests/support/SimProcess.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <set>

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

  // A bench on two of the simulated ports, from the first, flashing one box a port of the
  // order of 3.
  QStringList Bench(const char *name, size_t firstPort) const {
    return {"--port",   sims[firstPort]->linkPath(),
            "--port",   sims[firstPort + 1]->linkPath(),
            "--record", server.uri(),
            "--bench",  name,
            "--order",  "line-order",
            "--copies", "3",
            "--repeat", "1",
            "--yes",    "flash",
            imagePath};
  }
  // The image's upload under way on the port.
  bool Uploading(const QJsonObject &e, int port) const {
    return e[QStringLiteral("port")].toString() == sims[size_t(port)]->linkPath() &&
           IsEvent(e, QStringLiteral("progress"), {{"total", image.size()}}) &&
           e[QStringLiteral("done")].toInteger() > 0;
  }
  // The simulated boxes that hold the image.
  int Flashed() const {
    int flashed = 0;
    for (const auto &sim : sims)
      for (int n = 1; n <= 2; ++n)
        flashed += FlashOfBox(*sim, n).left(image.size()) == image ? 1 : 0;
    return flashed;
  }
  QString OrderDone() const {
    return Ask("SELECT count(*) FROM box_lines b JOIN orders o ON o.id = b.order_id WHERE o.name = "
               "'line-order' AND b.result = 'ok' AND NOT b.over_order");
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

  LiveCli second({"--port", sim.linkPath(), "--record", server.uri(), "--bench", "bench-2", "--yes",
                  "flash", imagePath});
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

// Two benches of two ports each share an order of 3, one box a port: exactly 3 boxes are
// flashed and recorded, the fourth port is never given a box; the order is done.
TEST_F(FleetBenches, TwoBenchesFlashExactlyTheOrdersCopies) {
  for (int n = 0; n < 4; ++n)
    StartBox();
  LiveCli first(Bench("bench-1", 0));
  LiveCli second(Bench("bench-2", 2));
  EXPECT_EQ(first.finish(kBoxesMs), 0);
  EXPECT_EQ(second.finish(kBoxesMs), 0);
  EXPECT_EQ(Flashed(), 3);
  EXPECT_EQ(Ask("SELECT count(*) FROM box_lines"), "3");
  EXPECT_EQ(OrderDone(), "3");
  const auto said = [](const LiveCli &cli) {
    return std::any_of(cli.events.begin(), cli.events.end(), [](const QJsonObject &e) {
      return IsEvent(e, "box") && e[QStringLiteral("order_count")].toString().startsWith("3 of 3");
    });
  };
  EXPECT_TRUE(said(first) || said(second)) << "the last box tells the order's count";
}

// A bench killed in the middle of its boxes loses its claims with its session: the other
// bench's port that waited for a claim gets one at once, and a bench started afterwards ends the
// order at exactly 3.
TEST_F(FleetBenches, AKilledBenchsClaimsAreGivenBackAndTheOrderStillEndsAtItsCopies) {
  // The first bench's boxes pause before each step of their erase and copy: still under way
  // when it is killed, however loaded the machine.
  for (int n = 0; n < 4; ++n)
    StartBox(n < 2 ? QStringList{"--slow-ms", "5000"} : QStringList{});
  auto first = std::make_unique<LiveCli>(Bench("bench-1", 0));
  // Both ports' uploads in one pass over the events: either may come first.
  std::set<int> uploading;
  ASSERT_FALSE(first
                   ->waitFor(
                       [&](const QJsonObject &e) {
                         for (int port = 0; port < 2; ++port)
                           if (Uploading(e, port))
                             uploading.insert(port);
                         return uploading.size() == 2;
                       },
                       kBoxesMs)
                   .isEmpty())
      << "ports uploading: " << uploading.size();
  LiveCli second(Bench("bench-2", 2));
  ASSERT_FALSE(second
                   .waitFor(
                       [&](const QJsonObject &e) {
                         return IsEvent(e, "message", {{"port", sims[3]->linkPath()}}) &&
                                e[QStringLiteral("text")].toString().contains("under way");
                       },
                       kBoxesMs)
                   .isEmpty())
      << "the bench's second port waits: the order's boxes are all claimed";
  first.reset(); // killed (SIGKILL) with its children, in the middle of both boxes
  EXPECT_EQ(second.finish(kBoxesMs), 0);
  EXPECT_EQ(OrderDone(), "2");

  LiveCli third(Bench("bench-3", 2));
  ASSERT_FALSE(third
                   .waitFor([](const QJsonObject &e) {
                     return IsEvent(e, "state", {{"state", "waiting-for-power-on"}});
                   })
                   .isEmpty());
  for (size_t port = 2; port < 4; ++port)
    sims[port]->powerCycle(); // a new box on each: only one gets the last copy
  EXPECT_EQ(third.finish(kBoxesMs), 0);
  EXPECT_EQ(OrderDone(), "3");
  EXPECT_EQ(Ask("SELECT count(*) FROM box_lines WHERE result = 'ok'"), "3");
}

// The database stopped while a box of the order is under way: the box finishes, its line waits
// in the journal, the bench starts no new box and says why; once the server is back the bench
// goes on by itself and every line arrives once.
TEST_F(FleetBenches, ABenchWaitsForTheDatabaseAndGoesOnWhenItIsBack) {
  StartBox({"--slow-ms", "1500"});
  const QString port = sims[0]->linkPath();
  LiveCli bench({"--port", port, "--record", server.uri(), "--bench", "bench-1", "--order",
                 "line-order", "--copies", "2", "--yes", "flash", imagePath});
  ASSERT_FALSE(
      bench.waitFor([&](const QJsonObject &e) { return Uploading(e, 0); }, kBoxesMs).isEmpty());
  ASSERT_TRUE(server.stop()) << server.log().toStdString();
  ASSERT_FALSE(bench
                   .waitFor(
                       [&](const QJsonObject &e) {
                         return IsEvent(e, "message", {{"port", port}}) &&
                                e[QStringLiteral("text")].toString().contains("answers again");
                       },
                       kBoxesMs)
                   .isEmpty())
      << "the port says it waits for the database";
  ASSERT_TRUE(server.start()) << server.log().toStdString();
  ASSERT_FALSE(bench.waitFor([](const QJsonObject &e) { return IsEvent(e, "next-box"); }, kBoxesMs)
                   .isEmpty());
  sims[0]->powerCycle();
  EXPECT_EQ(bench.finish(kBoxesMs), 0);
  EXPECT_EQ(OrderDone(), "2");
  EXPECT_EQ(Ask("SELECT count(*) FROM box_lines"), "2");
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
      {"a password in the URI",
       {"--record", "postgresql://bench:s3cret@127.0.0.1/kelvaup"},
       "pgpass"},
      {"a password option",
       {"--record", "host=127.0.0.1 dbname=kelvaup password=s3cret"},
       "PGPASSWORD"},
      {"no server there",
       {"--record", "postgresql://bench@127.0.0.1:1/kelvaup"},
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
