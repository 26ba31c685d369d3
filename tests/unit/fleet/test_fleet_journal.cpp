#include "fleet/Journal.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kelvaup::fleet::Journal;
using kelvaup::fleet::RecordLine;

namespace {

RecordLine Line(int n, const QString &text) {
  RecordLine line;
  line.runId = QStringLiteral("00000000-0000-4000-8000-00000000000%1").arg(n);
  line.bench = QStringLiteral("bench \"east\"");
  line.time = QDateTime(QDate(2027, 1, 4), QTime(9, 0, n, 250), Qt::OffsetFromUTC, 3600);
  line.port = QStringLiteral("/dev/ttyUSB%1").arg(n);
  line.model = QStringLiteral("KV41");
  line.boxId = QStringLiteral("02:4B:56:00:00:0%1").arg(n);
  line.job = QStringLiteral("flash");
  line.image = QStringLiteral("image, 2.4.img");
  line.imageCrc32 = QStringLiteral("cbf43926");
  line.bytes = 262144;
  line.seconds = 24.5;
  line.message = 31;
  line.text = text;
  line.result = QStringLiteral("ok");
  line.order = n;
  return line;
}

void ExpectSame(const RecordLine &a, const RecordLine &b) {
  EXPECT_EQ(a.runId, b.runId);
  EXPECT_EQ(a.bench, b.bench);
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.image, b.image);
  EXPECT_EQ(a.seconds, b.seconds);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.order, b.order);
}

// Lines come back as they were kept, a line cut by a crash is left out and the next one starts
// cleanly after it, and forgetting the sent ones keeps the rest.
TEST(FleetJournal, KeepsReadsAndForgets) {
  QTemporaryDir dir;
  Journal journal(dir.filePath("journal.csv"));
  EXPECT_TRUE(journal.lines().empty());
  ASSERT_FALSE(journal.keep(Line(1, QStringLiteral("Box was flashed \"ok\", fine"))));
  {
    QFile file(journal.path());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("\"00000000-0000-4000-8000-000000000009\",\"bench\",\"2027-01");
  }
  ASSERT_FALSE(journal.keep(Line(2, QStringLiteral("two\nlines"))));
  ASSERT_FALSE(journal.keep(Line(3, QStringLiteral("three"))));
  std::vector<RecordLine> lines = journal.lines();
  ASSERT_EQ(lines.size(), 3u);
  ExpectSame(lines[0], Line(1, QStringLiteral("Box was flashed \"ok\", fine")));
  ExpectSame(lines[1], Line(2, QStringLiteral("two lines")));
  ExpectSame(lines[2], Line(3, QStringLiteral("three")));

  ASSERT_FALSE(journal.forget(2));
  lines = journal.lines();
  ASSERT_EQ(lines.size(), 1u);
  ExpectSame(lines[0], Line(3, QStringLiteral("three")));
  ASSERT_FALSE(journal.forget(1));
  EXPECT_FALSE(QFile::exists(journal.path()));
}

} // namespace
