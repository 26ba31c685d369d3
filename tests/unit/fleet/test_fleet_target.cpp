#include "fleet/Database.h"

#include <libpq-fe.h>

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

using kelvaup::fleet::CheckTarget;
using kelvaup::fleet::Database;
using kelvaup::fleet::kCallBound;
using kelvaup::fleet::NamesDatabase;

namespace {

TEST(FleetTarget, TellsDatabasesFromFiles) {
  const struct {
    const char *record;
    bool database;
  } cases[] = {
      {"station-record.csv", false},
      {"/var/lib/bench/record.csv", false},
      {"C:\\records\\bench=1.csv", false},
      {"a=b.csv", false}, // not an option the client knows
      {"postgresql://bench@line-server/kelvaup", true},
      {"POSTGRES://bench@line-server:5433/kelvaup", true},
      {"host=line-server dbname=kelvaup user=bench", true},
      {" service=line", true},
      {"host=line-server nonsense=1", true}, // an address, if not a good one
  };
  for (const auto &c : cases)
    EXPECT_EQ(NamesDatabase(QString::fromUtf8(c.record)), c.database) << c.record;
}

// Every way of putting a password into the address is refused, with the ways to use instead,
// and the refusal never repeats the password.
TEST(FleetTarget, RefusesAPasswordAndNeverShowsIt) {
  const struct {
    const char *text;
    bool readable; // else the library cannot read it, and says why in words that quote it
  } given[] = {
      {"postgresql://bench:s3cr3t-pw@line-server/kelvaup", true},
      {"postgresql://bench@line-server/kelvaup?password=s3cr3t-pw", true},
      {"host=line-server dbname=kelvaup user=bench password=s3cr3t-pw", true},
      {"host=line-server password='s3cr3t-pw' dbname=kelvaup", true},
      {"postgresql://bench:s3cr3t-pw@[::1/kelvaup", false},
      {"postgresql://bench@line-server/kelvaup?password=s3cr3t-pw&nonsense=1", false},
      {"host=line-server password=s3cr3t-pw nonsense=1", false},
      {"host=line-server password = 's3cr3t\\' pw' dbname", false},
  };
  for (const auto &g : given) {
    const auto check = CheckTarget(QString::fromUtf8(g.text));
    EXPECT_FALSE(check.target) << g.text;
    EXPECT_FALSE(check.problem.contains(QLatin1String("s3cr3t"))) << check.problem.toStdString();
    if (g.readable) {
      for (const char *way : {"password file", "PGPASSWORD", "service file"})
        EXPECT_TRUE(check.problem.contains(QLatin1String(way))) << check.problem.toStdString();
    }
  }
}

TEST(FleetTarget, ShowsWhereItConnects) {
  const struct {
    const char *given;
    const char *shown;
  } cases[] = {
      {"postgresql://bench@line-server:5433/kelvaup",
       "postgresql://bench@line-server:5433/kelvaup"},
      {"host=10.0.0.5 dbname=kelvaup user=bench", "postgresql://bench@10.0.0.5/kelvaup"},
      {"postgresql:///kelvaup?host=/run/pg", "postgresql:///run/pg/kelvaup"},
  };
  for (const auto &c : cases) {
    const auto check = CheckTarget(QString::fromUtf8(c.given));
    ASSERT_TRUE(check.target) << check.problem.toStdString();
    EXPECT_EQ(check.target->shown.toStdString(), c.shown);
    EXPECT_EQ(check.target->given.toStdString(), c.given);
  }
  const auto bad = CheckTarget(QStringLiteral("host=a nonsense=1"));
  EXPECT_FALSE(bad.target);
  EXPECT_TRUE(bad.problem.contains(QLatin1String("nonsense"))) << bad.problem.toStdString();
}

// A client built without SSL (the Windows one) refuses an address that asks for it in words that
// say what to do; one with SSL takes it.
TEST(FleetTarget, SslOnlyWhereTheClientHasIt) {
  const bool hasSsl = PQsslAttribute(nullptr, "library") != nullptr;
  for (const char *mode : {"require", "verify-ca", "verify-full"}) {
    const auto check =
        CheckTarget(QStringLiteral("postgresql://bench@line-server/kelvaup?sslmode=%1").arg(mode));
    EXPECT_EQ(bool(check.target), hasSsl) << mode;
    if (!hasSsl) {
      EXPECT_TRUE(check.problem.contains(QLatin1String("SCRAM"))) << check.problem.toStdString();
    }
  }
  EXPECT_TRUE(
      CheckTarget(QStringLiteral("postgresql://bench@line-server/kelvaup?sslmode=prefer")).target);
}

// A peer that takes the connection and never answers: the connect ends by itself, in the words
// of the bound, and the statement after it does not wait.
TEST(FleetTarget, ConnectIsBounded) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  const auto target = CheckTarget(
      QStringLiteral("host=127.0.0.1 port=%1 dbname=kelvaup user=bench").arg(silent.serverPort()));
  ASSERT_TRUE(target.target);
  Database database(*target.target);
  QElapsedTimer took;
  took.start();
  const auto problem = database.open();
  ASSERT_TRUE(problem);
  EXPECT_TRUE(problem->contains(QLatin1String("no answer within"))) << problem->toStdString();
  EXPECT_LT(took.elapsed(), 3 * std::chrono::milliseconds(kCallBound).count());
  EXPECT_FALSE(database.isOpen());
  EXPECT_FALSE(database.run("SELECT 1").ok());
}

} // namespace
