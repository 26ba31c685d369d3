#include "core/LogText.h"

#include "core/LongTime.h"

#include <array>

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

const QString &LogByteText(uint8_t byte) {
  static const std::array<QString, 256> kTexts = [] {
    std::array<QString, 256> texts;
    for (int b = 0; b < 256; ++b)
      texts[size_t(b)] =
          b >= 0x20 && b < 0x7F
              ? QString(QLatin1Char(char(b)))
              : QStringLiteral("\\x") +
                    QString::number(b, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    return texts;
  }();
  return kTexts[byte];
}

} // namespace kelvaup::core
