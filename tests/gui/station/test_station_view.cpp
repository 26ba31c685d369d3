// The station against simulated boxes: every ticked port gets its row, each box its own
// kelvaup-cli child, its count and its record line with the box's MAC; a box the record shows
// flashed with the image already is marked in its row; the next box on a port is waited for, and
// a port that cannot be opened stops alone without touching the others. The station's choices
// come back with the next station.
#include "app/Settings.h"
#include "app/StationPort.h"
#include "app/StationView.h"
#include "fleet/Database.h"
#include "i18n/Messages.h"
#include "station/BoxRecord.h"
#include "station/JobFile.h"
#include "tests/support/CliProcess.h"
#include "tests/support/PgServer.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <tuple>
#include <variant>
#include <vector>

using kelvaup::app::StationPort;
using kelvaup::app::StationServices;
using kelvaup::app::StationView;
using kelvaup::station::AppendRecord;
using kelvaup::station::BoxRecordLine;
using kelvaup::station::ProductionJob;
using kelvaup::station::ProductionKind;
using kelvaup::station::ReadRecord;

namespace {

constexpr int kBoxesMs = 300000; // several boxes on a loaded two-core machine

QString ZlibCrc(const QByteArray &bytes) {
  const auto crc =
      crc32_z(0L, reinterpret_cast<const Bytef *>(bytes.constData()), size_t(bytes.size()));
  return QStringLiteral("%1").arg(qulonglong(crc), 8, 16, QLatin1Char('0'));
}

QByteArray ReadWholeFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QSettings StationStore() {
  return QSettings(QLatin1String(kelvaup::app::kSettingsOrganization),
                   QLatin1String(kelvaup::app::kStationSettingsApplication));
}

StationServices ListingOnly(const QStringList &ports) {
  return {[ports] { return std::optional<QStringList>(ports); },
          [](QString &) { return std::optional<QString>(CliPath()); }};
}

class Station : public ::testing::Test {
protected:
  // No test's choices carry over into the next.
  Station() { StationStore().clear(); }

  // One simulated KV41 box per entry of simOptions, with those options, then the ports named in
  // extra; every port ticked.
  void Open(const std::vector<QStringList> &simOptions, const QStringList &extra = {}) {
    QStringList ports;
    for (const QStringList &options : simOptions) {
      sims.push_back(std::make_unique<SimProcess>());
      ASSERT_TRUE(
          sims.back()->start(QStringList{"--model", "KV41", "--banner-every", "0.2"} + options))
          << sims.back()->error();
      ports << sims.back()->linkPath();
    }
    ports << extra;
    view = std::make_unique<StationView>(ListingOnly(ports));
    ASSERT_EQ(view->Rows->rowCount(), ports.size());
    for (int row = 0; row < ports.size(); ++row)
      view->Rows->item(row, StationView::Port)->setCheckState(Qt::Checked);
    view->RecordPath->setText(dir.filePath(QStringLiteral("record.csv")));
  }
  StationPort &Row(size_t i) { return *view->ports()[i]; }
  QString Cell(int row, StationView::Column column) {
    return view->Rows->item(row, column)->text();
  }
  void StopAll() {
    view->StopButton->click();
    ASSERT_TRUE(PumpUntil([this] { return !view->running(); }, kBoxesMs));
  }

