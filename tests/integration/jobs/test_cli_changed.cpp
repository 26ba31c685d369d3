// kelvaup-cli's verify and flash --only-changed against kelvabox-sim: the exit status, the
// closing line, the result's counts, a model that cannot compare, and Ctrl-C during a copy.
#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr qsizetype kSector = 0x20000;
constexpr qsizetype kImageSize = 4 * kSector;

QByteArray Image() {
  return EvenBytes(kImageSize, 7);
}

// The image with one byte changed in sector.
QByteArray ChangedIn(QByteArray image, qsizetype sector) {
  image[sector * kSector + 3] = char(~image[sector * kSector + 3]);
  return image;
}

QString LastLine(const QString &text) {
  return text.trimmed().split(QLatin1Char('\n')).constLast().trimmed();
}

TEST(CliChanged, VerifyAndTheFlashOfOnlyTheDifferingSectors) {
  QTemporaryDir dir;
  const QString imagePath = dir.filePath(QStringLiteral("image.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, Image()));
  const QString held = dir.filePath(QStringLiteral("held.bin"));
  ASSERT_TRUE(WriteWholeFile(held, Image()));
  const QString oneOff = dir.filePath(QStringLiteral("one-off.bin"));
  ASSERT_TRUE(WriteWholeFile(oneOff, ChangedIn(Image(), 2)));
  struct Case {
    const char *name;
    QStringList simOptions;
    QStringList command;
    int status;
    const char *line; // the closing line, last on stderr
    qint64 sectorsWritten;
    qint64 bytesSent;
  };
  const Case cases[] = {
      {"verify, equal",
       {"--flash-image", held},
       {"verify", imagePath},
       0,
       "KV41 holds image.img (524,288 bytes, flash CRC-32 checked)",
       0,
       0},
      {"verify, one sector differs",
       {"--flash-image", oneOff},
       {"verify", imagePath},
       1,
       "KV41 differs from image.img in 1 of 4 sectors (0x7F840000-0x7F85FFFF)",
       0,
       0},
      {"verify on a model that cannot compare",
       {"--model", "KV42"},
       {"verify", imagePath},
       2,
       "KV42 cannot compare its flash with an image: only the models that check their flash's "
       "CRC-32 can",
       -1,
       -1},
      {"only the changed sectors, one differs",
       {"--flash-image", oneOff},
       {"--only-changed", "flash", imagePath},
       0,
       nullptr,
       1,
       kSector},
      {"only the changed sectors, none differs",
       {"--flash-image", held},
       {"--only-changed", "flash", imagePath},
       0,
       "KV41 already holds image.img (524,288 bytes, flash CRC-32 checked): nothing written",
       0,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringList{"--model", "KV41", "--banner-every", "0.2"} + c.simOptions))
        << sim.error();
    const QStringList port{"--port", sim.linkPath()};
    const QByteArray before = sim.flash().left(kImageSize);
    const CliRun plain = RunCli(port + c.command);
    EXPECT_EQ(plain.status, c.status) << plain.err.toStdString();
    if (c.line) {
      EXPECT_TRUE(LastLine(plain.err).endsWith(QLatin1Char(' ') + QString::fromUtf8(c.line)))
          << plain.err.toStdString();
    }
    EXPECT_EQ(sim.flash().left(kImageSize), c.status == 0 ? Image() : before);
    if (c.sectorsWritten < 0) {
      // Refused once the banner named the model: not a byte of the loader went out.
      EXPECT_EQ(sim.state()[QStringLiteral("boot")][QStringLiteral("received")].toInteger(), 0);
      continue;
    }
    sim.powerCycle();
    QString bad;
    const QList<QJsonObject> events =
        EventLines(RunCli(port + c.command + QStringList{"--json"}).out, bad);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(bad.isEmpty()) << bad.toStdString();
    const QJsonObject result = events.constLast();
    EXPECT_EQ(result[QStringLiteral("sectors_compared")].toInteger(), 4);
    // The second run finds the box as the first one left it.
    const bool flashed = c.command.contains(QStringLiteral("flash"));
    EXPECT_EQ(result[QStringLiteral("sectors_written")].toInteger(), 0);
    EXPECT_EQ(result[QStringLiteral("bytes_sent")].toInteger(), 0);
    EXPECT_EQ(result[QStringLiteral("exit_status")].toInt(), flashed ? 0 : c.status);
    if (!flashed && c.status == 1) { // the differing flash is named by its own message
      EXPECT_EQ(result[QStringLiteral("message")].toInt(), 303);
      EXPECT_EQ(result[QStringLiteral("failed_step")].toString(), QStringLiteral("compare"));
      EXPECT_EQ(result[QStringLiteral("sectors_differing")].toInt(), 1);
    }
    if (c.sectorsWritten > 0) {
      EXPECT_TRUE(LastLine(plain.err).contains(
          QStringLiteral(" Flashed %1 of 4 sectors (131,072 bytes sent) to KV41 in ")
              .arg(c.sectorsWritten)))
          << plain.err.toStdString();
    }
    EXPECT_EQ(sim.state()[QStringLiteral("received")][QStringLiteral("ram_bytes")].toInteger(),
              c.bytesSent)
        << "over both runs, only the first sent anything";
  }
}

// An HTTP-mode model takes the whole image through its loader; a bench of mixed models runs on,
// the log saying why.
TEST(CliChanged, AnHttpModelGetsTheWholeImageAndTheLogSaysSo) {
  QTemporaryDir dir;
  const QString imagePath = dir.filePath(QStringLiteral("image.nfi"));
  ASSERT_TRUE(WriteWholeFile(imagePath, Image()));
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV43", "--banner-every", "0.2"})) << sim.error();
  const CliRun run = RunCli({"--port", sim.linkPath(), "--only-changed", "flash", imagePath});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QStringLiteral(" KV43 cannot compare its flash: flashing the whole "
                                              "image\n")))
      << run.err.toStdString();
  EXPECT_EQ(sim.flash(), Image());
}

