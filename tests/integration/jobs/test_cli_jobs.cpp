// The jobs through kelvaup-cli against kelvabox-sim: the exit status says whether the job
// succeeded, stderr says why not, and the questions are answered from the flags.
#include "CliProcess.h"
#include "SimProcess.h"
#include "TestFiles.h"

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
      {"erase not confirmed", {"erase"}, 1, "kelvaup-cli: cancelled"},
      {"erase confirmed", {"--yes", "erase"}, 0, "OK, flash erased"},
      {"second stage on a NOR box", {"--yes", "restore-2nd-stage"}, 1, "not offered for a KV41"},
      {"missing image",
       {"flash", dir.filePath(QStringLiteral("none.img"))},
       1,
       "kelvaup-cli: ERROR opening File 2"},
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
