#include "tests/support/CliProcess.h"
#include "tests/support/PgServer.h"

#include "fleet/Schema.h"
#include "fleet/SharedRecord.h"
#include "station/BoxRecord.h"
#include "station/FleetLine.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace kelvaup::fleet;

namespace {

constexpr int kGenerousMs = 60000;

class FleetServer : public ::testing::Test {
protected:
  void SetUp() override {
    if (!server_.skipReason().isEmpty())
      GTEST_SKIP() << server_.skipReason().toStdString();
    ASSERT_TRUE(server_.running()) << server_.error().toStdString();
  }

  Target target() const {
    const TargetCheck check = CheckTarget(server_.uri());
    EXPECT_TRUE(check.target) << check.problem.toStdString();
    return check.target.value_or(Target{});
  }

  // A bench: its own session, its own journal.
  std::unique_ptr<SharedRecord> bench(const QString &name) {
    auto record = std::make_unique<SharedRecord>(target(), Journal(dir_.filePath(name + ".csv")));
    const auto problem = record->open();
    EXPECT_FALSE(problem) << problem->toStdString();
    return record;
  }

  static RecordLine Box(const QString &bench, int n, const char *result = "ok") {
    RecordLine line;
    line.runId = NewRunId();
    line.bench = bench;
    line.time = QDateTime(QDate(2027, 1, 4), QTime(9, n % 60, 0));
    line.port = QStringLiteral("/dev/ttyUSB%1").arg(n % 4);
    line.model = QStringLiteral("KV41");
    line.boxId = QStringLiteral("02:4B:56:00:00:%1").arg(n, 2, 10, QLatin1Char('0'));
    line.job = QStringLiteral("flash");
    line.image = QStringLiteral("image.img");
    line.imageCrc32 = QStringLiteral("cbf43926");
    line.bytes = 262144;
    line.seconds = 24.5;
    line.message = 31;
    line.text = QStringLiteral("Box was flashed successfully");
    line.result = QString::fromUtf8(result);
    return line;
  }

  // What the database holds, counted by an own connection.
  int Count(const char *sql, const QStringList &parameters = {}) {
    Database database(target());
    EXPECT_FALSE(database.open());
    const Reply reply = database.run(sql, parameters);
    EXPECT_TRUE(reply.ok()) << reply.problem.toStdString();
    return reply.value().toInt();
  }

  static Claim ClaimOf(SharedRecord &record, int order) {
    const auto claimed = record.claim(order);
    EXPECT_TRUE(claimed.value) << claimed.problem.toStdString();
    const Claim *claim = claimed.value ? std::get_if<Claim>(&*claimed.value) : nullptr;
    EXPECT_TRUE(claim);
    return claim ? *claim : Claim{};
  }

  static std::optional<NoClaim> RefusalOf(SharedRecord &record, int order) {
    const auto claimed = record.claim(order);
    EXPECT_TRUE(claimed.value) << claimed.problem.toStdString();
    if (!claimed.value || !std::holds_alternative<NoClaim>(*claimed.value))
      return std::nullopt;
    return std::get<NoClaim>(*claimed.value);
  }

  // Waits, within a generous bound, until the order's count shows what holds says.
  static bool CountBecomes(SharedRecord &record, int order,
                           const std::function<bool(const OrderCount &)> &holds) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kGenerousMs) {
      const auto count = record.count(order);
      if (count.value && holds(*count.value))
        return true;
      QThread::msleep(50);
    }
    return false;
  }

  PgServer server_;
  QTemporaryDir dir_;
};

