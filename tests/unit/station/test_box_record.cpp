#include "station/BoxEvent.h"
#include "station/BoxRecord.h"
#include "station/RecordStore.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kelvaup::station::AppendRecord;
using kelvaup::station::BoxRecordLine;
using kelvaup::station::ReadRecord;

namespace {

BoxRecordLine Box(int n, const QString &text) {
  return {QDateTime(QDate(2027, 1, 2), QTime(8, 30, n), Qt::UTC),
          QStringLiteral("/dev/ttyUSB%1").arg(n),
          QStringLiteral("pci-0000:00:14.0-usb-0:1.%1:1.0").arg(n),
          QStringLiteral("KV41"),
          QStringLiteral("02:4B:56:00:00:0%1").arg(n),
          QStringLiteral("flash"),
          QStringLiteral("image, \"final\".img"),
          QStringLiteral("cbf43926"),
          262144,
          24,
          101,
          text,
          QStringLiteral("ok"),
          131072,
          QStringLiteral("FT232R USB UART  0403:6001  ftdi_sio"),
          QString(64, QLatin1Char('a')),
          {}};
}

void ExpectSame(const BoxRecordLine &a, const BoxRecordLine &b) {
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.slot, b.slot);
  EXPECT_EQ(a.boxId, b.boxId);
  EXPECT_EQ(a.image, b.image);
  EXPECT_EQ(a.imageCrc32, b.imageCrc32);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(a.seconds, b.seconds);
  EXPECT_EQ(a.message, b.message);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.bytesSent, b.bytesSent);
  EXPECT_EQ(a.adapter, b.adapter);
  EXPECT_EQ(a.imageSha256, b.imageSha256);
  EXPECT_EQ(a.failureKind, b.failureKind);
}

QByteArray Contents(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

} // namespace

TEST(BoxRecord, LinesComeBackWithTheirFieldsAndOneHeader) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("record.csv"));
  ASSERT_FALSE(AppendRecord(path, Box(1, QStringLiteral("Flashed, \"verified\"\r\nlast"))));
  ASSERT_FALSE(AppendRecord(path, Box(2, QString())));
  const QByteArray bytes = Contents(path);
  EXPECT_TRUE(bytes.startsWith("\"time\",\"port\",\"slot\","));
  EXPECT_TRUE(bytes.contains("\"2027-01-02T08:30:01Z\"")) << "the time with its offset";
  EXPECT_EQ(bytes.count('\n'), 3); // header and two lines; the text's line break is not one
  const auto lines = ReadRecord(path);
  ASSERT_EQ(lines.size(), 2u);
  BoxRecordLine first = Box(1, QStringLiteral("Flashed, \"verified\"  last"));
  ExpectSame(lines[0], first);
  ExpectSame(lines[1], Box(2, QString()));
}

// A crash may cut the last line at any byte: that line is never read, and the next one appended
// starts on a line of its own and is read whole.
TEST(BoxRecord, ALineCutAnywhereIsLeftOutAndTheNextStartsCleanly) {
  QTemporaryDir dir;
  const QString whole = dir.filePath(QStringLiteral("whole.csv"));
  ASSERT_FALSE(AppendRecord(whole, Box(1, QStringLiteral("first"))));
  const QByteArray before = Contents(whole);
  ASSERT_FALSE(AppendRecord(whole, Box(2, QStringLiteral("cut \"here\", or \"\" there"))));
  const QByteArray cutLine = Contents(whole).mid(before.size());
  // Every length short of its line break; the last one has all its fields.
  for (qsizetype cut = 0; cut < cutLine.size(); ++cut) {
    SCOPED_TRACE(cut);
    const bool allFields = cut == cutLine.size() - 1;
    const QString path = dir.filePath(QStringLiteral("cut.csv"));
    Write(path, before + cutLine.left(cut));
    EXPECT_EQ(ReadRecord(path).size(), 1u);
    ASSERT_FALSE(AppendRecord(path, Box(3, QStringLiteral("after"))));
    const auto lines = ReadRecord(path);
    ASSERT_EQ(lines.size(), allFields ? 3u : 2u);
    EXPECT_EQ(lines.front().text, QStringLiteral("first"));
    EXPECT_EQ(lines.back().text, QStringLiteral("after"));
  }
}