  QTemporaryDir dir;
  std::vector<std::unique_ptr<SimProcess>> sims;
  std::unique_ptr<StationView> view;
};

TEST_F(Station, FlashesBoxAfterBoxOnEveryPortAndRecordsEach) {
  QByteArray image(20000, '\0');
  for (int i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>((i * 7) & 0xFE);
  const QString imagePath = dir.filePath(QStringLiteral("bench.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, image));
  const QString missing = dir.filePath(QStringLiteral("no-such-port"));
  // The first port's boxes are new ones each (the MAC one up); the second port's box is in the
  // record already, flashed with this image on an earlier day.
  const QString first = QStringLiteral("02:4B:56:00:00:01"),
                again = QStringLiteral("02:4B:56:00:01:01");
  ASSERT_NO_FATAL_FAILURE(Open({{"--next-box", "--mac", first}, {"--mac", again}}, {missing}));
  view->ImagePath->setText(imagePath);
  BoxRecordLine earlier;
  earlier.time = QDateTime(QDate(2024, 1, 2), QTime(12, 30));
  earlier.boxId = again;
  earlier.job = QStringLiteral("flash");
  earlier.image = QStringLiteral("old-name.img");
  earlier.imageCrc32 = ZlibCrc(image);
  earlier.result = QStringLiteral("ok");
  ASSERT_FALSE(AppendRecord(view->RecordPath->text(), earlier));
  view->StartButton->click();
  ASSERT_TRUE(view->running()) << view->Problem->text().toStdString();
  EXPECT_FALSE(view->StartButton->isEnabled());

  // The first box on each port; the port that cannot be opened stops by itself.
  ASSERT_TRUE(PumpUntil(
      [&] {
        return !Row(0).running() || !Row(1).running() ||
               (Row(0).boxesDone == 1 && Row(1).boxesDone == 1 && !Row(2).running());
      },
      kBoxesMs))
      << Cell(0, StationView::Phase).toStdString() << " / "
      << Cell(1, StationView::Phase).toStdString();
  ASSERT_TRUE(Row(0).running() && Row(1).running()) << Cell(0, StationView::Phase).toStdString();
  EXPECT_TRUE(Cell(2, StationView::Phase).contains(missing))
      << Cell(2, StationView::Phase).toStdString();
  EXPECT_EQ(Cell(2, StationView::Done), QStringLiteral("0"));
  EXPECT_EQ(Cell(2, StationView::Failed), QStringLiteral("0"));
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(Cell(row, StationView::Model), QStringLiteral("KV41"));
    EXPECT_TRUE(Cell(row, StationView::LastBox).startsWith(QStringLiteral("Flashed")))
        << Cell(row, StationView::LastBox).toStdString();
    EXPECT_EQ(Cell(row, StationView::Failed), QStringLiteral("0"));
    EXPECT_EQ(Cell(row, StationView::Phase),
              QStringLiteral("Switch the box off, connect the next one and switch it on"));
    EXPECT_EQ(sims[size_t(row)]->flash().left(image.size()), image);
  }
  EXPECT_EQ(Cell(0, StationView::BoxId), first);
  EXPECT_EQ(Cell(1, StationView::BoxId),
            again + QStringLiteral("  flashed before on 2024-01-02 12:30, with old-name.img"));

  // The next box on the first port: a new one, flashed, counted, not marked.
  sims[0]->powerCycle();
  ASSERT_TRUE(PumpUntil([&] { return Row(0).boxesDone == 2; }, kBoxesMs))
      << Cell(0, StationView::Phase).toStdString();
  EXPECT_EQ(Cell(0, StationView::Done), QStringLiteral("2"));
  EXPECT_EQ(Cell(0, StationView::BoxId), QStringLiteral("02:4B:56:00:00:02"));
  EXPECT_EQ(sims[0]->flash().left(image.size()), image);
  EXPECT_EQ(Row(1).boxesDone, 1);

  // Stopped while every port waits for its next box: no box more, each row says so.
  ASSERT_NO_FATAL_FAILURE(StopAll());
  EXPECT_EQ(Cell(0, StationView::Phase), QStringLiteral("stopped"));
  EXPECT_EQ(Cell(1, StationView::Phase), QStringLiteral("stopped"));
  EXPECT_TRUE(view->StartButton->isEnabled());

  std::vector<BoxRecordLine> record = ReadRecord(view->RecordPath->text());
  ASSERT_EQ(record.size(), 4u);
  record.erase(record.begin()); // the earlier day's
  QStringList ports;
  for (const BoxRecordLine &line : record) {
    ports << line.port + QLatin1Char(' ') + line.boxId;
    EXPECT_EQ(line.model, QStringLiteral("KV41"));
    EXPECT_EQ(line.job, QStringLiteral("flash"));
    EXPECT_EQ(line.image, QStringLiteral("bench.img"));
    EXPECT_EQ(line.imageCrc32, ZlibCrc(image));
    EXPECT_EQ(line.bytes, image.size());
    EXPECT_EQ(line.result, QStringLiteral("ok"));
    EXPECT_TRUE(line.text.startsWith(QStringLiteral("Flashed"))) << line.text.toStdString();
  }
  ports.sort();
  QStringList expected{sims[0]->linkPath() + QLatin1Char(' ') + first,
                       sims[0]->linkPath() + QStringLiteral(" 02:4B:56:00:00:02"),
                       sims[1]->linkPath() + QLatin1Char(' ') + again};
  expected.sort();
  EXPECT_EQ(ports, expected);
}

TEST_F(Station, BacksUpEveryBoxIntoAFileOfItsOwn) {
  ASSERT_NO_FATAL_FAILURE(Open({{"--read-block", "2000"}}));
  const QString folder = dir.filePath(QStringLiteral("backups"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // A file from an earlier day keeps its number.
  ASSERT_TRUE(WriteWholeFile(QDir(folder).filePath(QStringLiteral("backup-tty-1.bin")), "old"));
  view->BackupChoice->setChecked(true);
  view->BackupFolder->setText(folder);
  view->StartButton->click();
  ASSERT_TRUE(PumpUntil([&] { return Row(0).boxesDone + Row(0).boxesFailed == 1; }, kBoxesMs))
      << Cell(0, StationView::Phase).toStdString();
  sims[0]->powerCycle();
  ASSERT_TRUE(PumpUntil([&] { return Row(0).boxesDone + Row(0).boxesFailed == 2; }, kBoxesMs))
      << Cell(0, StationView::Phase).toStdString();
  ASSERT_NO_FATAL_FAILURE(StopAll());
  EXPECT_EQ(Row(0).boxesDone, 2) << Cell(0, StationView::LastBox).toStdString();

  EXPECT_EQ(ReadWholeFile(QDir(folder).filePath(QStringLiteral("backup-tty-1.bin"))), "old");
  const std::vector<BoxRecordLine> record = ReadRecord(view->RecordPath->text());
  ASSERT_EQ(record.size(), 2u);
  for (int n : {2, 3}) {
    const QString name = QStringLiteral("backup-tty-%1.bin").arg(n);
    const QByteArray backup = ReadWholeFile(QDir(folder).filePath(name));
    ASSERT_FALSE(backup.isEmpty()) << n;
    EXPECT_EQ(sims[0]->flash().left(backup.size()), backup) << n;
    const BoxRecordLine &line = record[size_t(n - 2)];
    EXPECT_EQ(line.job, QStringLiteral("backup"));
    EXPECT_EQ(line.image, name);
    EXPECT_EQ(line.imageCrc32, ZlibCrc(backup));
    EXPECT_EQ(line.bytes, backup.size());
    EXPECT_EQ(line.bytesSent, 0) << "a backup's bytes come from the box";
    EXPECT_EQ(line.result, QStringLiteral("ok"));
  }
}

// Ticks follow the ports' names into a list that changed meanwhile; every other choice comes
// back as it was.
TEST_F(Station, KeepsItsChoicesForTheNextStation) {
  view = std::make_unique<StationView>(ListingOnly({"/dev/ttyUSB0", "/dev/ttyUSB1"}));
  view->Rows->item(1, StationView::Port)->setCheckState(Qt::Checked);
  view->BackupChoice->setChecked(true);
  view->ImagePath->setText(QStringLiteral("/images/a.img"));
  view->EraseRest->setChecked(true);
  view->OnlyChanged->setChecked(true);
  view->BackupFolder->setText(QStringLiteral("/backups"));
  view->RecordPath->setText(QStringLiteral("/records/bench.csv"));
  view->Copies->setValue(500);
  view.reset();

  view = std::make_unique<StationView>(ListingOnly({"/dev/ttyUSB1", "/dev/ttyUSB2"}));
  EXPECT_EQ(view->Rows->item(0, StationView::Port)->checkState(), Qt::Checked);
  EXPECT_EQ(view->Rows->item(1, StationView::Port)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(view->BackupChoice->isChecked());
  EXPECT_EQ(view->ImagePath->text(), QStringLiteral("/images/a.img"));
  EXPECT_TRUE(view->EraseRest->isChecked());
  EXPECT_TRUE(view->OnlyChanged->isChecked());
  EXPECT_EQ(view->BackupFolder->text(), QStringLiteral("/backups"));
  EXPECT_EQ(view->RecordPath->text(), QStringLiteral("/records/bench.csv"));
  EXPECT_EQ(view->Copies->value(), 500);
  EXPECT_TRUE(view->BackupFolder->isEnabled());
  EXPECT_FALSE(view->ImagePath->isEnabled());
}

// Beside each port stands its adapter as the window's Port box shows it (description and
// vendor:product), then where it sits; a port the system tells nothing of has an empty place.
TEST_F(Station, EachPortShowsItsAdapterBesideItsName) {
  StationServices services = ListingOnly({"/dev/ttyUSB0", "/dev/pts/7"});
  services.placeOfPort = [](const QString &port) {
    kelvaup::platform::PortPlace place;
    if (port == QLatin1String("/dev/ttyUSB0")) {
      place.socket = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0");
      place.adapter = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0");
      place.description = QStringLiteral("FT232R USB UART");
      place.usbId = QStringLiteral("0403:6001");
      place.driver = QStringLiteral("ftdi_sio");
    }
    return place;
  };
  view = std::make_unique<StationView>(services);
  EXPECT_EQ(Cell(0, StationView::Port), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(Cell(0, StationView::Place),
            QStringLiteral("FT232R USB UART  0403:6001  pci-0000:00:14.0-usb-0:1.2:1.0-port0  "
                           "usb-FTDI_FT232R_A50285BI-if00-port0"));
  EXPECT_EQ(Cell(1, StationView::Port), QStringLiteral("/dev/pts/7"));
  EXPECT_EQ(Cell(1, StationView::Place), QString());
}

// The station and kelvaup-cli run one bench engine: the same box flashed by each gets the same
// record line, but for its time and seconds.
TEST_F(Station, RecordsABoxAsKelvaupCliDoes) {
  const QByteArray image(16000, 'k');
  const QString imagePath = dir.filePath(QStringLiteral("same.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, image));
  ASSERT_NO_FATAL_FAILURE(Open({{}}));
  view->ImagePath->setText(imagePath);
  view->StartButton->click();
  ASSERT_TRUE(PumpUntil([&] { return Row(0).boxesDone == 1; }, kBoxesMs))
      << Cell(0, StationView::Phase).toStdString();
  ASSERT_NO_FATAL_FAILURE(StopAll());

  const QString cliRecord = dir.filePath(QStringLiteral("cli.csv"));
  LiveCli cli({"--port", sims[0]->linkPath(), "--record", cliRecord, "flash", imagePath});
  ASSERT_FALSE(cli.waitFor([](const QJsonObject &e) {
                    return IsEvent(e, "state", {{"state", "waiting-for-power-on"}});
                  })
                   .isEmpty());
  sims[0]->powerCycle(); // its loader runs still: only a power-on brings a banner
  ASSERT_EQ(cli.finish(kBoxesMs), 0);

  const std::vector<BoxRecordLine> station = ReadRecord(view->RecordPath->text());
  const std::vector<BoxRecordLine> terminal = ReadRecord(cliRecord);
  ASSERT_EQ(station.size(), 1u);
  ASSERT_EQ(terminal.size(), 1u);
  // All but the time and how long it took, written as the record writes them.
  for (const QString &text : {station[0].text, terminal[0].text})
    EXPECT_TRUE(text.startsWith(QStringLiteral("Flashed ")) &&
                text.contains(QStringLiteral(" bytes to KV41 in ")))
        << text.toStdString();
  BoxRecordLine same = terminal[0];
  same.time = station[0].time;
  same.seconds = station[0].seconds;
  same.text = station[0].text;
  const QString a = dir.filePath(QStringLiteral("a.csv")),
                b = dir.filePath(QStringLiteral("b.csv"));
  ASSERT_FALSE(AppendRecord(a, station[0]));
  ASSERT_FALSE(AppendRecord(b, same));
  EXPECT_EQ(ReadWholeFile(a), ReadWholeFile(b));
  EXPECT_EQ(station[0].imageCrc32, ZlibCrc(image));
}

// Boxes to do over all ports: once they are done, the ports stop by themselves and say how many.
TEST_F(Station, StopsOnceTheBoxesToDoAreDone) {
  const QString imagePath = dir.filePath(QStringLiteral("copies.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, QByteArray(12000, 'c')));
  ASSERT_NO_FATAL_FAILURE(Open({{"--next-box"}, {"--next-box", "--off"}}));
  view->ImagePath->setText(imagePath);
  view->Copies->setValue(1);
  view->StartButton->click();
  ASSERT_TRUE(PumpUntil([&] { return !view->running(); }, kBoxesMs))
      << Cell(0, StationView::Phase).toStdString();
  EXPECT_EQ(Row(0).boxesDone, 1);
  EXPECT_EQ(Row(1).boxesDone + Row(1).boxesFailed, 0) << "its box was never needed";
  EXPECT_EQ(view->CopiesDone->text(), QStringLiteral("1 of 1 copies done"));
  EXPECT_EQ(ReadRecord(view->RecordPath->text()).size(), 1u);
  EXPECT_TRUE(view->StartButton->isEnabled());
}

// The comparison job: each row tells whether its box holds the image or differs, the record
// has verify lines with ok and differs. Then the same boxes flashed with only the differing
// sectors ticked: the box that holds the image gets nothing written, the other its one sector.
TEST_F(Station, ComparesEveryBoxAndSendsOnlyTheDifferingSectorsWhenTicked) {
  QByteArray image(20000, '\0');
  for (int i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>((i * 11) & 0xFE);
  QByteArray changed = image;
  changed[100] = char(~changed[100]);
  const QString imagePath = dir.filePath(QStringLiteral("bench.img"));
  const QString differing = dir.filePath(QStringLiteral("differing.bin"));
  ASSERT_TRUE(WriteWholeFile(imagePath, image));
  ASSERT_TRUE(WriteWholeFile(differing, changed));
  ASSERT_NO_FATAL_FAILURE(Open({{"--flash-image", imagePath}, {"--flash-image", differing}}));
  view->ImagePath->setText(imagePath);
  view->VerifyChoice->setChecked(true);
  EXPECT_FALSE(view->Copies->isEnabled()) << "a comparison makes no copies";
  EXPECT_FALSE(view->OnlyChanged->isEnabled());
  EXPECT_TRUE(view->ImagePath->isEnabled());
  view->StartButton->click();
  ASSERT_TRUE(view->running()) << view->Problem->text().toStdString();
  const auto ended = [&](size_t row) {
    return Row(row).boxesDone + Row(row).boxesFailed + Row(row).boxesDiffering.value_or(0) > 0;
  };
  ASSERT_TRUE(PumpUntil([&] { return ended(0) && ended(1); }, kBoxesMs))
      << Cell(0, StationView::Phase).toStdString() << " / "
      << Cell(1, StationView::Phase).toStdString();
  ASSERT_NO_FATAL_FAILURE(StopAll());
  EXPECT_EQ(Cell(0, StationView::Done), QStringLiteral("1 hold, 0 differ"));
  EXPECT_EQ(Cell(1, StationView::Done), QStringLiteral("0 hold, 1 differ"));
  for (int row = 0; row < 2; ++row)
    EXPECT_EQ(Cell(row, StationView::Failed), QStringLiteral("0")) << row;
  EXPECT_TRUE(Cell(0, StationView::LastBox).startsWith(QStringLiteral("KV41 holds bench.img")))
      << Cell(0, StationView::LastBox).toStdString();
  EXPECT_TRUE(
      Cell(1, StationView::LastBox).startsWith(QStringLiteral("KV41 differs from bench.img")))
      << Cell(1, StationView::LastBox).toStdString();
  QStringList results;
  for (const BoxRecordLine &line : ReadRecord(view->RecordPath->text())) {
    EXPECT_EQ(line.job, QStringLiteral("verify"));
    results << line.result;
  }
  results.sort();
  EXPECT_EQ(results, (QStringList{"differs", "ok"}));

  view->FlashChoice->setChecked(true);
  view->OnlyChanged->setChecked(true);
  for (const auto &sim : sims)
    sim->powerCycle(); // their loaders run still: only a power-on brings a banner
  view->StartButton->click();
  ASSERT_TRUE(PumpUntil([&] { return Row(0).boxesDone == 1 && Row(1).boxesDone == 1; }, kBoxesMs))
      << Cell(0, StationView::LastBox).toStdString() << " / "
      << Cell(1, StationView::LastBox).toStdString();
  ASSERT_NO_FATAL_FAILURE(StopAll());
  EXPECT_TRUE(Cell(0, StationView::LastBox).contains(QStringLiteral("nothing written")))
      << Cell(0, StationView::LastBox).toStdString();
  EXPECT_TRUE(Cell(1, StationView::LastBox).startsWith(QStringLiteral("Flashed 1 of 1 sectors")))
      << Cell(1, StationView::LastBox).toStdString();
  EXPECT_EQ(Cell(0, StationView::Done), QStringLiteral("1"));
  for (const auto &sim : sims)
    EXPECT_EQ(sim->flash().left(image.size()), image);
}

// The record field takes a line of benches' database: each box's line goes there, named after
// this PC, and the boxes to do with an order's name are that order, its count over every bench
// shown; an address with a password, or an order without a database, is refused with words
// before any port opens.
TEST_F(Station, KeepsItsRecordAndOrderInALineOfBenchesDatabase) {
  PgServer server;
  if (!server.skipReason().isEmpty())
    GTEST_SKIP() << server.skipReason().toStdString();
  ASSERT_TRUE(server.running()) << server.error().toStdString();
  const QString imagePath = dir.filePath(QStringLiteral("fleet.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, QByteArray(12000, 'f')));
  ASSERT_NO_FATAL_FAILURE(Open({{}}));
  view->ImagePath->setText(imagePath);

  view->Copies->setValue(1);
  view->OrderName->setText(QStringLiteral("station-order"));
  const struct {
    const char *name;
    QString record;
    const char *says;
  } refused[] = {
      {"a password",
       QString(server.uri()).replace(QLatin1String("bench@"), QLatin1String("bench:s3cr3t@")),
       "PGPASSWORD"},
      {"an order in a file", dir.filePath(QStringLiteral("record.csv")), "postgresql://"},
  };
  for (const auto &row : refused) {
    SCOPED_TRACE(row.name);
    view->RecordPath->setText(row.record);
    view->StartButton->click();
    EXPECT_FALSE(view->running());
    EXPECT_TRUE(view->Problem->text().contains(QLatin1String(row.says)))
        << view->Problem->text().toStdString();
    EXPECT_FALSE(view->Problem->text().contains(QLatin1String("s3cr3t")));
  }

  view->RecordPath->setText(server.uri());
  view->StartButton->click();
  ASSERT_TRUE(view->running()) << view->Problem->text().toStdString();
  // The order filled, the port is done by itself.
  ASSERT_TRUE(PumpUntil([&] { return !view->running(); }, kBoxesMs))
      << Cell(0, StationView::Phase).toStdString();
  EXPECT_EQ(Row(0).boxesDone, 1);
  EXPECT_EQ(view->CopiesDone->text(), QStringLiteral("1 of 1 done, 0 under way"));
  const auto target = kelvaup::fleet::CheckTarget(server.uri()).target;
  ASSERT_TRUE(target);
  kelvaup::fleet::Database database(*target);
  ASSERT_FALSE(database.open());
  const auto reply = database.run("SELECT bench FROM box_lines b JOIN orders o ON o.id = "
                                  "b.order_id WHERE result = 'ok' AND o.name = 'station-order'");
  ASSERT_TRUE(reply.ok()) << reply.problem.toStdString();
  ASSERT_EQ(reply.rows.size(), 1u);
  EXPECT_EQ(reply.value(), QSysInfo::machineHostName());
}

// Operator mode: a job file's station. Every choice is the job's, the top shows it and its count.
class LockedStation : public Station {
protected:
  // An image under images/ and a job file beside that folder, for KV41 boxes.
  void WriteJob(const QByteArray &image, const QString &extraFields = {}) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("images")));
    imagePath = dir.filePath(QStringLiteral("images/op.img"));
    ASSERT_TRUE(WriteWholeFile(imagePath, image));
    sha256 = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    jobPath = dir.filePath(QStringLiteral("job.json"));
    ASSERT_TRUE(WriteWholeFile(
        jobPath, QStringLiteral("{\"name\": \"Order 7\", \"job\": \"flash\", \"image\": "
                                "\"images/op.img\", \"sha256\": \"%1\", \"models\": [\"KV41\"], "
                                "\"record\": \"records/op.csv\"%2}")
                     .arg(QString::fromLatin1(sha256), extraFields)
                     .toUtf8()));
  }

  QString imagePath, jobPath;
  QByteArray sha256;
};

TEST_F(LockedStation, LeavesOnlyStartStopAndTheTicksAndRunsToItsCount) {
  const QByteArray image = EvenBytes(14000, 5);
  ASSERT_NO_FATAL_FAILURE(WriteJob(image, QStringLiteral(", \"copies\": 2")));
  ASSERT_NO_FATAL_FAILURE(Open({{}, {}}));
  view->LockToJobFile(jobPath);
  ASSERT_TRUE(view->locked());
  ASSERT_TRUE(view->Problem->text().isEmpty()) << view->Problem->text().toStdString();
  EXPECT_EQ(view->JobHeader->text(),
            QStringLiteral("Job Order 7: flash %1, SHA-256 %2...")
                .arg(QDir::toNativeSeparators(imagePath), QString::fromLatin1(sha256.left(12))));
  EXPECT_EQ(view->JobCount->text(), QStringLiteral("0 of 2 copies done"));
  EXPECT_EQ(view->ImagePath->text(), imagePath);
  EXPECT_EQ(view->RecordPath->text(), dir.filePath(QStringLiteral("records/op.csv")));
  EXPECT_EQ(view->Copies->value(), 2);

  // Idle and after the run alike: which ports have a box is the operator's, nothing else.
  const auto onlyStartAndTicks = [&] {
    const struct {
      const char *name;
      QWidget *control;
      bool enabled;
    } controls[] = {
        {"Start", view->StartButton, true},
        {"Stop", view->StopButton, false},
        {"read the ports", view->RefreshButton, true},
        {"flash", view->FlashChoice, false},
        {"compare", view->VerifyChoice, false},
        {"backup", view->BackupChoice, false},
        {"image", view->ImagePath, false},
        {"choose image", view->ChooseImage, false},
        {"erase rest", view->EraseRest, false},
        {"only changed", view->OnlyChanged, false},
        {"folder", view->BackupFolder, false},
        {"choose folder", view->ChooseFolder, false},
        {"record", view->RecordPath, false},
        {"open record", view->OpenRecord, false},
        {"copies", view->Copies, false},
        {"order", view->OrderName, false},
        {"open job", view->OpenJob, false},
        {"save job", view->SaveJob, false},
        {"lock", view->LockJob, false},
    };
    for (const auto &c : controls)
      EXPECT_EQ(c.control->isEnabled(), c.enabled) << c.name;
    for (int row = 0; row < view->Rows->rowCount(); ++row)
      EXPECT_TRUE(view->Rows->item(row, StationView::Port)->flags() & Qt::ItemIsUserCheckable);
  };
  onlyStartAndTicks();

  view->StartButton->click();
  ASSERT_TRUE(view->running()) << view->Problem->text().toStdString();
  EXPECT_FALSE(view->StartButton->isEnabled());
  EXPECT_TRUE(view->StopButton->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return !view->running(); }, kBoxesMs))
      << Cell(0, StationView::Phase).toStdString() << " / "
      << Cell(1, StationView::Phase).toStdString();
  EXPECT_EQ(view->JobCount->text(), QStringLiteral("2 of 2 copies done"));
  const std::vector<BoxRecordLine> record = ReadRecord(view->RecordPath->text());
  ASSERT_EQ(record.size(), 2u);
  for (const BoxRecordLine &line : record)
    EXPECT_EQ(line.result, QStringLiteral("ok")) << line.text.toStdString();
  for (const auto &sim : sims)
    EXPECT_EQ(sim->flash().left(image.size()), image);
  onlyStartAndTicks();

  // The station's own choices are not the job's: nothing of it is kept.
  view.reset();
  EXPECT_FALSE(StationStore().contains(QStringLiteral("Image")));
  EXPECT_FALSE(StationStore().contains(QStringLiteral("Record")));
}

// The job's pin and models go to every box's child: a box of another model is stopped before
// its loader, and an image replaced after the job was locked is never flashed.
TEST_F(LockedStation, ItsPinAndModelsHoldOnEveryBox) {
  const QByteArray image = EvenBytes(12000, 3);
  const struct {
    const char *name;
    const char *model;
    bool replaced;
    const char *says;
  } cases[] = {
      {"a KV42", "KV42", false, "the box is a KV42; this job is for KV41"},
      {"the image replaced", "KV41", true, "SHA-256"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sims.clear();
    ASSERT_NO_FATAL_FAILURE(WriteJob(image));
    sims.push_back(std::make_unique<SimProcess>());
    ASSERT_TRUE(sims.back()->start({"--model", c.model, "--banner-every", "0.2"}))
        << sims.back()->error();
    const QByteArray before = sims.back()->flash();
    view = std::make_unique<StationView>(ListingOnly({sims.back()->linkPath()}));
    view->Rows->item(0, StationView::Port)->setCheckState(Qt::Checked);
    view->LockToJobFile(jobPath);
    ASSERT_TRUE(view->locked());
    if (c.replaced) {
      ASSERT_TRUE(WriteWholeFile(imagePath, EvenBytes(12000, 7)));
    }
    view->StartButton->click();
    ASSERT_TRUE(PumpUntil(
        [&] { return Row(0).boxesDone + Row(0).boxesFailed > 0 || !Row(0).running(); }, kBoxesMs));
    ASSERT_NO_FATAL_FAILURE(StopAll());
    EXPECT_TRUE(Cell(0, StationView::LastBox).contains(QLatin1String(c.says)) ||
                Cell(0, StationView::Phase).contains(QLatin1String(c.says)))
        << Cell(0, StationView::Phase).toStdString() << " / "
        << Cell(0, StationView::LastBox).toStdString();
    EXPECT_EQ(Row(0).boxesDone, 0);
    EXPECT_EQ(sims[0]->state()["boot"].toObject()["received"].toInt(), 0)
        << "no byte of the loader reached the box";
    EXPECT_EQ(sims[0]->flash(), before);
  }
}

// Save job... writes the choices as a job file that reads back as the same job, and Open job...
// fills a station's choices from it; a comparison is no job, and a pinned image that was
// replaced is not pinned anew.
TEST_F(Station, SavesItsChoicesAsAJobThatOpensAgain) {
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("jobs/images")));
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("backups")));
  const QByteArray image = EvenBytes(9000, 9);
  const QString imagePath = dir.filePath(QStringLiteral("jobs/images/a.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, image));
  const QString jobPath = dir.filePath(QStringLiteral("jobs/a.json"));
  const QString outside = dir.filePath(QStringLiteral("bench.csv")); // not under the job's folder
  const QString folder = dir.filePath(QStringLiteral("backups"));
  ProductionJob flash;
  flash.name = QStringLiteral("a");
  flash.image = imagePath;
  flash.sha256 = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
  flash.eraseRest = true;
  flash.onlyChanged = true;
  flash.copies = 5;
  flash.record = dir.filePath(QStringLiteral("jobs/records/a.csv"));
  ProductionJob backup;
  backup.name = QStringLiteral("a");
  backup.job = ProductionKind::Backup;
  backup.image = QDir(folder).filePath(QStringLiteral("backup-{port}-{n}.bin"));
  backup.record = outside;
  const struct {
    const char *name;
    QRadioButton *StationView::*choice;
    ProductionJob job;
    QString text; // what the file says of its paths
  } rows[] = {
      {"flash", &StationView::FlashChoice, flash, QStringLiteral("\"image\": \"images/a.img\"")},
      {"backup", &StationView::BackupChoice, backup,
       QStringLiteral("\"record\": \"%1\"").arg(outside)},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    view = std::make_unique<StationView>(ListingOnly({}));
    (view.get()->*row.choice)->setChecked(true);
    view->ImagePath->setText(imagePath);
    view->EraseRest->setChecked(true);
    view->OnlyChanged->setChecked(true);
    view->BackupFolder->setText(folder);
    view->Copies->setValue(row.job.copies);
    view->RecordPath->setText(row.job.record);
    view->SaveJobFile(jobPath);
    EXPECT_TRUE(view->Problem->text().startsWith(QStringLiteral("The job is saved in")))
        << view->Problem->text().toStdString();
    EXPECT_TRUE(ReadWholeFile(jobPath).contains(row.text.toUtf8()))
        << ReadWholeFile(jobPath).toStdString();
    const auto read = kelvaup::station::ReadJobFile(jobPath);
    ASSERT_TRUE(std::holds_alternative<ProductionJob>(read))
        << std::get<QString>(read).toStdString();
    const ProductionJob &back = std::get<ProductionJob>(read);
    const auto facts = [](const ProductionJob &job) {
      return std::tie(job.name, job.job, job.image, job.sha256, job.models, job.eraseRest,
                      job.onlyChanged, job.copies, job.record);
    };
    const ProductionJob &expected = row.job;
    EXPECT_TRUE(facts(back) == facts(expected));
    EXPECT_EQ(back.image, expected.image);
    EXPECT_EQ(back.record, expected.record);

    view = std::make_unique<StationView>(ListingOnly({}));
    ASSERT_EQ(view->OpenJobFile(jobPath), std::nullopt);
    EXPECT_TRUE((view.get()->*row.choice)->isChecked());
    EXPECT_EQ(view->Copies->value(), row.job.copies);
    EXPECT_EQ(view->RecordPath->text(), row.job.record);
    EXPECT_TRUE(view->LockJob->isEnabled());
    if (row.job.job == ProductionKind::Flash) {
      EXPECT_EQ(view->ImagePath->text(), imagePath);
      EXPECT_TRUE(view->EraseRest->isChecked());
      EXPECT_TRUE(view->OnlyChanged->isChecked());
    } else {
      EXPECT_EQ(view->BackupFolder->text(), row.job.image);
    }
    view->LockJob->click();
    EXPECT_TRUE(view->locked());
    EXPECT_FALSE(view->SaveJob->isEnabled());
    EXPECT_TRUE(view->StartButton->isEnabled());
  }

  // The flash job opened, its image replaced: saving it again keeps the pin, so it is refused.
  view = std::make_unique<StationView>(ListingOnly({}));
  view->FlashChoice->setChecked(true);
  view->ImagePath->setText(imagePath);
  view->RecordPath->setText(outside);
  view->SaveJobFile(jobPath);
  ASSERT_EQ(view->OpenJobFile(jobPath), std::nullopt);
  ASSERT_TRUE(WriteWholeFile(imagePath, EvenBytes(9000, 11)));
  const QByteArray saved = ReadWholeFile(jobPath);
  view->SaveJobFile(jobPath);
  EXPECT_TRUE(view->Problem->text().contains(QStringLiteral("SHA-256")))
      << view->Problem->text().toStdString();
  EXPECT_EQ(ReadWholeFile(jobPath), saved);

  // A file that cannot serve: the problem line names its line and field, the job stays.
  const QString bad = dir.filePath(QStringLiteral("bad.json"));
  ASSERT_TRUE(WriteWholeFile(bad, "{\n  \"name\": \"b\",\n  \"job\": \"flash\",\n  "
                                  "\"image\": \"jobs/images/a.img\",\n  \"copies\": \"5\"\n}\n"));
  ASSERT_TRUE(view->OpenJobFile(bad).has_value());
  EXPECT_EQ(view->Problem->text(),
            QStringLiteral("The job file cannot serve: %1:5: copies: takes a number, not a text")
                .arg(QDir::toNativeSeparators(bad)));
  EXPECT_TRUE(view->LockJob->isEnabled()) << "the job opened before stays";

  view->VerifyChoice->setChecked(true);
  view->SaveJobFile(dir.filePath(QStringLiteral("verify.json")));
  EXPECT_EQ(view->Problem->text(), kelvaup::i18n::Text(kelvaup::i18n::Msg::StationJobOfVerify));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("verify.json"))));
}

} // namespace