// A database of the first version, with a line in it, is brought up to date in place; a second
// start changes nothing.
TEST_F(FleetServer, SchemaMadeAndUpgradedInPlace) {
  Database database(target());
  EXPECT_EQ(SchemaVersionOf(database), 0);
  ASSERT_FALSE(PrepareSchema(database, 1));
  EXPECT_EQ(SchemaVersionOf(database), 1);
  const Reply inserted = database.run(
      "INSERT INTO box_lines (run_id, bench, time, port, slot, model, box_id, job, image, "
      "image_crc32, bytes, seconds, message, text, result) VALUES ($1::uuid, 'old', now(), "
      "'ttyUSB0', '', 'KV41', $2, 'flash', 'a.img', 'cbf43926', 1, 1, 31, 'ok', 'ok')",
      {NewRunId(), QStringLiteral("02:4B:56:00:00:01")});
  ASSERT_TRUE(inserted.ok()) << inserted.problem.toStdString();

  auto record = bench(QStringLiteral("east"));
  EXPECT_EQ(SchemaVersionOf(database), kSchemaVersion);
  const auto found = record->earlierFlash(QStringLiteral("02:4B:56:00:00:01"),
                                          QStringLiteral("cbf43926"), QStringLiteral("ab12"));
  ASSERT_TRUE(found.value && *found.value) << found.problem.toStdString();
  EXPECT_EQ((*found.value)->bench, QLatin1String("old"));
  ASSERT_FALSE(PrepareSchema(database));
  EXPECT_EQ(Count("SELECT count(*) FROM schema_version"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM box_lines"), 1);

  // A newer program's tables are left as they are.
  ASSERT_TRUE(database.run("UPDATE schema_version SET version = version + 1").ok());
  const auto refused = PrepareSchema(database);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->contains(QLatin1String("newer program"))) << refused->toStdString();
}

// A database of the second version is given the bytes sent, the adapter and the failure kind in
// place: its lines keep everything and read with 0 and nothing; journals older programs left, of
// the second and the third version's widths, are sent on open; a new line keeps every column.
TEST_F(FleetServer, TheSecondVersionGetsTheBytesSentTheAdapterAndTheFailureKind) {
  Database database(target());
  ASSERT_FALSE(PrepareSchema(database, 2));
  const Reply inserted = database.run(
      "INSERT INTO box_lines (run_id, bench, time, port, slot, model, box_id, job, image, "
      "image_crc32, image_sha256, bytes, seconds, message, text, result) VALUES ($1::uuid, "
      "'old', '2027-01-04T08:00:00Z', 'ttyUSB0', '', 'KV41', $2, 'flash', 'a.img', 'cbf43926', "
      "'aa11', 1, 1, 31, 'ok', 'ok')",
      {NewRunId(), QStringLiteral("02:4B:56:00:00:01")});
  ASSERT_TRUE(inserted.ok()) << inserted.problem.toStdString();
  QFile journal(dir_.filePath("east.csv"));
  ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
  journal.write("\"" + NewRunId().toUtf8() +
                "\",\"east\",\"2027-01-04T08:30:00.000Z\",\"ttyUSB1\",\"\",\"KV41\","
                "\"02:4B:56:00:00:02\",\"flash\",\"a.img\",\"cbf43926\",\"\",\"262144\",\"24.5\","
                "\"31\",\"Flashed\",\"ok\",\"0\"\n");
  journal.write("\"" + NewRunId().toUtf8() +
                "\",\"east\",\"2027-01-04T08:40:00.000Z\",\"ttyUSB1\",\"\",\"KV41\","
                "\"02:4B:56:00:00:04\",\"flash\",\"a.img\",\"cbf43926\",\"\",\"262144\",\"24.5\","
                "\"31\",\"Flashed\",\"ok\",\"0\",\"8192\",\"CP2102\"\n");
  journal.close();

  auto record = bench(QStringLiteral("east"));
  EXPECT_EQ(SchemaVersionOf(database), kSchemaVersion);
  EXPECT_FALSE(journal.exists()) << "the older journal's line was sent";
  RecordLine now = Box(QStringLiteral("east"), 3);
  now.bytesSent = 131072;
  now.adapter = QStringLiteral("FT232R USB UART  0403:6001  ftdi_sio  latency 16 ms");
  now.result = QStringLiteral("failed");
  now.failureKind = QStringLiteral("wrong-model");
  ASSERT_EQ(record->append(now).value, Kept::InDatabase);

  const auto lines = record->lines({});
  ASSERT_TRUE(lines.value) << lines.problem.toStdString();
  ASSERT_EQ(lines.value->size(), 4u);
  const struct {
    const char *boxId;
    qint64 bytesSent;
    QString adapter;
    QString failureKind;
  } rows[] = {{"02:4B:56:00:00:01", 0, {}, {}},
              {"02:4B:56:00:00:02", 0, {}, {}},
              {"02:4B:56:00:00:04", 8192, QStringLiteral("CP2102"), {}},
              {"02:4B:56:00:00:03", now.bytesSent, now.adapter, now.failureKind}};
  for (size_t i = 0; i < lines.value->size(); ++i) {
    const RecordLine &line = (*lines.value)[i];
    SCOPED_TRACE(line.boxId.toStdString());
    EXPECT_EQ(line.boxId, QString::fromUtf8(rows[i].boxId));
    EXPECT_EQ(line.bytesSent, rows[i].bytesSent);
    EXPECT_EQ(line.adapter, rows[i].adapter);
    EXPECT_EQ(line.failureKind, rows[i].failureKind);
  }
  EXPECT_EQ((*lines.value)[0].imageSha256, QStringLiteral("aa11"));
}

// Benches starting at once: every one finds the tables made once, none fails.
TEST_F(FleetServer, BenchesStartingAtOnceDoNotRace) {
  const Target shared = target();
  constexpr int kBenches = 4;
  std::vector<std::optional<QString>> problems(kBenches);
  std::vector<std::thread> benches;
  for (int i = 0; i < kBenches; ++i)
    benches.emplace_back([&, i] {
      Database database(shared);
      problems[size_t(i)] = PrepareSchema(database);
    });
  for (std::thread &t : benches)
    t.join();
  for (const auto &problem : problems)
    EXPECT_FALSE(problem) << problem->toStdString();
  EXPECT_EQ(Count("SELECT count(*) FROM schema_version"), 1);
  EXPECT_EQ(Count("SELECT max(version) FROM schema_version"), kSchemaVersion);
}

// A line sent again is stored once; a box flashed on one bench is found on the other, by SHA-256
// where both sides have one, else by CRC-32.
TEST_F(FleetServer, LinesStoredOnceAndFoundOnEveryBench) {
  auto east = bench(QStringLiteral("east"));
  auto west = bench(QStringLiteral("west"));
  RecordLine box = Box(QStringLiteral("east"), 1);
  box.imageSha256 = QStringLiteral("aa11");
  for (int send = 0; send < 2; ++send) {
    const auto kept = east->append(box);
    ASSERT_TRUE(kept.value) << kept.problem.toStdString();
    EXPECT_EQ(*kept.value, Kept::InDatabase);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM box_lines"), 1);
  ASSERT_TRUE(east->append(Box(QStringLiteral("east"), 2, "failed")).value);
  // A line of no id and no bench gets both: the bench is this PC.
  RecordLine anonymous = Box(QString(), 9);
  anonymous.runId.clear();
  ASSERT_EQ(east->append(anonymous).value, Kept::InDatabase);
  EXPECT_EQ(Count("SELECT count(*) FROM box_lines WHERE bench = $1", {BenchName({})}), 1);

  const struct {
    const char *boxId, *crc32, *sha256;
    bool found;
  } lookups[] = {
      {"02:4B:56:00:00:01", "cbf43926", "", true},
      {"02:4B:56:00:00:01", "00000000", "aa11", true}, // the hash decides
      {"02:4B:56:00:00:01", "cbf43926", "bb22", false},
      {"02:4B:56:00:00:02", "cbf43926", "", false}, // its flash failed
      {"02:4B:56:00:00:03", "cbf43926", "", false},
      {"", "cbf43926", "", false},
  };
  for (const auto &l : lookups) {
    const auto found = west->earlierFlash(QString::fromUtf8(l.boxId), QString::fromUtf8(l.crc32),
                                          QString::fromUtf8(l.sha256));
    ASSERT_TRUE(found.value) << found.problem.toStdString();
    EXPECT_EQ(bool(*found.value), l.found) << l.boxId << " " << l.crc32 << " " << l.sha256;
    if (*found.value) {
      EXPECT_EQ((*found.value)->runId, box.runId);
    }
  }
}

// Two benches, four boxes, an order of three: exactly three are claimed at once, a failed box is
// given back for another, and the order ends at three done.
TEST_F(FleetServer, AnOrderOfThreeOverTwoBenches) {
  auto east = bench(QStringLiteral("east"));
  auto west = bench(QStringLiteral("west"));
  const auto order = east->order(QStringLiteral("order 17"), QStringLiteral("aa11"), 3);
  ASSERT_TRUE(order.value) << order.problem.toStdString();
  EXPECT_EQ(west->order(QStringLiteral("order 17"), QStringLiteral("aa11"), 500).value,
            order.value);
  const int id = *order.value;

  const Claim e1 = ClaimOf(*east, id);
  const Claim w1 = ClaimOf(*west, id);
  const Claim e2 = ClaimOf(*east, id); // a second port of the same bench
  EXPECT_NE(e1.slot, e2.slot);
  EXPECT_EQ(RefusalOf(*west, id), NoClaim::AllUnderWay);
  EXPECT_EQ(CountText(*east->count(id).value), QLatin1String("0 of 3 done, 3 under way"));

  ASSERT_TRUE(west->settle(w1, Box(QStringLiteral("west"), 1, "failed")).value);
  const Claim w2 = ClaimOf(*west, id);
  for (const auto &[record, claim, n] :
       {std::tuple{east.get(), e1, 2}, std::tuple{east.get(), e2, 3},
        std::tuple{west.get(), w2, 4}})
    ASSERT_TRUE(
        record
            ->settle(claim,
                     Box(record == east.get() ? QStringLiteral("east") : QStringLiteral("west"), n))
            .value);

  EXPECT_EQ(RefusalOf(*east, id), NoClaim::Filled);
  const OrderCount count = *east->count(id).value;
  EXPECT_EQ(count.done, 3);
  EXPECT_EQ(count.underWay, 0);
  EXPECT_EQ(count.over, 0);
  EXPECT_EQ(Count("SELECT count(*) FROM box_lines WHERE order_id = $1::integer AND result = 'ok'",
                  {QString::number(id)}),
            3);
}

// A bench killed while it holds a claim: the claim is given back when the server sees its
// session end, and the order still ends at exactly its copies.
TEST_F(FleetServer, AKilledBenchsClaimIsGivenBack) {
  auto east = bench(QStringLiteral("east"));
  const int id = *east->order(QStringLiteral("order 18"), QStringLiteral("aa11"), 3).value;
  const Claim e1 = ClaimOf(*east, id);

  QProcess holder;
  holder.start(QStringLiteral(FLEET_CLAIM_HOLDER), {server_.uri(), QString::number(id)});
  ASSERT_TRUE(holder.waitForStarted(kGenerousMs));
  ASSERT_TRUE(holder.waitForReadyRead(kGenerousMs)) << holder.readAllStandardError().toStdString();
  EXPECT_TRUE(holder.readAllStandardOutput().startsWith("claimed "));
  EXPECT_EQ(east->count(id).value->underWay, 2);
  holder.kill(); // SIGKILL
  ASSERT_TRUE(holder.waitForFinished(kGenerousMs));

  EXPECT_TRUE(CountBecomes(*east, id, [](const OrderCount &c) { return c.underWay == 1; }));
  const Claim e2 = ClaimOf(*east, id);
  const Claim e3 = ClaimOf(*east, id);
  EXPECT_EQ(RefusalOf(*east, id), NoClaim::AllUnderWay);
  int n = 0;
  for (const Claim &claim : {e1, e2, e3})
    ASSERT_TRUE(east->settle(claim, Box(QStringLiteral("east"), ++n)).value);
  const OrderCount count = *east->count(id).value;
  EXPECT_EQ(count.done, 3);
  EXPECT_EQ(count.underWay, 0);
}

// The server stopped while boxes are under way and started again: the lines of the outage wait
// in the journal, arrive once, and claims cannot be made meanwhile. A bench whose session ended
// while its box ran finishes it anyway: once the order was filled by another bench, its box is
// counted over the order.
TEST_F(FleetServer, TheDatabaseGoesAwayAndComesBack) {
  auto east = bench(QStringLiteral("east"));
  auto west = bench(QStringLiteral("west"));
  const int id = *east->order(QStringLiteral("order 19"), QStringLiteral("aa11"), 1).value;
  const Claim held = ClaimOf(*east, id);
  ASSERT_EQ(east->append(Box(QStringLiteral("east"), 1)).value, Kept::InDatabase);

  ASSERT_TRUE(server_.stop()) << server_.error().toStdString();
  const RecordLine during = Box(QStringLiteral("east"), 2);
  const auto kept = east->append(during);
  ASSERT_EQ(kept.value, Kept::InJournal) << kept.problem.toStdString();
  EXPECT_FALSE(kept.problem.isEmpty());
  EXPECT_EQ(Journal(dir_.filePath("east.csv")).lines().size(), 1u);
  const auto noClaim = west->claim(id);
  EXPECT_FALSE(noClaim.value);
  EXPECT_FALSE(noClaim.problem.isEmpty());

  ASSERT_TRUE(server_.start()) << server_.error().toStdString();
  // East's session ended with the server: west may take the order's one box now.
  const Claim taken = ClaimOf(*west, id);
  ASSERT_EQ(west->settle(taken, Box(QStringLiteral("west"), 3)).value, Kept::InDatabase);
  ASSERT_EQ(east->settle(held, Box(QStringLiteral("east"), 4)).value, Kept::InDatabase);
  EXPECT_TRUE(Journal(dir_.filePath("east.csv")).lines().empty());
  // Sent again (a crash between sending and forgetting): nothing is counted twice. A line the
  // database refuses is told and dropped, and holds back none after it.
  RecordLine refused = Box(QStringLiteral("east"), 5);
  refused.runId = QStringLiteral("not-a-run-id");
  ASSERT_FALSE(Journal(dir_.filePath("east.csv")).keep(refused));
  ASSERT_FALSE(Journal(dir_.filePath("east.csv")).keep(during));
  const auto resent = east->sendJournal();
  EXPECT_EQ(resent.value, 2);
  EXPECT_TRUE(resent.problem.contains(QLatin1String("not-a-run-id")))
      << resent.problem.toStdString();
  EXPECT_TRUE(Journal(dir_.filePath("east.csv")).lines().empty());
  ASSERT_EQ(Journal(dir_.filePath("east.csv.refused")).lines().size(), 1u);
  EXPECT_EQ(Journal(dir_.filePath("east.csv.refused")).lines()[0].runId, refused.runId);

  EXPECT_EQ(Count("SELECT count(*) FROM box_lines"), 4);
  EXPECT_EQ(Count("SELECT count(*) FROM box_lines WHERE run_id = $1::uuid", {during.runId}), 1);
  const OrderCount count = *west->count(id).value;
  EXPECT_EQ(count.done, 1);
  EXPECT_EQ(count.over, 1);
  EXPECT_EQ(count.underWay, 0);
}

// The report is the same made from the database and from a bench's CSV file, and --since
// leaves out the boxes before it.
TEST_F(FleetServer, ReportFromTheDatabaseAndFromACsvFile) {
  const QString csv = dir_.filePath("station-record.csv");
  auto database = bench(QStringLiteral("east"));
  const QStringList results{"ok", "failed", "ok", "stopped", "ok"};
  for (int n = 0; n < int(results.size()); ++n) {
    // The CSV file's name stands for its bench.
    RecordLine line = Box(QStringLiteral("station-record.csv"), n * 25, results[n].toUtf8());
    line.model = n % 2 ? QStringLiteral("KV42") : QStringLiteral("KV41");
    if (line.result == QLatin1String("failed"))
      line.message = 29, line.text = QStringLiteral("ERROR, CRC32 on flash differs");
    ASSERT_EQ(database->append(line).value, Kept::InDatabase);
    ASSERT_FALSE(kelvaup::station::AppendRecord(csv, kelvaup::station::BoxLineOf(line)));
  }
  const auto reportOf = [](const QStringList &arguments, const QStringList &environment = {}) {
    const CliRun run = RunCli(QStringList{"report", "--json"} + arguments, environment);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    QString bad;
    for (const QJsonObject &event : EventLines(run.out, bad))
      if (event[QLatin1String("event")] == QLatin1String("report"))
        return event;
    ADD_FAILURE() << "no report event: " << run.out.toStdString() << bad.toStdString();
    return QJsonObject();
  };
  const QJsonObject fromDatabase = reportOf({"--record", server_.uri()});
  EXPECT_EQ(fromDatabase, reportOf({"--record", csv}));
  EXPECT_EQ(fromDatabase[QLatin1String("benches")][0][QLatin1String("done")], 3);
  EXPECT_EQ(fromDatabase[QLatin1String("failures")][0][QLatin1String("message")], 29);
  EXPECT_EQ(fromDatabase[QLatin1String("models")][1][QLatin1String("failed")], 1);

  // The boxes ended at 9:00, 9:25 (failed), 9:50, 9:15 (stopped) and 9:40: from 9:30 on, two.
  const QStringList since{"--since", QStringLiteral("2027-01-04T09:30:00")};
  const QJsonObject later = reportOf(QStringList{"--record", server_.uri()} + since);
  EXPECT_EQ(later, reportOf(QStringList{"--record", csv} + since));
  EXPECT_EQ(later[QLatin1String("benches")][0][QLatin1String("done")], 2);
  EXPECT_EQ(later[QLatin1String("benches")][0][QLatin1String("failed")], 0);
  EXPECT_EQ(later[QLatin1String("benches")][0][QLatin1String("stopped")], 0);
  // --since is the bench's local time, whatever the server's time zone.
  const QStringList elsewhere{"TZ=Asia/Kolkata"};
  EXPECT_EQ(reportOf(QStringList{"--record", server_.uri()} + since, elsewhere),
            reportOf(QStringList{"--record", csv} + since, elsewhere));

  const CliRun plain = RunCli({"report", "--record", server_.uri(), "--since", "2027-01-04"});
  EXPECT_EQ(plain.status, 0) << plain.err.toStdString();
  EXPECT_TRUE(plain.out.contains(QLatin1String("station-record.csv  3 done, 1 failed, 1 stopped")))
      << plain.out.toStdString();
}

// A record's address with a password in it is refused before anything connects (exit 2), and
// the password shows nowhere: not in the output, not in the server's log; a server that does not
// answer is told with the address, not the password.
TEST_F(FleetServer, APasswordInTheAddressIsRefusedAndNeverShown) {
  const QString uri = server_.uri();
  // A database no bench wrote to yet: a report of nothing, and still no tables.
  const CliRun empty = RunCli({"report", "--record", uri, "--json"});
  EXPECT_EQ(empty.status, 0) << empty.err.toStdString();
  EXPECT_TRUE(empty.out.contains(QLatin1String("\"benches\":[]"))) << empty.out.toStdString();
  Database database(target());
  EXPECT_EQ(SchemaVersionOf(database), 0);

  const struct {
    QString record;
    int status;
  } cases[] = {
      {QString(uri).replace(QLatin1String("bench@"), QLatin1String("bench:s3cr3t-pw@")), 2},
      {uri + QStringLiteral("&password=s3cr3t-pw"), 2},
      {server_.keyValues() + QStringLiteral(" password=s3cr3t-pw"), 2},
      {QStringLiteral("postgresql://bench@127.0.0.1:1/kelvaup"), 1},
  };
  for (const auto &c : cases)
    for (const char *json : {"--json", "--verbose=0"}) {
      const CliRun run = RunCli({"report", json, "--record", c.record});
      EXPECT_EQ(run.status, c.status) << c.record.toStdString() << run.err.toStdString();
      EXPECT_FALSE((run.out + run.err).contains(QLatin1String("s3cr3t")))
          << run.out.toStdString() << run.err.toStdString();
      EXPECT_TRUE(run.err.contains(QLatin1String("postgresql://bench@"))) << run.err.toStdString();
    }
  EXPECT_FALSE(server_.log().contains(QLatin1String("s3cr3t")));
  // The box commands refuse an address with a password before anything else.
  const CliRun flash = RunCli({"--record", cases[0].record, "--port", "/dev/null", "flash", "x"},
                              {}, {}, kGenerousMs);
  EXPECT_EQ(flash.status, 2) << flash.err.toStdString();
  EXPECT_FALSE(flash.err.contains(QLatin1String("s3cr3t"))) << flash.err.toStdString();
  EXPECT_TRUE(flash.err.contains(QLatin1String("password file"))) << flash.err.toStdString();
  EXPECT_EQ(RunCli({"report", "--record", uri, "--since", "yesterday"}).status, 2);
  EXPECT_EQ(RunCli({"report"}).status, 2);
}

} // namespace
