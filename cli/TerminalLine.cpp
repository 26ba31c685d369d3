/*
 * Turns byte counts and elapsed time into speed, time left and a text progress bar, with RateOf
 * measuring and ProgressText formatting what it is given.
 */
#include "cli/TerminalLine.h"

#include "platform/Terminal.h"

#include <algorithm>

namespace kelvaup::cli {

namespace {
constexpr int kBarWidth = 20;
} // namespace

QString TerminalText(QString text) {
  return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

int TerminalColumns() {
  return platform::StderrColumns().value_or(80);
}

QString Duration(qint64 seconds) {
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

Rate RateOf(qint64 done, qint64 total, const QElapsedTimer &sinceStart) {
  Rate rate{done, total, {}, {}};
  // A timer that was never started counts as no time, which leaves speed and time left empty.
  const qint64 elapsedMs = sinceStart.isValid() ? sinceStart.elapsed() : 0;
  if (elapsedMs >= 1000 && done > 0) {
    rate.perSecond = done * 1000 / elapsedMs;
    // Below one byte a second the speed rounds to 0, which cannot be divided by.
    if (*rate.perSecond > 0)
      rate.secondsLeft = std::max<qint64>(total - done, 0) / *rate.perSecond;
  }
  return rate;
}

QString ProgressText(const Rate &rate) {
  if (rate.total <= 0 || rate.done <= 0)
    return {};
  // 1024 of 4096 fills 1024 * 20 / 4096 = 5 places. The clamp keeps the dots from going negative
  // when done passes total.
  const int filled = int(std::clamp<qint64>(rate.done * kBarWidth / rate.total, 0, kBarWidth));
  QString text =
      QStringLiteral("  [%1%2] %3%  %4/%5 bytes")
          .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.')))
          .arg(rate.done * 100 / rate.total)
          .arg(rate.done)
          .arg(rate.total);
  if (rate.perSecond && rate.done < rate.total) {
    text += QStringLiteral("  %1 KiB/s").arg(*rate.perSecond / 1024);
    if (rate.secondsLeft)
      text += QStringLiteral("  %1 left").arg(Duration(*rate.secondsLeft));
  }
  return text;
}

} // namespace kelvaup::cli
