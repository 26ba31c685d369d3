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
          QString::number(l.order),
          QString::number(l.bytesSent),
          l.adapter,
          l.failureKind};
}

std::optional<RecordLine> LineOf(QStringList f) {
  // The widths a journal's line has had: the first, with the bytes sent and the adapter, and
  // with the failure kind.
  constexpr qsizetype kFirstWidth = 17;
  const qsizetype width = FieldsOf(RecordLine{}).size();
  if (f.size() != kFirstWidth && f.size() != width - 1 && f.size() != width)
    return std::nullopt;
  const bool older = f.size() == kFirstWidth;
  while (f.size() < width)
    f << QString();
  bool ok[5] = {};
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
               f[16].toInt(&ok[3]),
               older ? 0 : f[17].toLongLong(&ok[4]),
               f[18],
               f[19]};
  if (!l.time.isValid() || !ok[0] || !ok[1] || !ok[2] || !ok[3] || !(ok[4] || older) ||
      l.runId.isEmpty())
    return std::nullopt;
  return l;
}

} // namespace kelvaup::fleet
