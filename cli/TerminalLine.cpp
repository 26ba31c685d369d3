#include "cli/TerminalLine.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "platform/Terminal.h"

#include <algorithm>

namespace kelvaup::cli {

using i18n::FormatText;
using i18n::Msg;
using i18n::Text;

namespace {
constexpr int kBarWidth = 20;
// Byte counts of the engine's runs are far larger: the loader alone has thousands of bytes.
constexpr qint64 kPercentRun = 100;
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

Rate RateOf(qint64 done, qint64 total, qint64 doneAtFirstStep,
            const QElapsedTimer &sinceFirstStep) {
  Rate rate{done, total, {}, {}};
  const qint64 elapsedMs = sinceFirstStep.isValid() ? sinceFirstStep.elapsed() : 0;
  if (elapsedMs >= 1000 && done > 0) {
    rate.perSecond = std::max<qint64>(done - doneAtFirstStep, 0) * 1000 / elapsedMs;
    if (*rate.perSecond > 0)
      rate.secondsLeft = std::max<qint64>(total - done, 0) / *rate.perSecond;
  }
  return rate;
}

QString ProgressText(const Rate &rate, bool bar) {
  if (rate.total <= 0 || rate.done <= 0)
    return {};
  const bool percent = rate.total == kPercentRun;
  const int filled = int(std::clamp<qint64>(rate.done * kBarWidth / rate.total, 0, kBarWidth));
  QString text = bar ? QStringLiteral("  [%1%2] ")
                           .arg(QString(filled, QLatin1Char('#')),
                                QString(kBarWidth - filled, QLatin1Char('.')))
                     : QStringLiteral("  ");
  text += QStringLiteral("%1%").arg(rate.done * 100 / rate.total);
  if (!percent)
    text += QStringLiteral("  ") +
            FormatText(Text(Msg::ProgressBytes),
                       {QString::number(rate.done), QString::number(rate.total)});
  if (rate.perSecond && rate.done < rate.total) {
    if (!percent)
      text += QStringLiteral("  %1 KiB/s").arg(*rate.perSecond / 1024);
    if (rate.secondsLeft)
      text +=
          QStringLiteral("  ") + FormatText(Text(Msg::ProgressLeft), {Duration(*rate.secondsLeft)});
  }
  return text;
}

namespace {
QString AddedText(const Phase &phase, bool bar) {
  if (phase.run) {
    const QString progress = ProgressText(*phase.run, bar);
    if (!progress.isEmpty())
      return progress;
  }
  const qint64 seconds = phase.elapsedMs / 1000;
  if (phase.switchOnTimeoutS)
    return QStringLiteral("  ") +
           FormatText(Text(Msg::ProgressOf),
                      {Duration(seconds), Duration(*phase.switchOnTimeoutS)});
  if (seconds >= 1)
    return QStringLiteral("  ") + Duration(seconds);
  return {};
}
} // namespace

QString StatusLineText(const QString &status, const Phase &phase, int columns) {
  QString added = AddedText(phase, true);
  if (status.size() + added.size() > columns)
    added = AddedText(phase, false);
  return (status.left(std::max<qsizetype>(columns - added.size(), 0)) + added).left(columns);
}

} // namespace kelvaup::cli