TEST(BoxRecord, AMissingFileHasNoLinesAndAnUnwritableOneSaysWhy) {
  QTemporaryDir dir;
  EXPECT_TRUE(ReadRecord(dir.filePath(QStringLiteral("none.csv"))).empty());
  const auto error = AppendRecord(dir.filePath(QStringLiteral("no/such/folder.csv")), Box(1, {}));
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->isEmpty());
}

// A field a spreadsheet would take for a formula is written with a leading ', which the reader
// takes off again; a field that begins with ' itself keeps it.
TEST(BoxRecord, FieldsThatLookLikeFormulasAreDefusedAndReadBackAsWritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("record.csv"));
  const struct {
    const char *field;
    const char *inFile;
  } rows[] = {
      {"=2+3", "\"'=2+3\""},         {"+49 1234", "\"'+49 1234\""}, {"-x.img", "\"'-x.img\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""}, {"\tx", "\"'\tx\""},           {"'quoted", "\"''quoted\""},
      {"'=1", "\"''=1\""},           {"plain=1", "\"plain=1\""},    {"", "\"\""},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.field);
    QFile::remove(path);
    BoxRecordLine line = Box(1, QString::fromUtf8(row.field));
    line.image = QString::fromUtf8(row.field);
    line.port = QString::fromUtf8(row.field);
    ASSERT_FALSE(AppendRecord(path, line));
    EXPECT_TRUE(Contents(path).contains(QByteArray(",") + row.inFile + ","))
        << Contents(path).toStdString();
    const auto lines = ReadRecord(path);
    ASSERT_EQ(lines.size(), 1u);
    ExpectSame(lines[0], line);
  }
}

// A file cut inside its header line gets the header's missing end before the next line, so the
// header is whole and the line is read.
TEST(BoxRecord, AHeaderCutAnywhereIsMadeWholeByTheNextLine) {
  QTemporaryDir dir;
  const QString fresh = dir.filePath(QStringLiteral("fresh.csv"));
  ASSERT_FALSE(AppendRecord(fresh, Box(1, QStringLiteral("first"))));
  const QByteArray whole = Contents(fresh);
  const QByteArray header = whole.left(whole.indexOf('\n') + 1);
  for (qsizetype cut = 1; cut < header.size(); ++cut) {
    SCOPED_TRACE(cut);
    const QString path = dir.filePath(QStringLiteral("cut.csv"));
    Write(path, header.left(cut));
    ASSERT_FALSE(AppendRecord(path, Box(1, QStringLiteral("first"))));
    EXPECT_EQ(Contents(path), whole);
  }
}

// Seconds are kept in tenths; a line of the first form, with whole seconds, is read whole too.
TEST(BoxRecord, SecondsInTenthsAndLinesOfTheFirstFormAreRead) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("record.csv"));
  BoxRecordLine quick = Box(1, QStringLiteral("quick"));
  quick.seconds = 0.2;
  ASSERT_FALSE(AppendRecord(path, quick));
  EXPECT_TRUE(Contents(path).contains(",\"0.2\",")) << Contents(path).toStdString();
  // As the first record lines were written, under the first header.
  const QString old = dir.filePath(QStringLiteral("old.csv"));
  Write(old, "\"time\",\"port\",\"slot\",\"model\",\"box_id\",\"job\",\"image\",\"image_crc32\","
             "\"bytes\",\"seconds\",\"message\",\"text\",\"result\"\n"
             "\"2026-05-02T14:31:00+02:00\",\"/dev/ttyUSB0\",\"\",\"KV41\",\"02:4B:56:00:00:07\","
             "\"flash\",\"firmware-2.4.img\",\"cbf43926\",\"262144\",\"24\",\"147\",\"Flashed\","
             "\"ok\"\n");
  ASSERT_FALSE(AppendRecord(old, quick));
  const auto lines = ReadRecord(old);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].seconds, 24);
  EXPECT_EQ(lines[0].image, QStringLiteral("firmware-2.4.img"));
  EXPECT_EQ(lines[1].seconds, 0.2);
  EXPECT_EQ(Contents(old).count("\"time\""), 1) << "the older header stays as it is";
}

