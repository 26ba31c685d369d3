#include "station/BoxRecord.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "platform/DurableAppend.h"
#include "platform/files/FileDetails.h"
#include "support/crc32.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvaup::station {

using i18n::FormatText;
using i18n::Msg;
using i18n::Text;
using platform::FactsOf;
using platform::FileKind;

namespace {

// Longer than any line a box can make (its texts are the catalogue's and a few file names);
// a longer one is no record line, and the file that holds it no record.
constexpr qint64 kLongestLine = 64 * 1024;

// A spreadsheet takes a field that begins with one of these as a formula: such a field gets a
// leading ' in the file, which the reader takes off again.
bool LooksLikeFormula(const QString &text, qsizetype at = 0) {
  if (text.size() <= at)
    return false;
  static const QString starts = QStringLiteral("=+-@\t'");
  return starts.contains(text[at]);
}

// Every field is quoted, so a line cut anywhere is told from a whole one: inside a field its
// quotes do not close, between fields some are missing, after a comma the last one is bare (and
// the last field is a plain word).
QByteArray Quoted(const QString &field) {
  QString text = LooksLikeFormula(field) ? QLatin1Char('\'') + field : field;
  text.replace(QLatin1Char('"'), QLatin1String("\"\""));
  // One record a line: a line break inside a text would look like a cut to the reader.
  text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return '"' + text.toUtf8() + '"';
}

QString Unquoted(const QString &field) {
  return field.startsWith(QLatin1Char('\'')) && LooksLikeFormula(field, 1) ? field.mid(1) : field;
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
          QString::number(l.seconds, 'f', 1),
          l.message ? QString::number(l.message) : QString(),
          l.text,
          l.result,
          QString::number(l.bytesSent),
          l.adapter,
          l.imageSha256,
          l.failureKind};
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
    fields << Unquoted(QString::fromUtf8(field));
    ++i;
    if (i == line.size())
      return fields;
    if (line[i] != ',')
      return std::nullopt;
    ++i;
  }
}

std::optional<BoxRecordLine> RecordOf(QStringList f) {
  const std::vector<qsizetype> &widths = RecordWidths();
  if (std::find(widths.begin(), widths.end(), f.size()) == widths.end() ||
      f == RecordColumns().mid(0, f.size()))
    return std::nullopt;
  while (f.size() < RecordColumns().size())
    f << QString();
  bool bytesOk = false, secondsOk = false, messageOk = true, sentOk = true;
  BoxRecordLine l{QDateTime::fromString(f[0], Qt::ISODate),
                  f[1],
                  f[2],
                  f[3],
                  f[4],
                  f[5],
                  f[6],
                  f[7],
                  f[8].toLongLong(&bytesOk),
                  f[9].toDouble(&secondsOk),
                  f[10].isEmpty() ? 0 : f[10].toInt(&messageOk),
                  f[11],
                  f[12],
                  f[13].isEmpty() ? 0 : f[13].toLongLong(&sentOk),
                  f[14],
                  f[15],
                  f[16]};
  if (!l.time.isValid() || !bytesOk || !secondsOk || !messageOk || !sentOk)
    return std::nullopt;
  return l;
}

// What must come before a new line: the header in a new file (or its missing end in a file cut
// inside it), a line break after a cut line. A line cut just after one of its fields would read
// as a whole line of an earlier width: unless it holds every column, a comma before the break
// leaves it unreadable.
QByteArray Lead(const QString &path) {
  const QByteArray header = CsvLine(RecordColumns());
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
    return header;
  if (file.size() < header.size()) {
    const QByteArray start = file.read(header.size());
    if (header.startsWith(start))
      return header.mid(start.size());
  }
  file.seek(file.size() - 1);
  char last = 0;
  if (!file.getChar(&last) || last == '\n')
    return {};
  file.seek(std::max<qint64>(0, file.size() - kLongestLine));
  QByteArray cut = file.read(kLongestLine);
  cut = cut.mid(cut.lastIndexOf('\n') + 1);
  const std::optional<QStringList> fields = ParseLine(cut);
  return fields && fields->size() == RecordColumns().size() ? QByteArray("\n") : QByteArray(",\n");
}

QString Native(const QString &path) {
  return QDir::toNativeSeparators(path);
}

} // namespace

