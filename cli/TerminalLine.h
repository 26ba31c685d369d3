#pragma once
// What kelvaup-cli draws on a terminal line: the progress bar, count, speed and time left.

#include <QElapsedTimer>
#include <QString>

#include <optional>

namespace kelvaup::cli {

// The catalogue's texts end lines with CR LF, the terminal with LF.
QString TerminalText(QString text);
// The width of the terminal on stderr (80 when it cannot be told).
int TerminalColumns();
// "m:ss".
QString Duration(qint64 seconds);

// How far a progress run has come and how fast; speed and time left once a second has passed.
struct Rate {
  qint64 done = 0, total = 0;
  std::optional<qint64> perSecond, secondsLeft;
};
Rate RateOf(qint64 done, qint64 total, const QElapsedTimer &sinceStart);

// "  [#####...............] 25%  1024/4096 bytes  12 KiB/s  0:03 left"; empty before the start.
QString ProgressText(const Rate &rate);

} // namespace kelvaup::cli
