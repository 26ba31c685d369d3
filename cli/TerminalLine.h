#pragma once
// What kelvaup-cli draws on a terminal line: the progress bar, count, speed and time left, or
// how long the current step has taken.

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
// sinceFirstStep runs from the run's first step, when doneAtFirstStep was done: the wait before
// it (the box's handshake before the loader goes out) is no part of the speed.
Rate RateOf(qint64 done, qint64 total, qint64 doneAtFirstStep, const QElapsedTimer &sinceFirstStep);

// "  [#####...............] 25%  1024/4096 bytes  12 KiB/s  0:03 left"; empty before the start;
// without the bar if so asked. A run of 100 steps counts percent (the box's erase and copy
// reports), not bytes: bar, percent and time left only.
QString ProgressText(const Rate &rate, bool bar = true);

// Where the engine is, as far as the status line tells beyond the engine's own status text.
struct Phase {
  qint64 elapsedMs = 0;                // since the status text last changed
  std::optional<int> switchOnTimeoutS; // while the box is waited for to be switched on
  std::optional<Rate> run;             // the progress reported since the status changed
};

// The status text and what the terminal adds: the run's progress; else, while waiting for the
// box, the time waited of the time-out; else the time the step has taken, from its first second.
// At most columns characters: a bar that does not fit goes first, then the status text is cut.
QString StatusLineText(const QString &status, const Phase &phase, int columns);

} // namespace kelvaup::cli