const QStringList &RecordColumns() {
  static const QStringList columns{
      QStringLiteral("time"),         QStringLiteral("port"),        QStringLiteral("slot"),
      QStringLiteral("model"),        QStringLiteral("box_id"),      QStringLiteral("job"),
      QStringLiteral("image"),        QStringLiteral("image_crc32"), QStringLiteral("bytes"),
      QStringLiteral("seconds"),      QStringLiteral("message"),     QStringLiteral("text"),
      QStringLiteral("result"),       QStringLiteral("bytes_sent"),  QStringLiteral("adapter"),
      QStringLiteral("image_sha256"), QStringLiteral("failure_kind")};
  return columns;
}

const std::vector<qsizetype> &RecordWidths() {
  // The SHA-256 and the failure kind came in one step: no line is 16 wide.
  static const std::vector<qsizetype> widths{13, 14, 15, 17};
  return widths;
}

std::optional<QString> AppendRecord(const QString &path, const BoxRecordLine &line) {
  return platform::AppendDurably(path, Lead(path) + CsvLine(FieldsOf(line)));
}

std::optional<QString> RecordTargetProblem(const QString &path) {
  const platform::FileFacts facts = FactsOf(path);
  switch (facts.kind) {
  case FileKind::Unknown:
    return FormatText(Text(Msg::PathUnreachable), {Native(path), facts.error.description});
  case FileKind::Folder:
  case FileKind::Other:
    return FormatText(Text(Msg::RecordNotAFile), {Native(path)});
  case FileKind::Missing:
    if (FactsOf(QFileInfo(path).absolutePath()).kind != FileKind::Folder)
      return FormatText(Text(Msg::RecordFolderMissing),
                        {Native(path), Native(QFileInfo(path).absolutePath())});
    break;
  case FileKind::Regular:
    break;
  }
  // Opened for appending, not asked: only the open tells for every user and file system. A
  // file made here is empty, which the first line's header fills.
  QFile file(path);
  if (!file.open(QIODevice::Append))
    return FormatText(Text(Msg::RecordNotWritable), {Native(path), file.errorString()});
  return std::nullopt;
}

QString Crc32Text(uint32_t crc) {
  return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

namespace {

// Hands each piece of the file to take, bounded by the file's size and read once; false when
// it cannot be read whole.
bool ReadPieces(const QString &path, const std::function<void(const QByteArray &)> &take) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
    return false;
  for (qint64 left = file.size(); left > 0;) {
    const QByteArray piece = file.read(std::min<qint64>(left, 1 << 20));
    if (piece.isEmpty())
      return false;
    take(piece);
    left -= piece.size();
  }
  return true;
}

uint32_t UpdateCrc(uint32_t crc, const QByteArray &piece) {
  return support::UpdateCrc32Long(crc, reinterpret_cast<const uint8_t *>(piece.constData()),
                                  size_t(piece.size()));
}

} // namespace

QString FileCrc32(const QString &path) {
  uint32_t crc = 0xFFFFFFFF;
  if (!ReadPieces(path, [&](const QByteArray &piece) { crc = UpdateCrc(crc, piece); }))
    return {};
  return Crc32Text(~crc);
}

FileSums FileCrc32AndSha256(const QString &path) {
  uint32_t crc = 0xFFFFFFFF;
  QCryptographicHash sha256(QCryptographicHash::Sha256);
  if (!ReadPieces(path, [&](const QByteArray &piece) {
        crc = UpdateCrc(crc, piece);
        sha256.addData(piece);
      }))
    return {};
  return {Crc32Text(~crc), QString::fromLatin1(sha256.result().toHex())};
}

std::optional<QString> ReadRecordLines(const QString &path,
                                       const std::function<void(const BoxRecordLine &)> &take) {
  // Only a regular file is opened: a pipe would wait for its writer, a device never end.
  if (FactsOf(path).kind != FileKind::Regular)
    return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  while (!file.atEnd()) {
    // At most kLongestLine + 1 bytes (readLine keeps one for its own end).
    const QByteArray line = file.readLine(kLongestLine + 2);
    // A line without its break is the last one, being cut: never taken.
    if (!line.endsWith('\n')) {
      if (line.size() > kLongestLine)
        return FormatText(Text(Msg::RecordNoRecord), {Native(path)});
      break;
    }
    if (line.contains('\0'))
      return FormatText(Text(Msg::RecordNoRecord), {Native(path)});
    if (const auto fields = ParseLine(line.chopped(1)))
      if (const auto record = RecordOf(*fields))
        take(*record);
  }
  return std::nullopt;
}

std::vector<BoxRecordLine> ReadRecord(const QString &path) {
  std::vector<BoxRecordLine> records;
  if (ReadRecordLines(path, [&](const BoxRecordLine &line) { records.push_back(line); }))
    records.clear();
  return records;
}

} // namespace kelvaup::station
