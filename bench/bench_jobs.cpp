// Whole jobs against kelvabox-sim (information only, no thresholds):
//  * the flash of the largest NOR image (the 7.75 MiB image area of an 8 MiB flash) over UDP
//    on loopback, and of a 1 MiB image over the pseudo-terminal at 115,200 baud, with the
//    upload's payload rate (as a fraction of the line's 11,520 bytes per second);
//  * the backup of the NOR image area over UDP and over the unthrottled pseudo-terminal;
//  * the backup over the pseudo-terminal at 115,200 baud as a fraction of the line's rate, over
//    its first 384 KiB (the whole area would take twelve minutes), then ended by a Disconnect;
//  * with --only-changed, only this: a 1 MiB image on a KV41 at 115,200 baud, flashed whole and
//    with only the differing sectors sent onto a box that holds it, onto one that differs in
//    one sector and onto an erased one, each job's time as a ratio of the whole flash's.
//  * the upload of a 256 KiB image over the pseudo-terminal at 115,200 baud behind a USB serial
//    adapter whose latency timer is 1 ms (lowered) and 16 ms (the drivers' default), side by
//    side as fractions of the line's rate.

#include "core/JobContext.h"
#include "tests/integration/link/SimLink.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestBox.h"

#include "i18n/Messages.h"
#include "i18n/mylocales.h"
#include "jobs/BackupJob.h"
#include "jobs/FlashJob.h"
#include "session/LoaderPreparation.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <random>

using namespace kelvaup::i18n;
using namespace kelvaup::core;
using namespace kelvaup::link;
using namespace kelvaup::jobs;
using namespace kelvaup::session;

namespace {

// The simulated box's profile and options, as a session keeps them.
BoxState boxState;

constexpr int kAreaSize = 0x7C0000;
constexpr int kLineImage = 1 << 20;
constexpr int kLineBackup = 384 << 10;
constexpr int kAdapterImage = 256 << 10;
constexpr int kReadBlock = 1024; // the simulator's data block, given explicitly below
constexpr double kLineRate = 11520.0;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Box {
  SimProcess sim;
  SimLink link;
};

bool Attach(Box &box, bool overUdp, const QStringList &extra) {
  const QString address = OwnLoopbackAddress();
  if (!box.sim.start(QStringList{"--start", "loader", "--model", "KV41", "--ip", address,
                                 "--udp-port", "19286"} +
                     extra)) {
    std::fprintf(stderr, "simulator did not start: %s\n", box.sim.error().c_str());
    return false;
  }
  if (!box.link.OpenSerial(box.sim.linkPath()) || !box.link.Attach(address, overUdp) ||
      !GetLoader(QStringLiteral("KV41"), box.link.host.network(), box.link.host, boxState)) {
    std::fprintf(stderr, "attach failed\n");
    return false;
  }
  return true;
}

QString ImageFile(const QTemporaryDir &dir, int size) {
  std::mt19937 rng(7);
  QByteArray data(size, '\0');
  for (char &b : data)
    b = static_cast<char>(rng() & 0xFE);
  const QString path = dir.filePath(QStringLiteral("image-%1.img").arg(size));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != size)
    return {};
  return path;
}

// Flashes the image and returns the upload's payload rate in bytes per second, or -1; the
// upload ends when the job asks for the RAM check.
double Flash(Box &box, const QString &image, const char *what) {
  RecordingHost &host = box.link.host;
  const QString ramCheck = Text(Msg::CalculatingRamCrc);
  const auto pump = host.onDoEvents;
  Clock::time_point uploaded{};
  host.onDoEvents = [&] {
    pump();
    if (uploaded == Clock::time_point{} && host.statusText == ramCheck)
      uploaded = Clock::now();
  };
  const auto start = Clock::now();
  const JobResult result = doFlash(JobOn(host, box.link.ctx, boxState, image), true);
  const double total = Since(start);
  host.onDoEvents = pump;
  if (result.status != JobStatus::Succeeded) {
    std::fprintf(stderr, "%s: %s\n", what, result.failure.toUtf8().constData());
    return -1;
  }
  const double upload = std::chrono::duration<double>(uploaded - start).count();
  const double rate = static_cast<double>(QFile(image).size()) / upload;
  std::printf("%-40s whole job %7.2f s   upload %7.2f s   %9.0f B/s\n", what, total, upload, rate);
  return rate;
}

