// Several boxes at once over pseudo-terminals at the simulated 115,200-baud line (information
// only, no thresholds): kelvaup-cli flashes the same 256 KiB image into one simulated KV41 alone
// and then, in one run with a --port option per box, into many at once (16 unless told), each
// box with its own simulator. The time is each run's, from kelvaup-cli's start to its exit
// (switch-on, loader upload, attach, upload, checks): the run of many ends with its slowest box.
//
// The CPU time of a run (user + system) is that of kelvaup-cli with every child it started, as
// the kernel adds a reaped child's time to its parent's children's total: this bench's own
// children's total before kelvaup-cli starts and after it has been reaped, while the
// simulators still run. The simulators' time is the same total around their stop, so it
// covers their whole life (start-up and the wait after kelvaup-cli ended too). Both are given
// per box, as a share of one core over the run's wall time.
//
//   bench_boxes [--boxes N] [--rounds N]   rounds of "one alone, then N at once"

#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kImageSize = 256 << 10;
constexpr int kDefaultBoxes = 16;
constexpr int kMaxBoxes = 64; // each box is a simulator and a child of kelvaup-cli
constexpr int kFlashLimitMs = 300000;
constexpr double kTimeTarget = 1.1;
constexpr double kCpuTarget = 1.0; // % of a core per box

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

// User + system seconds of the reaped children of this process so far.
double ChildrenCpu() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Run {
  int boxes = 0;
  double seconds = -1; // -1: the run failed
  double cliCpu = 0;   // seconds, all boxes
  double simCpu = 0;   // seconds, all simulators

  double percentPerBox(double cpu) const { return 100.0 * cpu / boxes / seconds; }
};

// Flashes the image into `count` boxes with one kelvaup-cli run (one --port per box).
Run Flash(int count, const QString &image) {
  Run run;
  run.boxes = count;
  std::vector<std::unique_ptr<SimProcess>> sims;
  QStringList args;
  const double beforeSims = ChildrenCpu();
  for (int i = 0; i < count; ++i) {
    sims.push_back(std::make_unique<SimProcess>());
    if (!sims.back()->start({"--model", "KV41", "--line-rate"})) {
      std::fprintf(stderr, "simulator did not start: %s\n", sims.back()->error().c_str());
      return run;
    }
    args << "--port" << sims.back()->linkPath();
  }
  args << "--switch-on-timeout"
       << "30"
       << "flash" << image;
  QProcess cli;
  const double beforeCli = ChildrenCpu();
  if (beforeCli != beforeSims)
    std::fprintf(stderr, "note: a simulator ended before kelvaup-cli started\n");
  QElapsedTimer clock;
  clock.start();
  cli.start(CliPath(), args);
  cli.closeWriteChannel();
  if (!cli.waitForFinished(kFlashLimitMs)) {
    std::fprintf(stderr, "kelvaup-cli did not finish within %d s\n", kFlashLimitMs / 1000);
    cli.kill();
    cli.waitForFinished();
    return run;
  }
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  const double afterCli = ChildrenCpu();
  if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
    std::fprintf(stderr, "kelvaup-cli failed:\n%s%s", cli.readAllStandardOutput().constData(),
                 cli.readAllStandardError().constData());
    return run;
  }
  sims.clear(); // stops and reaps them
  run.seconds = seconds;
  run.cliCpu = afterCli - beforeCli;
  run.simCpu = ChildrenCpu() - afterCli;
  return run;
}

void Print(const Run &run) {
  std::printf("  %2d box%s %6.2f s   kelvaup-cli %5.2f s CPU, %5.2f %% of a core per box   "
              "simulators %5.2f s CPU, %5.2f %% per box\n",
              run.boxes, run.boxes == 1 ? "  " : "es", run.seconds, run.cliCpu,
              run.percentPerBox(run.cliCpu), run.simCpu, run.percentPerBox(run.simCpu));
}

// The value of `--name N` in the arguments, or `fallback`; limited to 1..most.
int Option(int argc, char **argv, const char *name, int fallback, int most) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0)
      return std::clamp(QString::fromLocal8Bit(argv[i + 1]).toInt(), 1, most);
  return fallback;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int boxes = Option(argc, argv, "--boxes", kDefaultBoxes, kMaxBoxes);
  const int rounds = Option(argc, argv, "--rounds", 1, 100);
  QTemporaryDir dir;
  const QString image = WriteImage(dir);
  if (image.isEmpty())
    return 1;
  std::printf("kelvaup-cli flash of 256 KiB, KV41 on a pseudo-terminal at 115,200 baud, "
              "one box alone, then %d at once:\n",
              boxes);
  for (int round = 0; round < rounds; ++round) {
    const Run alone = Flash(1, image);
    if (alone.seconds < 0)
      return 1;
    Print(alone);
    const Run many = Flash(boxes, image);
    if (many.seconds < 0)
      return 1;
    Print(many);
    std::printf("  %d at once / alone %.3f (target %.2f); kelvaup-cli per box %.2f %% of a core "
                "(target under %.0f %%)\n",
                boxes, many.seconds / alone.seconds, kTimeTarget, many.percentPerBox(many.cliCpu),
                kCpuTarget);
  }
  return 0;
}
