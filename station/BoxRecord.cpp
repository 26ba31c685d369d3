#include "station/BoxRecord.h"

#include "platform/DurableAppend.h"
#include "support/crc32.h"

#include <QFile>

namespace kelvaup::station {

namespace {

// Every field is quoted, so a line cut anywhere is told from a whole one: inside a field its
// quotes do not close, between fields some are missing, after a comma the last one is bare (and
// the last field is a plain word).
QByteArray Quoted(const QString &field) {
  QString text = field;
  text.replace(QLatin1Char('"'), QLatin1String("\"\""));
  // One record a line: a line break inside a text would look like a cut to the reader.
  text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return '"' + text.toUtf8() + '"';
}

QByteArray CsvLine(const QStringList &fields) {
  QByteArray line;
  for (const QString &field : fields) {
    if (!line.isEmpty())
      line += ',';
    line += Quoted(field);
  }
  return line + '\n';
}

QStringList FieldsOf(const BoxRecordLine &l) {
  // With its offset from UTC, so that records of several PCs or a change of time zone compare.
  return {l.time.toOffsetFromUtc(l.time.offsetFromUtc()).toString(Qt::ISODate),
          l.port,
          l.slot,
          l.model,
          l.boxId,
          l.job,
          l.image,
          l.imageCrc32,
          QString::number(l.bytes),
          QString::number(l.seconds),
          l.message ? QString::number(l.message) : QString(),
          l.text,
          l.result};
}

// The fields of one line without its newline; none unless every field is quoted whole.
std::optional<QStringList> ParseLine(const QByteArray &line) {
  QStringList fields;
  qsizetype i = 0;
  while (true) {
    if (i >= line.size() || line[i] != '"')
      return std::nullopt;
    QByteArray field;
    for (++i;; ++i) {
      if (i >= line.size())
        return std::nullopt; // the quote never closed
      if (line[i] != '"')
        field += line[i];
      else if (i + 1 < line.size() && line[i + 1] == '"')
        field += line[++i];
      else
        break;
    }
    fields << QString::fromUtf8(field);
    ++i;
    if (i == line.size())
      return fields;
    if (line[i] != ',')
      return std::nullopt;
    ++i;
  }
}

std::optional<BoxRecordLine> RecordOf(const QStringList &f) {
  if (f.size() != RecordColumns().size() || f == RecordColumns())
    return std::nullopt;
  bool bytesOk = false, secondsOk = false, messageOk = true;
  BoxRecordLine l{QDateTime::fromString(f[0], Qt::ISODate),
                  f[1],
                  f[2],
                  f[3],
                  f[4],
                  f[5],
                  f[6],
                  f[7],
                  f[8].toLongLong(&bytesOk),
                  f[9].toLongLong(&secondsOk),
                  f[10].isEmpty() ? 0 : f[10].toInt(&messageOk),
                  f[11],
                  f[12]};
  if (!l.time.isValid() || !bytesOk || !secondsOk || !messageOk)
    return std::nullopt;
  return l;
}

// What must come before a new line: the header in a new file, a line break after a cut line.
QByteArray Lead(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
    return CsvLine(RecordColumns());
  file.seek(file.size() - 1);
  char last = 0;
  return file.getChar(&last) && last != '\n' ? QByteArray("\n") : QByteArray();
}

} // namespace

const QStringList &RecordColumns() {
  static const QStringList columns{
      QStringLiteral("time"),    QStringLiteral("port"),        QStringLiteral("slot"),
      QStringLiteral("model"),   QStringLiteral("box_id"),      QStringLiteral("job"),
      QStringLiteral("image"),   QStringLiteral("image_crc32"), QStringLiteral("bytes"),
      QStringLiteral("seconds"), QStringLiteral("message"),     QStringLiteral("text"),
      QStringLiteral("result")};
  return columns;
}

std::optional<QString> AppendRecord(const QString &path, const BoxRecordLine &line) {
  return platform::AppendDurably(path, Lead(path) + CsvLine(FieldsOf(line)));
}

QString FileCrc32(const QString &path) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
    return {};
  uint32_t crc = 0xFFFFFFFF;
  // Bounded by the file's size, read once, a piece at a time.
  for (qint64 left = file.size(); left > 0;) {
    const QByteArray piece = file.read(std::min<qint64>(left, 1 << 20));
    if (piece.isEmpty())
      return {};
    crc = support::UpdateCrc32Long(crc, reinterpret_cast<const uint8_t *>(piece.constData()),
                                   size_t(piece.size()));
    left -= piece.size();
  }
  return QStringLiteral("%1").arg(~crc, 8, 16, QLatin1Char('0'));
}

std::vector<BoxRecordLine> ReadRecord(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QList<QByteArray> lines = file.readAll().split('\n');
  std::vector<BoxRecordLine> records;
  // The last piece has no line break after it: empty, or a line being cut.
  for (qsizetype i = 0; i + 1 < lines.size(); ++i)
    if (const auto fields = ParseLine(lines[i]))
      if (const auto record = RecordOf(*fields))
        records.push_back(*record);
  return records;
}

std::optional<BoxRecordLine> EarlierFlash(const QString &record, const QString &boxId,
                                          const QString &imageCrc32) {
  if (record.isEmpty() || boxId.isEmpty() || imageCrc32.isEmpty())
    return std::nullopt;
  for (const BoxRecordLine &line : ReadRecord(record))
    if (line.boxId == boxId && line.imageCrc32 == imageCrc32 &&
        line.result == QLatin1String("ok") && line.job.contains(QLatin1String("flash")))
      return line;
  return std::nullopt;
}

} // namespace kelvaup::station
