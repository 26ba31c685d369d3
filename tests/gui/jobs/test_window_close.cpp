// Closing the window while a job runs ends the program: the window runs in a process of its own
// (closing_window), which closes it once the job is under way and answers Yes to the question;
// the test waits for that process to end by itself.
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(WindowClose, ClosingTheWindowDuringAJobEndsTheProgramWithNoErrorBox) {
  const struct {
    const char *name;
    const char *job;
    bool station;
    const char *closeAt; // the status at which the window closes; none: once the bar moves
    const char *slowly;  // what makes the job last: the line's rate, or slow steps of the box
  } cases[] = {
      {"backup", "backup", false, nullptr, "--line-rate"},
      {"flash", "flash", false, nullptr, "--line-rate"},
      {"backup with the station open", "backup", true, nullptr, "--line-rate"},
      // The stop waits for the copy's end, then the window closes and the program ends.
      {"flash, during the copy", "flash", false, "box is flashing from its memory...",
       "--slow-ms=300"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2", c.slowly})) << sim.error();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("box.img"));
    if (QLatin1String(c.job) == QLatin1String("flash")) {
      ASSERT_TRUE(WriteWholeFile(file, QByteArray(256 * 1024, '\x5a')));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV_CLOSE_PORT"), sim.linkPath());
    env.insert(QStringLiteral("KV_CLOSE_JOB"), QLatin1String(c.job));
    env.insert(QStringLiteral("KV_CLOSE_FILE"), file);
    if (c.station)
      env.insert(QStringLiteral("KV_CLOSE_STATION"), QStringLiteral("1"));
    if (c.closeAt)
      env.insert(QStringLiteral("KV_CLOSE_AT"), QLatin1String(c.closeAt));
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(KV_CLOSING_WINDOW), {});
    ASSERT_TRUE(window.waitForStarted());
    QByteArray out;
    // Connecting and starting the job at the line's rate: bounded, generously.
    for (int reads = 0;
         reads < 1200 && !out.contains("closing\n") && window.state() != QProcess::NotRunning;
         ++reads)
      if (window.waitForReadyRead(100))
        out += window.readAllStandardOutput();
    ASSERT_TRUE(out.contains("closing\n")) << out.toStdString();
    const bool ended = window.waitForFinished(30000);
    if (!ended) {
      window.kill();
      window.waitForFinished();
    }
    out += window.readAllStandardOutput();
    EXPECT_TRUE(ended) << "the program outlived its window by 30 s: " << out.toStdString();
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    const QByteArray afterClose = out.mid(out.indexOf("closing\n"));
    EXPECT_FALSE(afterClose.contains("box: ")) << afterClose.toStdString();
    EXPECT_TRUE(afterClose.contains("asked: A job is running")) << afterClose.toStdString();
    if (c.closeAt) {
      const QJsonObject commands = sim.state()["commands"].toObject();
      EXPECT_EQ(commands["CopyToFlash"].toInt(), 1);
      EXPECT_EQ(commands["CalcCrc32"].toInt(), 1) << "the flash check ran after the stop";
    }
  }
}