// The job's time from its start (the box attached) to its end, in seconds, or -1.
double TimedFlash(Box &box, const QString &image, bool onlyChanged, const char *what) {
  JobContext job = JobOn(box.link.host, box.link.ctx, boxState, image);
  job.onlyChanged = onlyChanged;
  const auto start = Clock::now();
  const JobResult result = doFlash(job, true);
  const double seconds = Since(start);
  if (result.status != JobStatus::Succeeded) {
    std::fprintf(stderr, "%s: %s\n", what, result.failure.toUtf8().constData());
    return -1;
  }
  return seconds;
}

// The four flashes of the same image side by side in one run; the ratios against the targets.
int OnlyChanged(const QTemporaryDir &dir, const QString &image) {
  // The same image with one sector in the middle changed.
  QFile original(image);
  if (!original.open(QIODevice::ReadOnly))
    return 1;
  QByteArray bytes = original.readAll();
  bytes[4 * 0x20000 + 1] = char(~bytes[4 * 0x20000 + 1]);
  const QString oneSector = dir.filePath(QStringLiteral("one-sector.img"));
  QFile changed(oneSector);
  if (!changed.open(QIODevice::WriteOnly) || changed.write(bytes) != bytes.size())
    return 1;
  changed.close();
  struct Row {
    const char *what;
    double seconds;
    double target; // the ratio to stay at or below; 0: the base
  };
  std::vector<Row> rows;
  {
    Box box;
    if (!Attach(box, false, {"--line-rate"}))
      return 1;
    rows.push_back({"full flash onto an erased box", TimedFlash(box, image, false, "full"), 0});
    rows.push_back(
        {"only changed, box holds the image", TimedFlash(box, image, true, "holds"), 0.02});
    rows.push_back(
        {"only changed, one sector differs", TimedFlash(box, oneSector, true, "one sector"), 0.2});
  }
  {
    Box box;
    if (!Attach(box, false, {"--line-rate"}))
      return 1;
    rows.push_back({"only changed, erased box", TimedFlash(box, image, true, "erased"), 1.05});
  }
  const double base = rows.front().seconds;
  for (const Row &row : rows) {
    if (row.seconds < 0)
      return 1;
    std::printf("%-40s %8.2f s   %.3f of the full flash", row.what, row.seconds,
                row.seconds / base);
    if (row.target > 0)
      std::printf("   (target <= %.2f)", row.target);
    std::printf("\n");
  }
  return 0;
}

bool Backup(Box &box, const QTemporaryDir &dir, const char *what) {
  const auto start = Clock::now();
  const JobResult result = doDownload(
      JobOn(box.link.host, box.link.ctx, boxState, dir.filePath(QStringLiteral("backup.bin"))));
  const double seconds = Since(start);
  if (result.status != JobStatus::Succeeded) {
    std::fprintf(stderr, "%s: %s\n", what, result.failure.toUtf8().constData());
    return false;
  }
  std::printf("%-40s whole job %7.2f s   %9.0f B/s\n", what, seconds, kAreaSize / seconds);
  return true;
}

