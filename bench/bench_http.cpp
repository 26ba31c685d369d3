// HTTP upload throughput against kelvabox-sim (information only, no thresholds):
//  * over TCP on loopback: a 32 MiB image through TcpHttpFlash beside curl's PUT of the same
//    file to the same endpoint, whole runs (file chosen to the box's closing report) as a
//    ratio, and the job's upload phase alone (curl is handed the checksum, the job computes it);
//  * over the pseudo-terminal with the simulator's 115,200-baud line: the upload phase of
//    SerialHttpFlash as a fraction of the line's 11,520 bytes per second.

#include "core/JobContext.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SimProcess.h"

#include "core/ModelProfile.h"
#include "http/SerialHttpFlash.h"
#include "http/TcpClient.h"
#include "http/TcpHttpFlash.h"
#include "link/context.h"
#include "platform/ComPort.h"
#include "support/crc32.h"
#include "tests/support/TestBox.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace kelvaup::support;
using namespace kelvaup::core;
using namespace kelvaup::platform;
using namespace kelvaup::link;
using namespace kelvaup::http;

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype kTcpImage = 32 << 20;
constexpr qsizetype kSerialImage = 64 << 10;
constexpr double kLineRate = 11520.0;
constexpr int kRounds = 6;

// The simulated box's profile and options, as a session keeps them.
BoxState box;
kv_context boxLink;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A front end that pumps the event loop like the window and notes when the upload phase
// begins and when the box has received the whole image.
class TimingHost : public RecordingHost {
public:
  TimingHost() {
    onDoEvents = [] { QCoreApplication::processEvents(); };
  }
  void setStatus(const QString &text) override {
    RecordingHost::setStatus(text);
    if (text == QLatin1String("Uploading file to box..."))
      uploadStart = Clock::now();
  }
  // The box's first report line says that the last byte arrived; the end of the job's last
  // write only says that the driver took it.
  void writeLog(int level, const QString &text, bool newline) override {
    RecordingHost::writeLog(level, text, newline);
    if (uploadSeconds < 0 && text.contains(QLatin1String("Log: +++ received")))
      uploadSeconds = Since(uploadStart);
  }
  Clock::time_point uploadStart;
  double uploadSeconds = -1;
};

QString WriteImage(const QTemporaryDir &dir, qsizetype size, uint32_t &crc) {
  QByteArray image(size, 0);
  for (qsizetype i = 0; i < size; ++i)
    image[i] = char((i * 13) ^ (i >> 11));
  uint32_t reg = 0xFFFFFFFF;
  for (qsizetype done = 0; done < size; done += 0x8000)
    reg = UpdateCrc32Msb(reg, reinterpret_cast<const uint8_t *>(image.constData()) + done,
                         uint16_t(std::min<qsizetype>(0x8000, size - done)));
  crc = ~reg;
  const QString path = dir.filePath(QStringLiteral("image.img"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(image) != size)
    return {};
  return path;
}

bool StartBox(SimProcess &sim, const QStringList &extra) {
  if (sim.start(QStringList{"--model", "KV51", "--start", "http"} + extra))
    return true;
  std::fprintf(stderr, "simulator did not start: %s\n", sim.error().c_str());
  return false;
}

// The best upload phase of the job's runs (the image's bytes to the box, no checksum pass) and
// the best time before it (image, checksum pass, connection, request and response heads).
double uploadPhase = -1;
double beforeUpload = -1;

// One whole run of the job; seconds, or -1 when it failed.
double JobRun(SimProcess &sim, TComPort &port, const QString &image) {
  TimingHost host;
  host.pcIp = host.boxIp = QStringLiteral("127.0.0.1");
  TcpClient client;
  const auto start = Clock::now();
  const JobResult result =
      TcpHttpFlash(JobOn(host, boxLink, box, image), port, client, sim.httpPort());
  if (result.status != JobStatus::Succeeded) {
    std::fprintf(stderr, "TcpHttpFlash: %s\n", result.failure.toLocal8Bit().constData());
    return -1;
  }
  uploadPhase = uploadPhase < 0 ? host.uploadSeconds : std::min(uploadPhase, host.uploadSeconds);
  const double before = std::chrono::duration<double>(host.uploadStart - start).count();
  beforeUpload = beforeUpload < 0 ? before : std::min(beforeUpload, before);
  return Since(start);
}

double CurlRun(SimProcess &sim, const QString &image, uint32_t crc) {
  QProcess curl;
  const auto start = Clock::now();
  curl.start(QStringLiteral("curl"),
             {"-sS", "-f", "-o", "/dev/null", "-T", image, "-H", "Expect:", "-H",
              "Content-Type: application/x-flash-image", "-H",
              QStringLiteral("X-Content-CRC: %1").arg(crc),
              QStringLiteral("http://127.0.0.1:%1/FLASH").arg(sim.httpPort())});
  if (!curl.waitForFinished(120000) || curl.exitCode() != 0) {
    std::fprintf(stderr, "curl: %s\n", curl.readAllStandardError().constData());
    return -1;
  }
  return Since(start);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  box.profile.HttpMode = -1;
  box.profile.FlashSize = 0x42000000;
  box.profile.FlashProgressMax = 0x10000000;
  {
    uint32_t crc = 0;
    const QString image = WriteImage(dir, kTcpImage, crc);
    SimProcess sim;
    if (image.isEmpty() || !StartBox(sim, {}))
      return 1;
    TComPort port;
    port.setPort(sim.linkPath());
    port.open();
    double job = -1, curl = -1;
    // In turn, the order swapped every round, so that neither side always follows the other.
    for (int round = 0; round < kRounds; ++round) {
      double j = -1, c = -1;
      if (round % 2 == 0) {
        j = JobRun(sim, port, image);
        c = CurlRun(sim, image, crc);
      } else {
        c = CurlRun(sim, image, crc);
        j = JobRun(sim, port, image);
      }
      if (j < 0 || c < 0)
        return 1;
      job = job < 0 ? j : std::min(job, j);
      curl = curl < 0 ? c : std::min(curl, c);
    }
    const double mib = double(kTcpImage) / (1 << 20);
    std::printf("TCP on loopback, 32 MiB image (best of %d rounds):\n", kRounds);
    std::printf("  TcpHttpFlash %8.1f MiB/s   curl -T %8.1f MiB/s   ratio %.3f (target 1.2)\n",
                mib / job, mib / curl, curl / job);
    std::printf("  its upload phase alone %8.1f MiB/s   ratio %.3f   (before it: %.0f ms)\n",
                mib / uploadPhase, curl / uploadPhase, beforeUpload * 1000);
  }
  {
    uint32_t crc = 0;
    const QString image = WriteImage(dir, kSerialImage, crc);
    SimProcess sim;
    if (image.isEmpty() || !StartBox(sim, {"--line-rate"}))
      return 1;
    TComPort port;
    port.setPort(sim.linkPath());
    port.open();
    TimingHost host;
    const JobResult result = SerialHttpFlash(JobOn(host, boxLink, box, image), port);
    if (result.status != JobStatus::Succeeded || host.uploadSeconds <= 0) {
      std::fprintf(stderr, "SerialHttpFlash: %s\n", result.failure.toLocal8Bit().constData());
      return 1;
    }
    const double rate = double(kSerialImage) / host.uploadSeconds;
    std::printf("pseudo-terminal at 115,200 baud, 64 KiB image:\n");
    std::printf("  SerialHttpFlash upload %8.0f B/s   fraction of 11,520 B/s %.3f (target 0.98)\n",
                rate, rate / kLineRate);
  }
  return 0;
}
