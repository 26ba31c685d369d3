// The jobs through kelvaup-cli against kelvabox-sim: the exit status says whether the job
// succeeded, stderr says why not, and the questions are answered from the flags.
#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CliJobs, ExitStatusFollowsTheJob) {
  QTemporaryDir dir;
  QByteArray image(64 * 1024, '\0');
  for (int i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>((i * 7) & 0xFE);
  const QString imagePath = dir.filePath(QStringLiteral("small.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, image));

  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
  const QStringList port{"--port", sim.linkPath()};
  struct Case {
    const char *name;
    QStringList arguments;
    int status;
    const char *says; // on stderr
  };
  const Case cases[] = {
      {"flash", {"flash", imagePath}, 0, "Box was flashed successfully"},
      {"erase not confirmed", {"--no", "erase"}, 1, "kelvaup-cli: cancelled"},
      {"erase confirmed", {"--yes", "erase"}, 0, "OK, flash erased"},
      {"second stage on a NOR box", {"--yes", "restore-2nd-stage"}, 1, "not offered for a KV41"},
      {"missing image",
       {"flash", dir.filePath(QStringLiteral("none.img"))},
       2,
       "none.img does not exist"},
      {"both answers", {"--yes", "--no", "erase"}, 2, "--yes and --no exclude each other"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunCli(port + c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.says))) << run.err.toStdString();
    if (QString::fromLatin1(c.name) == QLatin1String("flash")) {
      EXPECT_EQ(sim.flash().left(image.size()), image);
      EXPECT_TRUE(
          run.err.contains(QStringLiteral("Perform a flash-erase during the process? -> no")))
          << "--erase-rest defaults to no";
    }
    sim.powerCycle(); // the next run finds the boot ROM again
  }
}

// backup through kelvaup-cli: 0 only when the whole image area was read, checked and saved; on
// any failure an earlier backup at the target stays as it was. A read-only one is a usage
// mistake found before the port opens.
TEST(CliJobs, BackupExitStatusAndTheEarlierBackup) {
  struct Case {
    const char *name;
    QStringList simOptions;
    bool readOnlyTarget;
    int status;
  };
  const Case cases[] = {
      {"saved", {}, false, 0},
      {"checksum lie", {"--crc-lie"}, false, 1},
      {"short stream", {"--short-read", "4096"}, false, 1},
      {"target without write permission", {}, true, 2},
  };
  QTemporaryDir dir;
  const QByteArray earlier("an earlier backup");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringList{"--model", "KV41", "--banner-every", "0.2"} + c.simOptions))
        << sim.error();
    const QString path = dir.filePath(QStringLiteral("backup.bin"));
    QFile::remove(path);
    ASSERT_TRUE(WriteWholeFile(path, earlier));
    if (c.readOnlyTarget)
      QFile::setPermissions(path, QFileDevice::ReadOwner);
    const CliRun run = RunCli({"--port", sim.linkPath(), "--force", "backup", path});
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray backup = saved.readAll();
    if (c.status == 0) {
      EXPECT_EQ(backup.size(), 0x7C0000) << "the image area of an 8 MiB NOR flash";
      EXPECT_EQ(backup, sim.flash().left(backup.size()));
    } else {
      EXPECT_EQ(backup, earlier);
      EXPECT_TRUE(run.err.contains(QStringLiteral("kelvaup-cli: "))) << run.err.toStdString();
    }
  }
}

// A build that writes the next image over the file while it is flashed (make image && flash, in
// a loop): the box must never take the mix for an image, and its flash stays as it was.
TEST(CliJobs, AnImageRewrittenDuringTheFlashIsNeverFlashed) {
  QTemporaryDir dir;
  constexpr qsizetype kSize = 4 * 1024 * 1024;
  QByteArray first(kSize, '\0');
  for (qsizetype i = 0; i < kSize; ++i)
    first[i] = char((i * 13) ^ (i >> 11));
  QByteArray second = first;
  for (qsizetype i = 0; i < kSize; i += 4096)
    second[i] = char(~second[i]);
  const QString path = dir.filePath(QStringLiteral("image.img"));
  ASSERT_TRUE(WriteWholeFile(path, first));
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();

  LiveCli cli({"--port", sim.linkPath(), "flash", path});
  const QJsonObject sending = cli.waitFor([&](const QJsonObject &e) {
    return IsEvent(e, QStringLiteral("progress"), {{"total", kSize}}) &&
           e.value(QStringLiteral("done")).toInteger() > 0;
  });
  ASSERT_FALSE(sending.isEmpty()) << "the image upload never started";
  ASSERT_LT(sending.value(QStringLiteral("done")).toInteger(), kSize) << "too late to rewrite";
  QFile inPlace(path); // rewritten, not replaced: the program's open file sees the new bytes
  ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite));
  ASSERT_EQ(inPlace.write(second), kSize);
  inPlace.close();

  EXPECT_EQ(cli.finish(), 1);
  const QJsonObject result = cli.events.constLast();
  EXPECT_EQ(result.value(QStringLiteral("message")).toInt(), 108);
  EXPECT_EQ(result.value(QStringLiteral("text")).toString(),
            QStringLiteral("the image file changed while it was being sent; nothing was written "
                           "to the flash"));
  EXPECT_EQ(sim.flash().left(kSize), QByteArray(kSize, char(0xFF))) << "the flash was touched";
}

