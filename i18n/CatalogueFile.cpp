#include "i18n/CatalogueFile.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace kelvaup::i18n {

namespace {

// Turns the escapes of a row's text into the characters they stand for.
// Returns an empty optional with `problem` set when the text is malformed.
std::optional<QString> unescape(QStringView text, QString &problem) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A raw tab inside the text is refused here too, reported as U+0009.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
      problem = QStringLiteral("control character U+%1 in the text; write it as an escape")
                    .arg(c.unicode(), 4, 16, QLatin1Char('0'));
      return std::nullopt;
    }
    if (c != u'\\') {
      out += c;
      continue;
    }
    // Steps onto the character after the backslash; the loop's own ++i then passes it, so a\tb
    // becomes a, tab, b.
    if (++i == text.size()) {
      problem = QStringLiteral("backslash at the end of the line; write \\\\ for a backslash");
      return std::nullopt;
    }
    switch (text[i].unicode()) {
    case u'r':
      out += u'\r';
      break;
    case u'n':
      out += u'\n';
      break;
    case u't':
      out += u'\t';
      break;
    case u'\\':
      out += u'\\';
      break;
    default:
      problem = QStringLiteral("unknown escape \\%1").arg(text[i]);
      return std::nullopt;
    }
  }
  return out;
}

// ASCII digits only: QChar::isDigit also accepts digits of other scripts, for which subtracting
// '0' would give a wrong row index.
bool isDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

} // namespace

CatalogueFile ParseCatalogue(QByteArrayView bytes, const QString &name) {
  CatalogueFile file;
  std::array<int, kRowCount> definedOnLine{};
  int lineNumber = 0;
  for (QByteArrayView rest = bytes; !rest.isEmpty();) {
    const qsizetype end = rest.indexOf('\n');
    QByteArrayView raw = end < 0 ? rest : rest.first(end);
    rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
    ++lineNumber;
    if (raw.endsWith('\r'))
      raw.chop(1);
    const auto fail = [&](const QString &problem) {
      file.errors << QStringLiteral("%1:%2: %3").arg(name).arg(lineNumber).arg(problem);
    };

    // A fresh decoder per line: it drops a leading byte-order mark and reports bad UTF-8.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString line = decoder(raw);
    if (decoder.hasError()) {
      fail(QStringLiteral("not valid UTF-8"));
      continue;
    }
    if (line.isEmpty() || line.startsWith(u'#'))
      continue;
    const qsizetype tab = line.indexOf(u'\t');
    const QStringView number = QStringView(line).first(tab < 0 ? 0 : tab);
    if (number.size() < 2 || number.size() > 3 || !std::ranges::all_of(number, isDigit)) {
      fail(QStringLiteral("expected a row number of two or three digits and a tab"));
      continue;
    }
    const int row = number.toInt();
    QString problem;
    const std::optional<QString> text = unescape(QStringView(line).sliced(tab + 1), problem);
    if (row >= kRowCount) {
      fail(QStringLiteral("row %1 is past the last message, %2").arg(row).arg(kRowCount - 1));
    } else if (!text) {
      fail(problem);
    } else if (text->isEmpty()) {
      fail(QStringLiteral("row %1 has no text; leave the row out instead").arg(row));
    } else if (definedOnLine[row] != 0) {
      fail(QStringLiteral("row %1 already given on line %2").arg(row).arg(definedOnLine[row]));
    } else {
      file.rows[row] = *text;
      definedOnLine[row] = lineNumber;
    }
  }
  return file;
}

CatalogueFile ReadCatalogue(const QString &path) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) {
    CatalogueFile file;
    file.errors << QStringLiteral("%1: cannot open: %2").arg(path, in.errorString());
    return file;
  }
  return ParseCatalogue(in.readAll(), path);
}

// The names must stay in LanguageIndex order: 1 gives :/i18n/ger.txt. An index outside the array
// makes at() throw std::out_of_range.
QString CataloguePath(int language) {
  static constexpr std::array<const char *, kLanguageCount> names = {"eng", "ger", "nor",
                                                                     "tur", "spa", "por"};
  return QStringLiteral(":/i18n/%1.txt").arg(QLatin1String(names.at(language)));
}

} // namespace kelvaup::i18n
