// The jobs' questions through kelvaup-cli: asked on a terminal where the user can see them,
// answered by --yes or --no otherwise, and refused before the box is touched when nobody can
// answer.
#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The lines a terminal shows after receiving shown: CR goes back to the line's start, ESC [ K
// clears the line from there, LF goes on to the next line; only the last state of each line
// stays.
QStringList Screen(const QString &shown) {
  QStringList lines{QString()};
  qsizetype column = 0;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    QString &line = lines.last();
    if (shown[i] == QLatin1Char('\r')) {
      column = 0;
    } else if (shown[i] == QLatin1Char('\n')) {
      lines << QString();
      column = 0;
    } else if (shown.mid(i, 3) == QLatin1String("\033[K")) {
      line.truncate(column);
      i += 2;
    } else {
      if (column < line.size())
        line[column] = shown[i];
      else
        line += shown[i];
      ++column;
    }
  }
  return lines;
}

// Asked on the terminal and answered "n": the question and its choices stay on the screen
// under the status line's redraws, and the box is left alone.
TEST(CliQuestions, OnATerminalTheQuestionStandsOnItsOwnLines) {
  struct Case {
    const char *model;
    const char *command;
    QStringList question; // as the screen shows it, the choices after its last line
  };
  const Case cases[] = {
      {"KV41", "erase", {"Really erase entire flash without Bmon? [y/N] n"}},
      {"KV42",
       "restore-2nd-stage",
       {"This restores the 2nd stage bootloader only. Afterwards",
        "you can flash the box via browser or CompactFlash.", "Continue? [y/N] n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", c.model, "--banner-every", "0.2"})) << sim.error();
    TerminalCli cli({"--port", sim.linkPath(), "--switch-on-timeout", "90", c.command}, true);
    ASSERT_TRUE(cli.waitFor("[y/N] ")) << cli.shown.toStdString();
    cli.type("n\n");
    EXPECT_EQ(cli.finish(), 1);
    const QString shown = QString::fromLocal8Bit(cli.shown);

    const QStringList screen = Screen(shown);
    const qsizetype at = screen.indexOf(c.question[0]);
    ASSERT_GE(at, 0) << shown.toStdString();
    EXPECT_EQ(screen.mid(at, c.question.size()), c.question) << shown.toStdString();
    EXPECT_TRUE(shown.indexOf(QLatin1String("\r\033[K"), shown.indexOf(QLatin1String("[y/N]"))) > 0)
        << "the status line came back after the answer";
    EXPECT_TRUE(screen.contains(QStringLiteral("kelvaup-cli: cancelled"))) << shown.toStdString();

    // The steps on the status line: the switch-on wait with its time-out; a step after the
    // loader upload without the upload's bar.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(switch on the kelvabox!  0:\d\d of 1:30)"))
                    .match(shown)
                    .hasMatch())
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("waiting for acknowledge...  [")));

    const QJsonObject commands = sim.state()[QStringLiteral("commands")].toObject();
    for (const char *touching : {"SetLockBits", "EraseFlash", "WriteMemory", "CopyToFlash"})
      EXPECT_FALSE(commands.contains(QLatin1String(touching))) << touching;
  }
}

// Nobody to answer (stdin is no terminal, or --json): refused as a usage error before the
// port is opened; the port given does not exist, so opening it would have failed instead.
TEST(CliQuestions, WithoutATerminalAQuestionNeedsItsOption) {
  struct Case {
    QStringList arguments;
    int status;
    const char *says;
  };
  const Case cases[] = {
      {{"erase"}, 2, "'erase' asks before it erases the box; without a terminal"},
      {{"restore-2nd-stage"}, 2, "'restore-2nd-stage' asks"},
      {{"--json", "erase"}, 2, "with --json nobody answers it: give --yes or --no"},
      {{"--json", "restore-2nd-stage"}, 2, "give --yes or --no"},
      // The proof that the port is not there: with the answer given, opening it fails.
      {{"--no", "erase"}, 1, "Unable to open COM-Port"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CliRun run = RunCli(QStringList{"--port", "/nonexistent/kv-port"} + c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
    if (c.status == 2) {
      EXPECT_TRUE(run.err.contains(QLatin1String("--yes")));
      EXPECT_FALSE(run.err.contains(QLatin1String("COM-Port")));
    }
    if (c.arguments[0] == QLatin1String("--json")) {
      QString bad;
      const QList<QJsonObject> events = EventLines(run.out, bad);
      ASSERT_EQ(events.size(), 1) << "the result alone, no state of a port: "
                                  << run.out.toStdString();
      EXPECT_TRUE(events[0].value(QStringLiteral("text")).toString().contains("--yes"));
      EXPECT_EQ(events[0].value(QStringLiteral("exit_status")).toInt(), 2);
    }
  }
}

} // namespace
