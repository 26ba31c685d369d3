#include "fleet/RecordLine.h"

#include <QSysInfo>
#include <QUuid>

#include <optional>

namespace kelvaup::fleet {

QString NewRunId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString BenchName(const QString &given) {
  return given.isEmpty() ? QSysInfo::machineHostName() : given;
}

QString TimeText(const QDateTime &time) {
  return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QStringList FieldsOf(const RecordLine &l) {
  return {l.runId,
          l.bench,
          TimeText(l.time),
          l.port,
          l.slot,
          l.model,
          l.boxId,
          l.job,
          l.image,
          l.imageCrc32,
          l.imageSha256,
          QString::number(l.bytes),
          QString::number(l.seconds),
          QString::number(l.message),
          l.text,
          l.result,
          QString::number(l.order)};
}

std::optional<RecordLine> LineOf(const QStringList &f) {
  if (f.size() != FieldsOf(RecordLine{}).size())
    return std::nullopt;
  bool ok[4] = {};
  RecordLine l{f[0],
               f[1],
               QDateTime::fromString(f[2], Qt::ISODateWithMs),
               f[3],
               f[4],
               f[5],
               f[6],
               f[7],
               f[8],
               f[9],
               f[10],
               f[11].toLongLong(&ok[0]),
               f[12].toDouble(&ok[1]),
               f[13].toInt(&ok[2]),
               f[14],
               f[15],
               f[16].toInt(&ok[3])};
  if (!l.time.isValid() || !ok[0] || !ok[1] || !ok[2] || !ok[3] || l.runId.isEmpty())
    return std::nullopt;
  return l;
}

} // namespace kelvaup::fleet
