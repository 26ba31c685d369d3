#include "cli/Report.h"

#include "cli/Commands.h"
#include "fleet/Report.h"
#include "fleet/SharedRecord.h"
#include "station/FleetLine.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

namespace kelvaup::cli {

namespace {

// The lines of a database record; the problem, and whether it lies in the address given.
struct Read {
  std::vector<fleet::RecordLine> lines;
  QString problem;
  bool usage = false;
};

Read FromDatabase(const QString &given, const QDateTime &since) {
  const fleet::TargetCheck check = fleet::CheckTarget(given);
  if (!check.target)
    return {{}, check.problem, true};
  // Reading sends nothing: the journal is never written, a folder of the moment will do.
  QTemporaryDir unused;
  fleet::SharedRecord record(*check.target, fleet::Journal(unused.filePath("journal.csv")));
  auto lines = record.lines(since);
  return {lines.value.value_or(std::vector<fleet::RecordLine>()), lines.problem};
}

Read FromFile(const QString &path, const QDateTime &since) {
  const QFileInfo file(path);
  if (!file.isFile() || !file.isReadable())
    return {{}, QStringLiteral("the record %1 is not a file that can be read").arg(path), true};
  Read read;
  // The file is one bench's: its name stands for the bench.
  for (const station::BoxRecordLine &line : station::ReadRecord(path))
    if (!since.isValid() || line.time >= since)
      read.lines.push_back(station::FleetLineOf(line, file.fileName()));
  return read;
}

} // namespace

std::optional<QDateTime> SinceOf(const QString &text) {
  const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
  if (time.isValid() && text.contains(QLatin1Char('T')))
    return time;
  const QDate date = QDate::fromString(text, Qt::ISODate);
  if (date.isValid())
    return date.startOfDay();
  return std::nullopt;
}

int RunReport(const CliOptions &options, const QStringList &) {
  const QString &record = options.reading.record;
  const Read read = fleet::NamesDatabase(record) ? FromDatabase(record, options.reading.since)
                                                 : FromFile(record, options.reading.since);
  if (!read.problem.isNull()) {
    QTextStream(stderr) << "kelvaup-cli: " << read.problem << Qt::endl;
    options.output->failure(read.problem);
    return read.usage ? kExitUsage : kExitFailed;
  }
  const fleet::Report report = fleet::MakeReport(read.lines);
  if (options.output->json())
    options.output->event(QStringLiteral("report"), fleet::ReportJson(report));
  else
    QTextStream(stdout) << fleet::ReportText(report) << Qt::flush;
  return kExitOk;
}

} // namespace kelvaup::cli
