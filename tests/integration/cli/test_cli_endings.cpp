// How a kelvaup-cli job ends: one closing line that names the bytes, the model, the time and
// exactly what was checked, last on stderr and in the JSON result; and Ctrl-C, which stops the
// job, closes the connection, says what the box holds and exits with 130.
#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray Image(qint64 size) {
  QByteArray image(size, '\0');
  for (qint64 i = 0; i < size; ++i)
    image[i] = char((i * 13) ^ (i >> 8));
  return image;
}

QString LastLine(const QString &text) {
  return text.trimmed().split(QLatin1Char('\n')).constLast().trimmed();
}

QStringList Strings(const QJsonValue &array) {
  QStringList strings;
  for (const QJsonValue &value : array.toArray())
    strings << value.toString();
  return strings;
}

// "in 1.2 s", "in 24 s", "in 3 min 5 s": how long the run took is the run's own.
const QString kTook = QStringLiteral("[0-9.]+ s|[0-9]+ min( [0-9]+ s)?");

TEST(CliEndings, EveryJobEndsWithItsClosingLineOnStderrAndInTheResult) {
  QTemporaryDir dir;
  const QString imagePath = dir.filePath(QStringLiteral("kv.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, Image(48 * 1024)));
  const QString backupPath = dir.filePath(QStringLiteral("backup.bin"));
  const QString ramChecked = QStringLiteral("copy in the box's memory verified \\(CRC-32\\)");

  enum class Mode { Plain, Terminal, Json };
  struct Case {
    const char *name;
    QStringList simOptions;
    QStringList command;
    Mode mode;
    QString line; // a pattern of the whole closing line
    int status;
    QStringList checks; // in the result (json only)
    const char *failureKind;
    const char *failedStep;
    const char *holds = nullptr; // in the result (json only)
  };
  const Case cases[] = {
      {"packet flash, plain",
       {"--model", "KV41"},
       {"flash", imagePath},
       Mode::Plain,
       "Flashed 49,152 bytes to KV41 in (" + kTook + "): " + ramChecked +
           ", flash verified \\(CRC-32\\)",
       0,
       {},
       nullptr,
       nullptr},
      {"packet flash on a terminal without --verbose",
       {"--model", "KV41"},
       {"flash", imagePath},
       Mode::Terminal,
       "Flashed 49,152 bytes to KV41 in (" + kTook + "): " + ramChecked +
           ", flash verified \\(CRC-32\\)",
       0,
       {},
       nullptr,
       nullptr},
      {"model whose flash is not read back",
       {"--model", "KV42"},
       {"flash", imagePath},
       Mode::Json,
       "Flashed 49,152 bytes to KV42 in (" + kTook + "): " + ramChecked +
           ", flash not read back on this model",
       0,
       {"ram-crc32", "flash-not-read-back"},
       nullptr,
       nullptr,
       "written"},
      {"HTTP upload over the serial line",
       {"--model", "KV43"},
       {"flash", imagePath},
       Mode::Json,
       "Flashed 49,152 bytes to KV43 in (" + kTook +
           "): the box checked the upload \\(CRC-32\\) and reported it in flash",
       0,
       {"box-checked-upload-crc32"},
       nullptr,
       nullptr,
       "written"},
      {"backup",
       {"--model", "KV41"},
       {"backup", backupPath},
       Mode::Json,
       "Backup of 8,126,464 bytes saved to " + QRegularExpression::escape(backupPath) + " in (" +
           kTook + "), CRC-32 checked",
       0,
       {"backup-crc32"},
       nullptr,
       nullptr,
       "nothing-written"},
      {"erase",
       {"--model", "KV41"},
       {"--yes", "erase"},
       Mode::Json,
       "Erased 8,126,464 bytes of the flash of KV41 in (" + kTook + ")",
       0,
       {},
       nullptr,
       nullptr,
       "erased"},
      {"a check that fails",
       {"--model", "KV41", "--crc-lie"},
       {"flash", imagePath},
       Mode::Json,
       "Failed on KV41 after (" + kTook +
           "), at the step \"calculating CRC32 on STB...\": ERROR, memCRC32 from box not equal "
           "local CRC32!!",
       1,
       {},
       "check-failed",
       "ram-check",
       "nothing-written"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim;
    ASSERT_TRUE(sim.start(c.simOptions + QStringList{"--banner-every", "0.2"})) << sim.error();
    const QStringList arguments = QStringList{"--port", sim.linkPath()} + c.command;
    const QRegularExpression line(QRegularExpression::anchoredPattern(c.line));
    if (c.mode == Mode::Terminal) {
      const QString screen = RunCliOnTerminal(arguments);
      EXPECT_TRUE(line.match(LastLine(screen)).hasMatch()) << screen.toStdString();
      continue;
    }
    if (c.mode == Mode::Plain) {
      // Without a terminal the log is on show, and its time-stamped closing line is the last,
      // once.
      const CliRun run = RunCli(arguments);
      EXPECT_EQ(run.status, c.status) << run.err.toStdString();
      const QRegularExpression logged(
          QRegularExpression::anchoredPattern("\\d\\d:\\d\\d:\\d\\d " + c.line));
      EXPECT_TRUE(logged.match(LastLine(run.err)).hasMatch()) << run.err.toStdString();
      EXPECT_EQ(run.err.count(QRegularExpression(c.line)), 1) << run.err.toStdString();
      continue;
    }
    const CliRun run = RunCli(QStringList{"--json"} + arguments);
    EXPECT_EQ(run.status, c.status);
    QString bad;
    const QList<QJsonObject> events = EventLines(run.out, bad);
    ASSERT_FALSE(events.isEmpty());
    const QJsonObject result = events.constLast();
    const QString closing = result.value(QStringLiteral("closing_line")).toString();
    EXPECT_TRUE(line.match(closing).hasMatch()) << closing.toStdString();
    EXPECT_EQ(Strings(result.value(QStringLiteral("checks"))), c.checks);
    EXPECT_EQ(result.value(QStringLiteral("failure_kind")).toString(),
              QString::fromLatin1(c.failureKind));
    EXPECT_EQ(result.value(QStringLiteral("failed_step")).toString(),
              QString::fromLatin1(c.failedStep));
    EXPECT_EQ(result.value(QStringLiteral("model")).toString(), c.simOptions[1]);
    EXPECT_EQ(result.value(QStringLiteral("box_holds")).toString(), QString::fromLatin1(c.holds));
    // The log carries the same line, whatever the log level.
    EXPECT_TRUE(std::any_of(events.cbegin(), events.cend(), [&](const QJsonObject &e) {
      return IsEvent(e, QStringLiteral("log")) &&
             e.value(QStringLiteral("text")).toString().endsWith(closing);
    }));
  }
}

TEST(CliEndings, CtrlCDuringTheUploadStopsClosesAndSaysNothingWasWritten) {
  QTemporaryDir dir;
  constexpr qint64 kImageSize = 256 * 1024;
  const QString imagePath = dir.filePath(QStringLiteral("kv.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, Image(kImageSize)));
  SimProcess sim;
  // At the line's real rate the upload takes some twenty seconds.
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2", "--line-rate"}))
      << sim.error();
  LiveCli cli({"--port", sim.linkPath(), "flash", imagePath});
  ASSERT_FALSE(cli.waitFor([](const QJsonObject &e) {
                    return IsEvent(e, QStringLiteral("progress")) &&
                           e.value(QStringLiteral("total")).toInteger() == kImageSize &&
                           e.value(QStringLiteral("done")).toInteger() > 0;
                  })
                   .isEmpty())
      << "the upload never started";

  cli.interrupt();

  EXPECT_EQ(cli.finish(), 130);
  const QJsonObject result = cli.events.constLast();
  EXPECT_EQ(result.value(QStringLiteral("exit_status")).toInt(), 130);
  EXPECT_EQ(result.value(QStringLiteral("failure_kind")).toString(),
            QStringLiteral("user-stopped"));
  EXPECT_EQ(result.value(QStringLiteral("failed_step")).toString(), QStringLiteral("upload"));
  EXPECT_EQ(result.value(QStringLiteral("box_holds")).toString(),
            QStringLiteral("nothing-written"));
  const QString closing = result.value(QStringLiteral("closing_line")).toString();
  EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(
                                     "Stopped on KV41 after (" + kTook +
                                     "), at the step \"Uploading file to box...\": nothing "
                                     "written yet"))
                  .match(closing)
                  .hasMatch())
      << closing.toStdString();
  EXPECT_EQ(result.value(QStringLiteral("text")).toString(), closing);
  EXPECT_TRUE(std::any_of(cli.events.cbegin(), cli.events.cend(), [](const QJsonObject &e) {
    return IsEvent(e, QStringLiteral("state"), {{"state", "closed"}});
  }));
  // And the box's flash is as it was: erased.
  ASSERT_EQ(sim.stop(), 0);
  const QByteArray flash = sim.flash();
  ASSERT_GE(flash.size(), kImageSize);
  EXPECT_EQ(flash.left(kImageSize), QByteArray(kImageSize, '\xFF'));
}

// Ctrl-C while the box erases before the copy, or while it copies: the stop comes at the end of
// that step; the next step never starts and is not told as a failure.
TEST(CliEndings, CtrlCDuringAnUncutStepStopsAtItsEndWithoutAFailedStep) {
  QTemporaryDir dir;
  const QString imagePath = dir.filePath(QStringLiteral("kv.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, Image(64 * 1024)));
  const struct {
    const char *status; // the step's status
    const char *step;   // failed_step
    const char *holds;
    const char *notRun; // the next step's box command
  } cases[] = {
      {"erasing flash...", "erase", "partly-written", "CopyToFlash"},
      {"box is flashing from its memory...", "copy-to-flash", "written", "CalcCrc32"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    SimProcess sim;
    // Each step of the erase and of the copy takes 0.3 s.
    ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2", "--slow-ms", "300"}))
        << sim.error();
    const int crcsBefore = QLatin1String(c.notRun) == QLatin1String("CalcCrc32") ? 1 : 0;
    LiveCli cli({"--port", sim.linkPath(), "flash", imagePath});
    ASSERT_FALSE(cli.waitFor([&](const QJsonObject &e) {
                      return IsEvent(e, QStringLiteral("status"), {{"text", c.status}});
                    })
                     .isEmpty());

    cli.interrupt();

    EXPECT_EQ(cli.finish(), 130);
    const QJsonObject result = cli.events.constLast();
    EXPECT_EQ(result.value(QStringLiteral("failure_kind")).toString(),
              QStringLiteral("user-stopped"));
    EXPECT_EQ(result.value(QStringLiteral("failed_step")).toString(), QLatin1String(c.step));
    EXPECT_EQ(result.value(QStringLiteral("box_holds")).toString(), QLatin1String(c.holds));
    for (const QJsonObject &e : cli.events)
      EXPECT_FALSE(IsEvent(e, QStringLiteral("message"), {{"kind", "error"}}))
          << e.value(QStringLiteral("text")).toString().toStdString();
    EXPECT_EQ(sim.state()["commands"].toObject()[QLatin1String(c.notRun)].toInt(), crcsBefore);
  }
}

// Box after box on a terminal: the call for the next box is a line of its own, and the switch-on
// status follows it on the line below.
TEST(CliEndings, TheCallForTheNextBoxComesBeforeTheSwitchOnLineOnALineOfItsOwn) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
  TerminalCli cli({"--port", sim.linkPath(), "--repeat", "2", "--yes", "erase"}, false);
  const QByteArray next = "Switch the box off, connect the next one and switch it on";
  const QByteArray switchOn = "Connection prepared, now switch on the kelvabox!";
  ASSERT_TRUE(cli.waitFor(next)) << cli.shown.toStdString();
  const qsizetype asked = cli.shown.indexOf(next);
  // The second box's switch-on status comes after the call (drained for at most a minute).
  for (int pass = 0; pass < 600 && cli.shown.indexOf(switchOn, asked) < 0; ++pass)
    cli.waitFor("\x01", 100);
  const QString screen =
      QString::fromLocal8Bit(cli.shown).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const qsizetype at = screen.indexOf(QString::fromLatin1(next));
  const qsizetype lineStart = screen.lastIndexOf(QLatin1Char('\n'), at) + 1;
  EXPECT_TRUE(screen.mid(lineStart, at - lineStart).endsWith(QStringLiteral(": ")) ||
              lineStart == at)
      << screen.toStdString();
  EXPECT_EQ(screen.mid(at + next.size(), 1), QStringLiteral("\n")) << screen.toStdString();
  EXPECT_GT(screen.indexOf(QString::fromLatin1(switchOn), at), at) << screen.toStdString();
  EXPECT_FALSE(screen.contains(QString::fromLatin1(switchOn + next))) << screen.toStdString();
}

} // namespace
