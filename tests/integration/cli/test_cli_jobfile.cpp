// kelvaup-cli --job FILE: a job file's values become the command line's. A file that cannot serve
// is refused before any port opens, its line and field named; an option that contradicts it too.
#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

const QByteArray kImage(80 * 1024, '\x6B');

QString Sha256Of(const QByteArray &bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A job file, one field a line after the opening brace (line 1): field n is on line n + 1.
QByteArray JobText(const QStringList &fields) {
  return ("{\n  " + fields.join(QStringLiteral(",\n  ")) + "\n}\n").toUtf8();
}

QStringList GoodFields() {
  return {R"("name": "Order 17")", R"("job": "flash")", R"("image": "images/kv41.img")",
          QStringLiteral(R"("sha256": "%1")").arg(Sha256Of(kImage)), R"("models": ["KV41"])"};
}

} // namespace

TEST(CliJobFile, ABadJobFileIsRefusedWithItsLineAndFieldNamed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("images")));
  ASSERT_TRUE(WriteWholeFile(dir.filePath(QStringLiteral("images/kv41.img")), kImage));
  const auto with = [](int line, const QString &field) {
    QStringList fields = GoodFields();
    fields[line - 2] = field;
    return JobText(fields);
  };
  struct Row {
    const char *name;
    QByteArray text;
    QStringList extra; // further options
    const char *says;  // after "job.json:"; with extra options, the whole text
  };
  const Row rows[] = {
      {"not JSON", "{\n  \"name\": \"Order 17\",\n  \"job\" \"flash\"\n}\n", {}, "3: not JSON"},
      {"not an object", "[1, 2]\n", {}, "1: a job file is one JSON object"},
      {"a missing field", JobText(GoodFields().mid(1)), {}, "1: the field name is missing"},
      {"flash without its SHA-256",
       JobText(GoodFields().mid(0, 3)),
       {},
       "1: the field sha256 is missing"},
      {"a wrong type", with(6, R"("models": "KV41")"), {}, "6: models: takes a list, not a text"},
      {"a wrong type of a flag",
       with(6, R"("erase_rest": "yes")"),
       {},
       "6: erase_rest: takes true or false, not a text"},
      {"an unknown field", with(6, R"("operator": "Kim")"), {}, "6: operator: is no field"},
      {"an unknown job", with(3, R"("job": "erase")"), {}, "3: job: is flash or backup"},
      {"an unknown model", with(6, R"("models": ["KV99"])"), {}, "6: models: lists model codes"},
      {"copies not whole", with(6, R"("copies": 2.5)"), {}, "6: copies: takes a whole number"},
      {"an image that is not there", with(4, R"("image": "images/none.img")"), {}, "4: image: "},
      {"a hash that does not match",
       with(5, QStringLiteral(R"("sha256": "%1")").arg(QString(64, '7'))),
       {},
       "5: sha256: "},
      {"an option against the file",
       JobText(GoodFields()),
       {"--models", "KV42"},
       "--models contradicts the job file's models"},
      {"an option the file leaves at its default",
       JobText(GoodFields()),
       {"--erase-rest", "yes"},
       "--erase-rest contradicts the job file's erase_rest"},
      {"another image",
       JobText(GoodFields()),
       {"flash", "images/other.img"},
       "images/other.img contradicts the job file's image"},
      {"another order than the job's name, on a line of benches' database",
       JobText(GoodFields() << R"("copies": 2)"
                            << R"("record": "postgresql://bench@127.0.0.1:1/line")"),
       {"--order", "Order 18"},
       "--order contradicts the job file's name"},
      {"another command",
       JobText(GoodFields()),
       {"backup"},
       "'backup' contradicts the job file's job"},
  };
  const QString jobPath = dir.filePath(QStringLiteral("job.json"));
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteWholeFile(jobPath, row.text));
    const CliRun run =
        RunCli(QStringList{"--json", "--port", dir.filePath(QStringLiteral("no-such-port")),
                           "--job", jobPath} +
               row.extra);
    EXPECT_EQ(run.status, 2) << run.err.toStdString();
    const QString says = QString::fromLatin1(row.says);
    EXPECT_TRUE(run.err.contains(row.extra.isEmpty() ? jobPath + QLatin1Char(':') + says : says))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("Unable to open COM-Port"))) << "port opened";
  }
  // The refusal speaks the language asked for, its line and field named as in English.
  ASSERT_TRUE(WriteWholeFile(jobPath, with(6, R"("operator": "Kim")")));
  const CliRun german = RunCli({"--json", "--lang", "ger", "--port",
                                dir.filePath(QStringLiteral("no-such-port")), "--job", jobPath});
  EXPECT_EQ(german.status, 2) << german.err.toStdString();
  EXPECT_TRUE(german.err.contains(jobPath + QStringLiteral(":6: operator: ist kein Feld einer "
                                                           "Auftragsdatei")))
      << german.err.toStdString();
  // A database record stays the address it is, not a path beside the job file: a password in
  // it is refused as on the command line, and not shown.
  ASSERT_TRUE(
      WriteWholeFile(jobPath, with(6, R"("record": "postgresql://bench:s3cr3t@127.0.0.1/line")")));
  const CliRun run =
      RunCli({"--json", "--port", dir.filePath(QStringLiteral("no-such-port")), "--job", jobPath});
  EXPECT_EQ(run.status, 2) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QStringLiteral("PGPASSWORD"))) << run.err.toStdString();
  EXPECT_FALSE(run.err.contains(QStringLiteral("s3cr3t"))) << run.err.toStdString();
}

// The job file alone runs its job: the image beside it, pinned and for its models.
TEST(CliJobFile, TheJobFileAloneFlashesItsImage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("images")));
  ASSERT_TRUE(WriteWholeFile(dir.filePath(QStringLiteral("images/kv41.img")), kImage));
  const QString jobPath = dir.filePath(QStringLiteral("job.json"));
  ASSERT_TRUE(WriteWholeFile(jobPath, JobText(GoodFields())));
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
  // Run from another folder: the image is found beside the job file.
  const CliRun run = RunCli({"--json", "--port", sim.linkPath(), "--job", jobPath});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  QString bad;
  const QList<QJsonObject> events = EventLines(run.out, bad);
  ASSERT_FALSE(events.isEmpty());
  EXPECT_EQ(events.last().value(QStringLiteral("sha256")).toString(), Sha256Of(kImage));
  EXPECT_EQ(sim.flash().left(kImage.size()), kImage);
}
