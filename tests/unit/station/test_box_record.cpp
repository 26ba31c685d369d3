#include "station/BoxRecord.h"

#include <QFile>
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
          QStringLiteral("ok")};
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
