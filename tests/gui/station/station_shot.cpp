// The documentation's picture of the station: four simulated boxes at the serial line rate, one
// flashed and waiting for the next, one in the middle of its flash (a box the record shows
// flashed with this image before), one failed, one not yet switched on. Not a test;
// scripts/screenshot.sh runs it. Usage: kv_station_shot OUTPUT.png
#include "app/StationPort.h"
#include "app/StationView.h"
#include "station/BoxRecord.h"
#include "tests/support/CliProcess.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <array>
#include <cstdio>

using kelvaup::app::StationPort;
using kelvaup::app::StationServices;
using kelvaup::app::StationView;

namespace {

constexpr int kShotWaitMs = 180000;

int Fail(const char *why) {
  std::fprintf(stderr, "kv_station_shot: %s\n", why);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc != 2)
    return Fail("usage: kv_station_shot OUTPUT.png");
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
  QByteArray image(256 * 1024, '\0');
  for (int i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>((i * 31) & 0xFE);
  const QString imagePath = dir.filePath(QStringLiteral("firmware-2.4.img"));
  if (!WriteWholeFile(imagePath, image))
    return Fail("cannot write the image");

  // The first and third boxes talk at full speed, so they are through while the second is in
  // the middle; the fourth never sends its banner.
  const std::array<QStringList, 4> options{
      QStringList{},
      QStringList{"--line-rate"},
      QStringList{"--crc-lie"},
      QStringList{"--line-rate", "--banner-every", "1000"},
  };
  std::array<SimProcess, 4> sims;
  QStringList ports;
  for (size_t i = 0; i < sims.size(); ++i) {
    const QString mac = QStringLiteral("02:4B:56:00:00:%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    if (!sims[i].start(QStringList{"--model", "KV41", "--banner-every", "0.2", "--mac", mac} +
                       options[i]))
      return Fail(sims[i].error().c_str());
    // Names as USB serial adapters have them.
    const QString port = dir.filePath(QStringLiteral("ttyUSB%1").arg(i));
    if (!QFile::link(sims[i].linkPath(), port))
      return Fail("cannot name the ports");
    ports << port;
  }
  StationServices services{[ports] { return std::optional<QStringList>(ports); },
                           [](QString &) { return std::optional<QString>(CliPath()); }};
  StationView view(services);
  for (int row = 0; row < view.Rows->rowCount(); ++row)
    view.Rows->item(row, StationView::Port)->setCheckState(Qt::Checked);
  view.ImagePath->setText(imagePath);
  view.RecordPath->setText(dir.filePath(QStringLiteral("station-record.csv")));
  // The second box was flashed with this image a while ago.
  kelvaup::station::BoxRecordLine earlier;
  earlier.time = QDateTime::currentDateTime().addDays(-3);
  earlier.boxId = QStringLiteral("02:4B:56:00:00:02");
  earlier.job = QStringLiteral("flash");
  earlier.image = QFileInfo(imagePath).fileName();
  earlier.imageCrc32 = kelvaup::station::FileCrc32(imagePath);
  earlier.result = QStringLiteral("ok");
  if (kelvaup::station::AppendRecord(view.RecordPath->text(), earlier))
    return Fail("cannot write the record");
  view.resize(1560, 420); // every column in the picture
  view.show();
  view.StartButton->click();
  if (!view.running())
    return Fail("the station did not start");
  const auto port = [&](size_t i) -> const StationPort & { return *view.ports()[i]; };
  if (!PumpUntil(
          [&] {
            return port(0).boxesDone == 1 && port(2).boxesFailed == 1 &&
                   port(1).total == image.size() && port(1).done * 5 > image.size() * 2;
          },
          kShotWaitMs))
    return Fail("the boxes did not get where the picture shows them");
  const bool saved = view.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
  view.StopClick();
  PumpUntil([&] { return !view.running(); }, kShotWaitMs);
  return saved ? 0 : Fail("cannot save the picture");
}
