#include "fleet/Report.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using kelvaup::fleet::MakeReport;
using kelvaup::fleet::RecordLine;
using kelvaup::fleet::ReportJson;
using kelvaup::fleet::ReportText;

namespace {

RecordLine Box(const char *bench, const char *port, const char *model, int hour, int minute,
               const char *result, int message = 0, const char *text = "", const char *kind = "") {
  RecordLine line;
  line.bench = QString::fromUtf8(bench);
  line.port = QString::fromUtf8(port);
  line.model = QString::fromUtf8(model);
  line.time = QDateTime(QDate(2027, 1, 4), QTime(hour, minute));
  line.result = QString::fromUtf8(result);
  line.message = message;
  line.text = QString::fromUtf8(text);
  line.failureKind = QString::fromUtf8(kind);
  return line;
}

TEST(FleetReport, CountsPerBenchPortModelKindAndHour) {
  const std::vector<RecordLine> lines{
      Box("east", "ttyUSB0", "KV41", 9, 5, "ok"),
      Box("east", "ttyUSB0", "KV41", 9, 30, "failed", 29, "ERROR, CRC32 on flash differs (1)",
          "check-failed"),
      Box("east", "ttyUSB1", "KV42", 10, 10, "ok"),
      Box("east", "ttyUSB1", "KV42", 10, 40, "ok"),
      Box("west", "COM3", "KV41", 10, 15, "failed", 29, "ERROR, CRC32 on flash differs (2)",
          "check-failed"),
      Box("west", "COM3", "KV41", 10, 20, "failed", 0, "the port is gone", "port-gone"),
      Box("west", "COM3", "KV41", 10, 25, "stopped"),
  };
  const auto report = MakeReport(lines);
  const QJsonObject json = ReportJson(report);
  const auto row = [&](const char *group, int i) {
    return json[QLatin1String(group)][i].toObject();
  };
  ASSERT_EQ(json[QLatin1String("benches")].toArray().size(), 2);
  EXPECT_EQ(row("benches", 0)[QLatin1String("bench")], QLatin1String("east"));
  EXPECT_EQ(row("benches", 0)[QLatin1String("done")], 3);
  EXPECT_EQ(row("benches", 0)[QLatin1String("failed")], 1);
  // Three boxes done in the two clock hours it has lines in.
  EXPECT_DOUBLE_EQ(row("benches", 0)[QLatin1String("per_hour")].toDouble(), 1.5);
  EXPECT_EQ(row("benches", 1)[QLatin1String("failed")], 2);
  EXPECT_EQ(row("benches", 1)[QLatin1String("stopped")], 1);
  ASSERT_EQ(json[QLatin1String("ports")].toArray().size(), 3);
  EXPECT_EQ(row("ports", 1)[QLatin1String("port")], QLatin1String("ttyUSB1"));
  EXPECT_EQ(row("ports", 1)[QLatin1String("done")], 2);
  ASSERT_EQ(json[QLatin1String("models")].toArray().size(), 2);
  EXPECT_EQ(row("models", 0)[QLatin1String("failed")], 3);
  // One message is one kind, whatever its numbers; a text without a number one of its own.
  ASSERT_EQ(json[QLatin1String("failures")].toArray().size(), 2);
  EXPECT_EQ(row("failures", 0)[QLatin1String("message")], 29);
  EXPECT_EQ(row("failures", 0)[QLatin1String("count")], 2);
  EXPECT_EQ(row("failures", 1)[QLatin1String("text")], QLatin1String("the port is gone"));
  EXPECT_EQ(row("failures", 0)[QLatin1String("failure_kind")], QLatin1String("check-failed"));
  EXPECT_EQ(row("failures", 1)[QLatin1String("failure_kind")], QLatin1String("port-gone"));
  ASSERT_EQ(json[QLatin1String("hours")].toArray().size(), 2);
  EXPECT_EQ(row("hours", 1)[QLatin1String("done")], 2);
  EXPECT_EQ(row("hours", 1)[QLatin1String("failed")], 2);

  const QString text = ReportText(report);
  EXPECT_TRUE(text.contains(QLatin1String("east  3 done, 1 failed, 0 stopped; 1.5 boxes an hour")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("2027-01-04 10:00  2 done, 2 failed, 1 stopped")))
      << text.toStdString();
}

} // namespace
