// Several boxes at once over pseudo-terminals at the simulated 115,200-baud line (information
// only, no thresholds): kelvaup-cli flashes the same 256 KiB image into one simulated KV41 alone
// and then into four at once, each box with its own simulator and its own kelvaup-cli, all
// started together. The figure is the slowest of the four flashes (kelvaup-cli's start to its
// end: switch-on, loader upload, attach, upload, checks) against the one alone.
//
//   bench_boxes [ROUNDS]   rounds of "one alone, then four", 1 by default

#include "SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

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

// Flashes the image into `count` boxes at once; each flash's seconds, or nothing when one
// failed.
std::vector<double> FlashTogether(int count, const QString &image) {
  std::vector<std::unique_ptr<SimProcess>> sims;
  for (int i = 0; i < count; ++i) {
    sims.push_back(std::make_unique<SimProcess>());
    if (!sims.back()->start({"--model", "KV41", "--line-rate"})) {
      std::fprintf(stderr, "simulator did not start: %s\n", sims.back()->error().c_str());
      return {};
    }
  }
  std::vector<std::unique_ptr<QProcess>> clis;
  std::vector<double> seconds(size_t(count), -1);
  QEventLoop loop;
  int running = count;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < count; ++i) {
    auto cli = std::make_unique<QProcess>();
    QObject::connect(cli.get(), &QProcess::finished, &loop, [&, i](int status) {
      seconds[size_t(i)] = status == 0 ? double(clock.nsecsElapsed()) / 1e9 : -1;
      if (status != 0)
        std::fprintf(stderr, "kelvaup-cli on box %d: %s\n", i + 1,
                     clis[size_t(i)]->readAllStandardError().constData());
      if (--running == 0)
        loop.quit();
    });
    cli->start(QStringLiteral(KELVAUP_CLI_PATH), {"--port", sims[size_t(i)]->linkPath(),
                                                  "--switch-on-timeout", "30", "flash", image});
    cli->closeWriteChannel();
    clis.push_back(std::move(cli));
  }
  QTimer::singleShot(kFlashLimitMs, &loop, &QEventLoop::quit);
  loop.exec();
  for (auto &cli : clis) {
    if (cli->state() != QProcess::NotRunning) {
      std::fprintf(stderr, "kelvaup-cli did not finish within %d s\n", kFlashLimitMs / 1000);
      cli->kill();
      cli->waitForFinished();
      return {};
    }
  }
  if (std::any_of(seconds.begin(), seconds.end(), [](double s) { return s < 0; }))
    return {};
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
    const std::vector<double> alone = FlashTogether(1, image);
    const std::vector<double> four = FlashTogether(kBoxes, image);
    if (alone.empty() || four.empty())
      return 1;
    const double slowest = *std::max_element(four.begin(), four.end());
    std::printf("  one alone %6.2f s   four at once:", alone.front());
    for (double s : four)
      std::printf(" %6.2f", s);
    std::printf(" s   slowest / alone %.3f (target 1.10)\n", slowest / alone.front());
  }
  return 0;
}
