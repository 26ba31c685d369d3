#include "FormatText.h"

#include <QRegularExpression>

QString FormatText(const QString &format, const QVariantList &args) {
  static const QRegularExpression placeholder(QStringLiteral("%(?:(\\d+)\\.(\\d+))?([sdu%])"));
  QString out;
  auto arg = args.begin();
  qsizetype last = 0;
  for (auto it = placeholder.globalMatch(format); it.hasNext();) {
    const auto m = it.next();
    out += format.mid(last, m.capturedStart() - last);
    last = m.capturedEnd();
    const QChar kind = m.captured(3).front();
    if (kind == QLatin1Char('%')) {
      out += QLatin1Char('%');
      continue;
    }
    if (arg == args.end())
      continue;
    const QVariant value = *arg++;
    if (kind == QLatin1Char('s')) {
      out += value.toString();
      continue;
    }
    // %w.pu: at least p digits, right-aligned in w characters.
    const int digits = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
    const int width = m.captured(1).isEmpty() ? 0 : m.captured(1).toInt();
    const QString number = kind == QLatin1Char('u') ? QString::number(value.toULongLong())
                                                    : QString::number(value.toLongLong());
    const bool negative = number.startsWith(QLatin1Char('-'));
    QString magnitude = negative ? number.mid(1) : number;
    magnitude = magnitude.rightJustified(digits, QLatin1Char('0'));
    out += (negative ? QStringLiteral("-") + magnitude : magnitude)
               .rightJustified(width, QLatin1Char(' '));
  }
  out += format.mid(last);
  return out;
}