// What is no record is refused as a whole, read a bounded line at a time; the flashed-before
// lookup reads the file once and then knows the lines appended.
TEST(BoxRecord, TheStoreRefusesWhatIsNoRecordAndLooksUpWhatItAppended) {
  QTemporaryDir dir;
  const QString binary = dir.filePath(QStringLiteral("binary.csv"));
  Write(binary, QByteArray(100, '\0') + "\n");
  const QString endless = dir.filePath(QStringLiteral("endless.csv"));
  Write(endless, QByteArray(200 * 1024, 'x'));
  for (const QString &path : {binary, endless}) {
    kelvaup::station::CsvRecord store(path);
    const auto problem = store.open();
    ASSERT_TRUE(problem) << path.toStdString();
    EXPECT_TRUE(problem->contains(QStringLiteral("is no record"))) << problem->toStdString();
  }
  const QString path = dir.filePath(QStringLiteral("record.csv"));
  ASSERT_FALSE(AppendRecord(path, Box(1, QStringLiteral("earlier"))));
  kelvaup::station::CsvRecord store(path);
  ASSERT_FALSE(store.open());
  const kelvaup::station::FileSums image{QStringLiteral("cbf43926"), Box(1, {}).imageSha256};
  EXPECT_TRUE(store.earlierFlash(Box(1, {}).boxId, image));
  EXPECT_FALSE(store.earlierFlash(Box(2, {}).boxId, image));
  BoxRecordLine failed = Box(2, QStringLiteral("failed"));
  failed.result = QStringLiteral("failed");
  ASSERT_FALSE(store.append(failed));
  EXPECT_FALSE(store.earlierFlash(failed.boxId, image)) << "only what succeeded";
  ASSERT_FALSE(store.append(Box(2, QStringLiteral("now"))));
  const auto found = store.earlierFlash(Box(2, {}).boxId, image);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, QStringLiteral("now"));
}

// Each width the record has had (the first, then with the bytes sent, then with the adapter,
// then with the image's SHA-256 and the failure kind) is read whole from one file, the fields a
// line lacks empty; the older header stays as it is.
TEST(BoxRecord, LinesOfEveryEarlierWidthAreReadWhole) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("record.csv"));
  const QByteArray first = "\"2026-05-02T14:31:00+02:00\",\"/dev/ttyUSB0\",\"\",\"KV41\","
                           "\"02:4B:56:00:00:07\",\"flash\",\"a.img\",\"cbf43926\",\"262144\","
                           "\"24.1\",\"147\",\"Flashed\",\"ok\"";
  Write(path, "\"time\",\"port\",\"slot\",\"model\",\"box_id\",\"job\",\"image\",\"image_crc32\","
              "\"bytes\",\"seconds\",\"message\",\"text\",\"result\"\n" +
                  first + "\n" + first + ",\"8192\"\n" + first +
                  ",\"4096\",\"CP2102  10c4:ea60\"\n");
  BoxRecordLine wrongModel = Box(4, QStringLiteral("the box is a KV42; this job is for KV41"));
  wrongModel.result = QStringLiteral("failed");
  wrongModel.imageSha256.clear();
  wrongModel.failureKind = QStringLiteral("wrong-model");
  ASSERT_FALSE(AppendRecord(path, Box(3, QStringLiteral("now"))));
  ASSERT_FALSE(AppendRecord(path, wrongModel));
  const auto lines = ReadRecord(path);
  ASSERT_EQ(lines.size(), 5u);
  const struct {
    qint64 bytesSent;
    const char *adapter;
    QString sha256;
    const char *failureKind;
    const char *result;
  } rows[] = {
      {0, "", {}, "", "ok"},
      {8192, "", {}, "", "ok"},
      {4096, "CP2102  10c4:ea60", {}, "", "ok"},
      {131072, "FT232R USB UART  0403:6001  ftdi_sio", QString(64, QLatin1Char('a')), "", "ok"},
      {131072, "FT232R USB UART  0403:6001  ftdi_sio", {}, "wrong-model", "failed"}};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].bytesSent, rows[i].bytesSent);
    EXPECT_EQ(lines[i].adapter, QString::fromUtf8(rows[i].adapter));
    EXPECT_EQ(lines[i].imageSha256, rows[i].sha256);
    EXPECT_EQ(lines[i].failureKind, QString::fromUtf8(rows[i].failureKind));
    EXPECT_EQ(lines[i].result, QString::fromUtf8(rows[i].result));
  }
  EXPECT_EQ(lines[0].seconds, 24.1);
  EXPECT_TRUE(Contents(path).startsWith("\"time\",\"port\",\"slot\",\"model\",\"box_id\",\"job\","
                                        "\"image\",\"image_crc32\",\"bytes\",\"seconds\","
                                        "\"message\",\"text\",\"result\"\n"))
      << "the older header stays as it is";
  EXPECT_EQ(Contents(path).count("\"time\""), 1);
}