// The backup's rate on the line until kLineBackup bytes have arrived: each progress report
// names the block that just arrived.
double LineBackup(Box &box, const QTemporaryDir &dir) {
  RecordingHost &host = box.link.host;
  const auto pump = host.onDoEvents;
  Clock::time_point start{}, reached{};
  host.onDoEvents = [&] {
    pump();
    if (reached == Clock::time_point{} && !host.progressPositions.empty() &&
        host.progressPositions.back() + kReadBlock >= kLineBackup) {
      reached = Clock::now();
      host.isConnected = false; // ends the job: the rest of the area is not waited for
    }
  };
  start = Clock::now();
  doDownload(JobOn(host, box.link.ctx, boxState, dir.filePath(QStringLiteral("line-backup.bin"))));
  host.onDoEvents = pump;
  if (reached == Clock::time_point{}) {
    std::fprintf(stderr, "backup on the line ended before %d bytes\n", kLineBackup);
    return -1;
  }
  const double rate = kLineBackup / std::chrono::duration<double>(reached - start).count();
  std::printf("%-40s first %d KiB %9.0f B/s   %.3f of 11,520 B/s (target 0.95)\n",
              "backup, pty at 115,200 baud", kLineBackup >> 10, rate, rate / kLineRate);
  return rate;
}

// The upload's rate behind the adapter at each latency timer, side by side.
bool AdapterUploads(const QTemporaryDir &dir) {
  const QString image = ImageFile(dir, kAdapterImage);
  const int latencies[] = {1, 16};
  double rates[2] = {};
  for (int i = 0; i < 2; ++i) {
    Box box;
    const QByteArray what =
        QStringLiteral("flash 256 KiB, adapter latency %1 ms").arg(latencies[i]).toUtf8();
    if (image.isEmpty() ||
        !Attach(box, false, {"--line-rate", "--adapter-latency", QString::number(latencies[i])}))
      return false;
    rates[i] = Flash(box, image, what.constData());
    if (rates[i] < 0)
      return false;
  }
  std::printf("%-40s 1 ms %.3f   16 ms %.3f of 11,520 B/s   16 ms / 1 ms %.3f\n",
              "upload behind a USB serial adapter", rates[0] / kLineRate, rates[1] / kLineRate,
              rates[1] / rates[0]);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  // --line-backup: only the backup on the line, for repeated runs; --adapter: only the uploads
  // behind the adapter.
  const bool lineBackupOnly = argc > 1 && QByteArray(argv[1]) == "--line-backup";
  // --only-changed: only the flashes that send what differs, beside the whole flash.
  const bool onlyChangedOnly = argc > 1 && QByteArray(argv[1]) == "--only-changed";
  InitLocales();
  QTemporaryDir dir;
  if (argc > 1 && QByteArray(argv[1]) == "--adapter")
    return AdapterUploads(dir) ? 0 : 1;
  const QString area = ImageFile(dir, kAreaSize);
  const QString small = ImageFile(dir, kLineImage);
  if (area.isEmpty() || small.isEmpty())
    return 1;
  if (onlyChangedOnly)
    return OnlyChanged(dir, small);
  {
    Box box;
    if (!Attach(box, false, {"--line-rate", "--read-block", QString::number(kReadBlock)}) ||
        LineBackup(box, dir) < 0)
      return 1;
  }
  if (lineBackupOnly)
    return 0;
  {
    Box box;
    if (!Attach(box, true, {}) || Flash(box, area, "flash 7.75 MiB, UDP loopback") < 0)
      return 1;
    if (!Backup(box, dir, "backup 7.75 MiB, UDP loopback"))
      return 1;
  }
  {
    Box box;
    if (!Attach(box, false, {}) || !Backup(box, dir, "backup 7.75 MiB, pseudo-terminal"))
      return 1;
  }
  {
    Box box;
    if (!Attach(box, false, {"--line-rate"}))
      return 1;
    const double rate = Flash(box, small, "flash 1 MiB, pty at 115,200 baud");
    if (rate < 0)
      return 1;
    std::printf("%-40s %.3f of 11,520 B/s\n", "upload payload rate on the line", rate / kLineRate);
  }
  return AdapterUploads(dir) ? 0 : 1;
}