// --sha256 pins flash to one image: the image's SHA-256 is checked before the port opens, a
// different one is refused there with both hashes and the file named, and the result tells the
// SHA-256 the job measured.
TEST(CliJobs, FlashPinnedToTheImagesSha256) {
  QTemporaryDir dir;
  const QByteArray image(96 * 1024, '\x3C');
  const QString imagePath = dir.filePath(QStringLiteral("pinned.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, image));
  const QString right =
      QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
  const QString wrong = QString(64, QLatin1Char('0'));
  const QString noPort = dir.filePath(QStringLiteral("no-such-port"));
  struct Row {
    const char *name;
    QStringList arguments;
    QStringList says; // on stderr
  };
  const Row refused[] = {
      {"another image", {"--sha256", wrong, "flash", imagePath}, {imagePath, right, wrong}},
      {"not a SHA-256", {"--sha256", "12ab", "flash", imagePath}, {"64 hexadecimal digits"}},
      {"not a flash",
       {"--sha256", right, "backup", dir.filePath(QStringLiteral("backup.bin"))},
       {"--sha256 goes with flash"}},
  };
  for (const Row &row : refused) {
    SCOPED_TRACE(row.name);
    const CliRun run = RunCli(QStringList{"--json", "--port", noPort} + row.arguments);
    EXPECT_EQ(run.status, 2) << run.err.toStdString();
    for (const QString &text : row.says)
      EXPECT_TRUE(run.err.contains(text)) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("Unable to open COM-Port"))) << "port opened";
  }

  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
  // Upper-case digits are the same SHA-256.
  const CliRun run =
      RunCli({"--json", "--port", sim.linkPath(), "--sha256", right.toUpper(), "flash", imagePath});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  QString bad;
  const QList<QJsonObject> events = EventLines(run.out, bad);
  ASSERT_FALSE(events.isEmpty());
  EXPECT_EQ(events.last().value(QStringLiteral("sha256")).toString(), right);
  EXPECT_EQ(sim.flash().left(image.size()), image);
}

// --models: a box of a model the job is not for is stopped before its loader upload, and an
// unknown code is refused before the port opens.
TEST(CliJobs, ABoxOfAnotherModelIsStoppedBeforeItsLoaderUpload) {
  QTemporaryDir dir;
  const QByteArray image(64 * 1024, '\x42');
  const QString imagePath = dir.filePath(QStringLiteral("kv41.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, image));
  const CliRun unknown = RunCli({"--json", "--port", dir.filePath(QStringLiteral("no-such-port")),
                                 "--models", "KV41,KV99", "flash", imagePath});
  EXPECT_EQ(unknown.status, 2) << unknown.err.toStdString();
  EXPECT_TRUE(unknown.err.contains(QStringLiteral("'KV99' is no model code")))
      << unknown.err.toStdString();
  EXPECT_FALSE(unknown.err.contains(QStringLiteral("Unable to open COM-Port")));

  struct Row {
    const char *model;
    const char *models;
    int status;
  };
  const Row rows[] = {
      {"KV42", "KV41", 1},
      {"KV41", "ZORAL315,KV41", 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.model);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", row.model, "--banner-every", "0.2"})) << sim.error();
    const QByteArray flashBefore = sim.flash();
    const CliRun run =
        RunCli({"--json", "--port", sim.linkPath(), "--models", row.models, "flash", imagePath});
    EXPECT_EQ(run.status, row.status) << run.err.toStdString();
    QString bad;
    const QList<QJsonObject> events = EventLines(run.out, bad);
    ASSERT_FALSE(events.isEmpty());
    const QJsonObject result = events.last();
    ASSERT_TRUE(sim.stop() == 0);
    if (row.status == 0) {
      EXPECT_EQ(sim.flash().left(image.size()), image);
      continue;
    }
    EXPECT_EQ(result.value(QStringLiteral("failure_kind")).toString(),
              QStringLiteral("wrong-model"));
    EXPECT_EQ(result.value(QStringLiteral("text")).toString(),
              QStringLiteral("the box is a KV42; this job is for KV41"));
    EXPECT_EQ(sim.state()["boot"].toObject()["received"].toInt(), 0)
        << "no byte of the loader reached the box";
    EXPECT_EQ(sim.flash(), flashBefore);
  }
}
