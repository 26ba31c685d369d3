/*
 * Shapes one log call's text into what is appended.
 */
#include "core/LogText.h"

#include "core/LongTime.h"

namespace kelvaup::core {

std::optional<QString> LogText(const QString &text, bool newline) {
  QString out = text;
  if (text.startsWith(QLatin1String("server:")) || text.startsWith(QLatin1String("client"))) {
    // Comes before the time is read, so the first trace line already shows milliseconds.
    UseTraceTimeFormat();
    out = CurrentLongTime() + QLatin1Char(' ') + text;
  }
  // With newline set, a lone "\r" gives two line ends.
  if (out == QLatin1String("\r"))
    out = QStringLiteral("\r\n");
  if (out == QLatin1String("\n"))
    return std::nullopt;
  if (newline)
    out += QLatin1String("\r\n");
  return out;
}

} // namespace kelvaup::core
