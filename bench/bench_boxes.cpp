// Several boxes at once over pseudo-terminals at the simulated 115,200-baud line (information
// only, no thresholds): kelvaup-cli flashes the same 256 KiB image into one simulated KV41 alone
// and then, in one run with four --port options, into four at once, each box with its own
// simulator. The figure is the four-box run against the one alone, each from kelvaup-cli's
// start to its exit (switch-on, loader upload, attach, upload, checks): the four-box run ends
// with its slowest box.
//
//   bench_boxes [ROUNDS]   rounds of "one alone, then four", 1 by default

#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kImageSize = 256 << 10;
constexpr int kBoxes = 4;
constexpr int kFlashLimitMs = 300000;

QString WriteImage(const QTemporaryDir &dir) {
  std::mt19937 rng(11);
  QByteArray data(kImageSize, '\0');
  for (char &b : data)
    b = static_cast<char>(rng());
  const QString path = dir.filePath(QStringLiteral("image.img"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != kImageSize)
    return {};
  return path;
}

// Flashes the image into `count` boxes with one kelvaup-cli run (one --port per box); the
// run's seconds, start to exit, or -1 when it failed.
double Flash(int count, const QString &image) {
  std::vector<std::unique_ptr<SimProcess>> sims;
  QStringList args;
  for (int i = 0; i < count; ++i) {
    sims.push_back(std::make_unique<SimProcess>());
    if (!sims.back()->start({"--model", "KV41", "--line-rate"})) {
      std::fprintf(stderr, "simulator did not start: %s\n", sims.back()->error().c_str());
      return -1;
    }
    args << "--port" << sims.back()->linkPath();
  }
  args << "--switch-on-timeout"
       << "30"
       << "flash" << image;
  QProcess cli;
  QElapsedTimer clock;
  clock.start();
  cli.start(CliPath(), args);
  cli.closeWriteChannel();
  if (!cli.waitForFinished(kFlashLimitMs)) {
    std::fprintf(stderr, "kelvaup-cli did not finish within %d s\n", kFlashLimitMs / 1000);
    cli.kill();
    cli.waitForFinished();
    return -1;
  }
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
    std::fprintf(stderr, "kelvaup-cli failed:\n%s%s", cli.readAllStandardOutput().constData(),
                 cli.readAllStandardError().constData());
    return -1;
  }
  return seconds;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1;
  QTemporaryDir dir;
  const QString image = WriteImage(dir);
  if (image.isEmpty())
    return 1;
  std::printf("kelvaup-cli flash of 256 KiB, KV41 on a pseudo-terminal at 115,200 baud:\n");
  for (int round = 0; round < rounds; ++round) {
    const double alone = Flash(1, image);
    const double four = Flash(kBoxes, image);
    if (alone < 0 || four < 0)
      return 1;
    std::printf("  one alone %6.2f s   four at once %6.2f s   four / alone %.3f (target 1.10)\n",
                alone, four, four / alone);
  }
  return 0;
}
