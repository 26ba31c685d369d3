#include "station/SharedStore.h"

#include "station/FleetLine.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kelvaup::station {

QString JournalPathOf(const QString &bench) {
  QString name = bench;
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath(QStringLiteral("journal-%1.csv").arg(name));
}

SharedStore::SharedStore(fleet::Target target, const QString &bench)
    : bench_(fleet::BenchName(bench)),
      record_(std::move(target), fleet::Journal(JournalPathOf(bench_))) {}

std::optional<QString> SharedStore::open() {
  // The journal's folder is made once here, so a line kept while the database is away finds it.
  const QString folder = QFileInfo(JournalPathOf(bench_)).absolutePath();
  if (!QDir().mkpath(folder))
    return QStringLiteral("the folder %1 for the bench's journal cannot be made").arg(folder);
  return record_.open();
}

std::optional<QString> SharedStore::append(const BoxRecordLine &line) {
  const fleet::Outcome<fleet::Kept> kept = record_.append(FleetLineOf(line, bench_));
  if (kept.value == fleet::Kept::InDatabase)
    return std::nullopt;
  return kept.problem; // kept in the journal, or set aside: the bench says where
}

std::optional<BoxRecordLine> SharedStore::earlierFlash(const QString &boxId,
                                                       const QString &imageCrc32) const {
  const auto found = record_.earlierFlash(boxId, imageCrc32, {});
  if (!found.value || !*found.value)
    return std::nullopt;
  return BoxLineOf(**found.value);
}

} // namespace kelvaup::station