// The flashed-before lookup compares by SHA-256 where the line has one: another image of the
// same CRC-32 is no flash of this one; a line of the record before the SHA-256 is matched by
// its CRC-32 alone, and so is an image whose SHA-256 is not known.
TEST(BoxRecord, FlashedBeforeComparesBySha256WhereTheLineHasOne) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("record.csv"));
  const QString crc = QStringLiteral("cbf43926");
  const QString mine(64, QLatin1Char('a')), other(64, QLatin1Char('b'));
  BoxRecordLine withSha = Box(1, QStringLiteral("with its SHA-256"));
  withSha.imageSha256 = other;
  BoxRecordLine older = Box(2, QStringLiteral("of an older record"));
  older.imageSha256.clear();
  ASSERT_FALSE(AppendRecord(path, withSha));
  ASSERT_FALSE(AppendRecord(path, older));
  kelvaup::station::CsvRecord store(path);
  ASSERT_FALSE(store.open());
  const struct {
    const char *name;
    const BoxRecordLine &line;
    kelvaup::station::FileSums image;
    bool found;
  } rows[] = {
      {"same CRC-32, another SHA-256", withSha, {crc, mine}, false},
      {"same SHA-256", withSha, {crc, other}, true},
      {"same SHA-256, another CRC-32", withSha, {QStringLiteral("00000000"), other}, true},
      {"the image's SHA-256 not known", withSha, {crc, {}}, true},
      {"a line without SHA-256, same CRC-32", older, {crc, mine}, true},
      {"a line without SHA-256, another CRC-32", older, {QStringLiteral("00000000"), mine}, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const auto found = store.earlierFlash(row.line.boxId, row.image);
    ASSERT_EQ(bool(found), row.found);
    if (found) {
      EXPECT_EQ(found->text, row.line.text);
    }
  }
}

// A box's line carries what the PC sent and the adapter of its port, as the system tells it; a
// pseudo-terminal's line has neither a slot nor an adapter.
TEST(BoxRecord, ABoxEventsLineCarriesTheBytesSentAndItsAdapter) {
  kelvaup::platform::PortPlace usb;
  usb.socket = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0");
  usb.adapter = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  usb.description = QStringLiteral("FT232R USB UART");
  usb.usbId = QStringLiteral("0403:6001");
  usb.driver = QStringLiteral("ftdi_sio");
  usb.latencyMs = 16;
  kelvaup::platform::PortPlace unplaced = usb;
  unplaced.socket.clear();
  const struct {
    const char *name;
    kelvaup::platform::PortPlace place;
    const char *slot;
    const char *adapter;
  } rows[] = {
      {"usb", usb, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0",
       "FT232R USB UART  0403:6001  ftdi_sio  latency 16 ms"},
      {"no socket", unplaced, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
       "FT232R USB UART  0403:6001  ftdi_sio  latency 16 ms"},
      {"pseudo-terminal", {}, "", ""},
  };
  QTemporaryDir dir;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    QJsonObject event{{QStringLiteral("time"), QStringLiteral("2027-01-04T02:00:00Z")},
                      {QStringLiteral("job"), QStringLiteral("flash")},
                      {QStringLiteral("bytes"), 8126464},
                      {QStringLiteral("bytes_sent"), 262144},
                      {QStringLiteral("seconds"), 31.0},
                      {QStringLiteral("result"), QStringLiteral("ok")}};
    kelvaup::station::AddPlace(event, row.place);
    const QString path = dir.filePath(QString::fromUtf8(row.name) + QStringLiteral(".csv"));
    ASSERT_FALSE(AppendRecord(path, kelvaup::station::RecordLineOf(event)));
    const auto lines = ReadRecord(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].bytes, 8126464);
    EXPECT_EQ(lines[0].bytesSent, 262144);
    EXPECT_EQ(lines[0].slot, QString::fromUtf8(row.slot));
    EXPECT_EQ(lines[0].adapter, QString::fromUtf8(row.adapter));
  }
}
