/*
 * Formats catalogue texts and, in the other direction, describes what a formatted text can look
 * like. One regular expression defines what counts as a placeholder for all functions here, so
 * filling, matching and comparing agree. Anything it does not match, such as a lone % or %5d
 * without a dot, is plain text.
 */
#include "i18n/FormatText.h"

#include <QRegularExpression>

#include <algorithm>

namespace kelvaup::i18n {

namespace {

// Group 1 is the width, group 2 the least number of digits, group 3 the kind. Matching runs left
// to right, so %%s is a percent sign followed by an s.
const QRegularExpression kPlaceholder(QStringLiteral("%(?:(\\d+)\\.(\\d+))?([sdu%])"));
// No catalogue text needs more; a damaged one must not ask for a string of gigabytes.
constexpr int kMaxFieldWidth = 32;

int FieldNumber(const QString &digits, int absent) {
  return digits.isEmpty() ? absent : std::min(digits.toInt(), kMaxFieldWidth);
}

} // namespace

QString FormatText(const QString &format, const QVariantList &args) {
  QString out;
  auto arg = args.begin();
  qsizetype last = 0;
  for (auto it = kPlaceholder.globalMatch(format); it.hasNext();) {
    const auto m = it.next();
    out += format.mid(last, m.capturedStart() - last);
    last = m.capturedEnd();
    const QChar kind = m.captured(3).front();
    if (kind == QLatin1Char('%')) {
      out += QLatin1Char('%');
      continue;
    }
    // With the arguments used up, the placeholder vanishes from the output; surplus arguments are
    // ignored.
    if (arg == args.end())
      continue;
    const QVariant value = *arg++;
    if (kind == QLatin1Char('s')) {
      out += value.toString();
      continue;
    }
    // %w.pu: at least p digits, right-aligned in w characters.
    const int digits = FieldNumber(m.captured(2), 1);
    const int width = FieldNumber(m.captured(1), 0);
    const QString number = kind == QLatin1Char('u') ? QString::number(value.toULongLong())
                                                    : QString::number(value.toLongLong());
    // The sign is set aside so that the zeros go between it and the digits: -7 with %5.2d becomes
    // 07, then -07, then two spaces and -07.
    const bool negative = number.startsWith(QLatin1Char('-'));
    QString magnitude = negative ? number.mid(1) : number;
    magnitude = magnitude.rightJustified(digits, QLatin1Char('0'));
    out += (negative ? QStringLiteral("-") + magnitude : magnitude)
               .rightJustified(width, QLatin1Char(' '));
  }
  out += format.mid(last);
  return out;
}

// "%s: done" becomes .* and the escaped rest between ^ and $. Arguments may contain line breaks,
// so the caller must let the dot match them.
QString FormattedPattern(const QString &format) {
  QString pattern = QStringLiteral("^");
  qsizetype last = 0;
  for (auto it = kPlaceholder.globalMatch(format); it.hasNext();) {
    const auto m = it.next();
    pattern += QRegularExpression::escape(format.mid(last, m.capturedStart() - last));
    last = m.capturedEnd();
    pattern += m.captured(3) == QLatin1String("%") ? QStringLiteral("%") : QStringLiteral(".*");
  }
  return pattern + QRegularExpression::escape(format.mid(last)) + QLatin1Char('$');
}

QStringList Placeholders(const QString &text) {
  QStringList found;
  for (auto it = kPlaceholder.globalMatch(text); it.hasNext();)
    if (const QString p = it.next().captured(); p != QLatin1String("%%"))
      found << p;
  return found;
}

bool KeepsPlaceholders(const QString &translation, const QString &english) {
  const QStringList own = Placeholders(translation);
  const QStringList original = Placeholders(english);
  // The size test must come first, or std::equal could read past the end of original. For %s, %u,
  // %s in English, a translation with %s, %u passes and one starting with %u fails.
  return own.size() <= original.size() && std::equal(own.begin(), own.end(), original.begin());
}

} // namespace kelvaup::i18n