// Ctrl-C while the box copies a run into its flash: the copy is not cut, the job stops after it,
// and the last line says what the box holds.
TEST(CliChanged, CtrlCDuringARunsCopyWaitsForTheCopy) {
  QTemporaryDir dir;
  const QString imagePath = dir.filePath(QStringLiteral("image.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, Image()));
  const QString area = dir.filePath(QStringLiteral("area.bin"));
  ASSERT_TRUE(WriteWholeFile(area, ChangedIn(ChangedIn(Image(), 0), 2)));
  SimProcess sim;
  // Ten steps of 400 ms: the copy lasts seconds.
  ASSERT_TRUE(sim.start(
      {"--model", "KV41", "--banner-every", "0.2", "--slow-ms", "400", "--flash-image", area}))
      << sim.error();
  LiveCli cli({"--port", sim.linkPath(), "--only-changed", "flash", imagePath});
  ASSERT_FALSE(cli.waitFor([](const QJsonObject &e) {
                    return IsEvent(e, QStringLiteral("log")) &&
                           e.value(QStringLiteral("text"))
                               .toString()
                               .endsWith(QStringLiteral("box is flashing from its memory..."));
                  })
                   .isEmpty())
      << "the copy never started";

  cli.interrupt();

  EXPECT_EQ(cli.finish(), 130);
  const QJsonObject result = cli.events.constLast();
  EXPECT_EQ(result.value(QStringLiteral("failure_kind")).toString(),
            QStringLiteral("user-stopped"));
  EXPECT_EQ(result.value(QStringLiteral("box_holds")).toString(), QStringLiteral("partly-written"));
  EXPECT_TRUE(result.value(QStringLiteral("closing_line"))
                  .toString()
                  .endsWith(QStringLiteral("partly written: flash again before switching it off")))
      << result.value(QStringLiteral("closing_line")).toString().toStdString();
  ASSERT_EQ(sim.stop(), 0);
  // The first run's copy ended whole; the second never started.
  const QJsonArray copies =
      sim.state()[QStringLiteral("received")][QStringLiteral("copies")].toArray();
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(sim.flash().left(kSector), Image().left(kSector));
  EXPECT_EQ(sim.flash().mid(2 * kSector, kSector), ChangedIn(Image(), 2).mid(2 * kSector, kSector));
}

} // namespace
