#include "fleet/Journal.h"

#include "platform/DurableAppend.h"
#include "platform/files/WholeFile.h"

#include <QFile>

namespace kelvaup::fleet {

namespace {

// A journal is the lines of one bench's outage; anything larger is not one.
constexpr qint64 kLongestJournal = 64 << 20;

// Every field quoted, quotes doubled, line breaks made blanks: a line cut anywhere is told.
QByteArray CsvOf(const QStringList &fields) {
  QStringList quoted;
  for (QString field : fields)
    quoted << QLatin1Char('"') +
                  field.replace(QLatin1Char('"'), QLatin1String("\"\""))
                      .replace(QLatin1Char('\n'), QLatin1Char(' '))
                      .replace(QLatin1Char('\r'), QLatin1Char(' ')) +
                  QLatin1Char('"');
  return quoted.join(QLatin1Char(',')).toUtf8() + '\n';
}

// The fields of one line, none unless each is whole.
std::optional<QStringList> FieldsIn(const QString &line) {
  QStringList fields;
  qsizetype at = 0;
  while (at < line.size() && line[at] == QLatin1Char('"')) {
    QString field;
    qsizetype end = at + 1;
    for (; end < line.size(); ++end) {
      if (line[end] != QLatin1Char('"'))
        field += line[end];
      else if (end + 1 < line.size() && line[end + 1] == QLatin1Char('"'))
        field += line[++end];
      else
        break;
    }
    if (end >= line.size())
      return std::nullopt;
    fields << field;
    if (end + 1 == line.size())
      return fields;
    if (line[end + 1] != QLatin1Char(','))
      return std::nullopt;
    at = end + 2;
  }
  return std::nullopt;
}

// The file's whole lines, as text.
QStringList WholeLines(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLongestJournal)
    return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  lines.removeLast(); // empty, or a line a crash cut
  return lines;
}

} // namespace

std::optional<QString> Journal::keep(const RecordLine &line) {
  // After a cut line, the next one starts on a line of its own.
  QFile file(path_);
  QByteArray lead;
  if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
    file.seek(file.size() - 1);
    char last = 0;
    if (file.getChar(&last) && last != '\n')
      lead = "\n";
  }
  return platform::AppendDurably(path_, lead + CsvOf(FieldsOf(line)));
}

std::vector<RecordLine> Journal::lines() const {
  std::vector<RecordLine> lines;
  for (const QString &text : WholeLines(path_))
    if (const auto fields = FieldsIn(text))
      if (const auto line = LineOf(*fields))
        lines.push_back(*line);
  return lines;
}

std::optional<QString> Journal::forget(size_t count) {
  const std::vector<RecordLine> all = lines();
  if (count >= all.size()) {
    QFile file(path_);
    if (file.exists() && !file.remove())
      return file.errorString();
    return std::nullopt;
  }
  QByteArray rest;
  for (size_t i = count; i < all.size(); ++i)
    rest += CsvOf(FieldsOf(all[i]));
  return platform::ReplaceFileWhole(path_, rest);
}

} // namespace kelvaup::fleet
