#pragma once
// The terminal front end, on stderr. On a terminal: one status line with a progress bar, the
// count, the speed and the time left (or the time a step has taken), redrawn in place (with
// escape codes, or on a console that takes none by a carriage return and blanks); the log
// only when asked for; a question stands on lines of its own while the status line is off.
// Otherwise plain lines: the log, "status: ..." lines, a progress line now and then, no escape
// codes. Without a terminal to ask on, questions are answered from the command line's flags;
// every failure is printed once. With --json all of it becomes event lines on stdout instead
// (CliOutput) and stderr stays quiet.

#include "cli/CliOutput.h"
#include "cli/Console.h"
#include "cli/TerminalLine.h"
#include "core/Host.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

namespace kelvaup::cli {

class CliHost : public core::Host {
public:
  enum class Answer { Ask, Yes, No };

  // showLog: the time-stamped log lines appear on a terminal too (--verbose).
  CliHost(CliOutput &output, bool showLog);
  ~CliHost() override { finishLine(); }
  CliHost(const CliHost &) = delete;
  CliHost &operator=(const CliHost &) = delete;

  // Answers: every question, and the JFFS2 rule's trailing-erase question on its own.
  Answer answers = Answer::Ask;
  bool eraseRest = false;
  // Whether a question can be put to the user: on stdin's terminal, and never under --json.
  static bool CanAsk(bool json);
  // The switch-on time-out, which the status line counts towards while the box is waited for.
  int switchOnTimeoutS = 0;

  // The last error box's text and whether the program was asked to end.
  QString lastError;
  bool terminated = false;
  core::SessionState sessionState = core::SessionState::Closed;
  core::SessionFailure sessionFailure = core::SessionFailure::None;
  // How often the box restarted before its loader ran (SessionState::BoxRestarted).
  int restarts = 0;

  void writeLog(int level, const QString &text, bool newline) override;
  void setStatus(const QString &text) override;
  QString status() const { return statusText; }
  void setProgressRange(int min, int max) override;
  void setProgress(int position) override;
  void setPanel(int index, const QString &text) override;
  void repaint() override {}
  void doEvents() override;
  bool askYesNo(core::Question id, const QString &text, core::MessageKind kind) override;
  void message(const QString &text, core::MessageKind kind) override;
  void enableButtons(bool) override {}
  void setConnected(bool) override {}
  void setSessionState(core::SessionState state, core::SessionFailure failure) override;
  void clearLog() override {}
  void terminate() override { terminated = true; }
  void setPingEnabled(bool) override {}
  void setFlashEnabled(bool) override {}
  void addLogLine(const QString &text) override;

  // Prints "kelvaup-cli: text" unless that failure was printed already.
  void reportFailure(const QString &text);
  // Leaves the status line as it stands and moves on to a new line (before results on stdout).
  void finishLine();
  // What the command found, for stdout or the result event.
  void found(const QString &text);
  // A line of its own, above the status line (which stays on show below it).
  void say(const QString &text);
  // The box's model code, once known.
  void modelFound(const QString &model);
  // The line that ends the run (a job's closing line, what a stop left): on stderr, last, on a
  // terminal as in plain mode, with or without --verbose (once: a log on show has a job's line
  // already); json mode leaves it to the result.
  void closingLine(const QString &text);

private:
  // Text for stderr; the status line is taken off first and drawn again after.
  void print(const QString &text);
  // Takes the status line off the terminal, if it is shown.
  void takeLineOff();
  void drawStatusLine();
  Rate rate() const;
  // Without a terminal: a line for a long run at every tenth of it, at most one every few
  // seconds.
  void plainProgress();
  bool readAnswer(const QString &question);
  // Complete log lines, printed or sent as events.
  void logLines(const QString &text);
  void progressEvent();

  CliOutput &output;
  const ConsoleMode console; // of stderr
  const bool terminal;
  const bool logShown;
  QString statusText;
  QString pending;      // the log's unfinished line
  QString lastLogLine;  // the last line added whole
  int pendingLevel = 0; // the level its first part was written with
  int minimum = 0, maximum = 100, position = 0;
  QElapsedTimer sinceStart; // since the current progress run's first step
  int firstStep = 0;        // the position it reported
  QElapsedTimer sinceDrawn;
  QElapsedTimer sinceStatus; // of the current status text: the step's time
  bool progressSinceStatus = false;
  QElapsedTimer sincePlainLine; // the last plain progress line, or the run's start
  qint64 plainTenths = 0;       // tenths of the run told in plain lines
  QTimer ticker;                // the step's time moves on while nothing is reported
  bool lineShown = false;
  qsizetype lineWidth = 0; // of the status line on show
};

} // namespace kelvaup::cli
