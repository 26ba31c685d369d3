#include "cli/CliHost.h"

#include "cli/EventNames.h"
#include "core/LogText.h"
#include "i18n/Messages.h"
#include "platform/ComPort.h"
#include "platform/Terminal.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QTextStream>

namespace kelvaup::cli {

using core::LogText;
using core::MessageKind;
using core::Question;
using core::SessionFailure;
using core::SessionState;
using i18n::Msg;
using i18n::Text;

namespace {
constexpr int kRedrawMs = 100;
constexpr int kTickMs = 1000;            // the step's time is shown in seconds
constexpr qint64 kPlainLineGapMs = 5000; // plain progress lines at most this often
const QString kProgram = QStringLiteral("kelvaup-cli: ");
} // namespace

CliHost::CliHost(CliOutput &output, bool showLog)
    : output(output), console(TheConsole().mode(Stream::Err)),
      terminal(!output.json() && console.console), logShown(showLog || !terminal) {
  sinceStatus.start();
  if (!terminal)
    return;
  ticker.setInterval(kTickMs);
  // Progress moves the line itself; redrawn between its steps, the speed would only jitter.
  QObject::connect(&ticker, &QTimer::timeout, [this] {
    if (progressSinceStatus)
      return;
    drawStatusLine();
  });
  ticker.start();
}

bool CliHost::CanAsk(bool json) {
  return !json && platform::StdinIsTerminal();
}

void CliHost::takeLineOff() {
  if (lineShown)
    Print(Stream::Err,
          console.escapeCodes
              ? QStringLiteral("\r\033[K")
              : QLatin1Char('\r') + QString(lineWidth, QLatin1Char(' ')) + QLatin1Char('\r'));
  lineShown = false;
  lineWidth = 0;
}

void CliHost::print(const QString &text) {
  takeLineOff();
  Print(Stream::Err, TerminalText(text));
  drawStatusLine();
}

Rate CliHost::rate() const {
  return RateOf(position - minimum, maximum - minimum, firstStep - minimum, sinceStart);
}

void CliHost::progressEvent() {
  const Rate now = rate();
  const auto orNull = [](const std::optional<qint64> &v) {
    return v ? QJsonValue(*v) : QJsonValue();
  };
  output.event(QStringLiteral("progress"),
               {{QStringLiteral("done"), now.done},
                {QStringLiteral("total"), now.total},
                {QStringLiteral("bytes_per_second"), orNull(now.perSecond)},
                {QStringLiteral("seconds_left"), orNull(now.secondsLeft)}});
}

void CliHost::drawStatusLine() {
  if (!terminal)
    return;
  Phase phase;
  phase.elapsedMs = sinceStatus.elapsed();
  if (sessionState == SessionState::WaitingForPowerOn && switchOnTimeoutS > 0)
    phase.switchOnTimeoutS = switchOnTimeoutS;
  if (progressSinceStatus)
    phase.run = rate();
  const QString line = StatusLineText(statusText, phase, TerminalColumns() - 1);
  if (line.isEmpty())
    return;
  // Without escape codes blanks cover what is left of a longer line, and the line is written
  // once more so that the cursor stands at its end.
  const qsizetype shorter = std::max<qsizetype>(lineWidth - line.size(), 0);
  if (console.escapeCodes)
    Print(Stream::Err, QStringLiteral("\r\033[K") + line);
  else if (shorter == 0)
    Print(Stream::Err, QLatin1Char('\r') + line);
  else
    Print(Stream::Err,
          QLatin1Char('\r') + line + QString(shorter, QLatin1Char(' ')) + QLatin1Char('\r') + line);
  lineShown = true;
  lineWidth = line.size();
  sinceDrawn.start();
}

void CliHost::plainProgress() {
  const Rate now = rate();
  if (now.total <= 0)
    return;
  const qint64 tenths = now.done * 10 / now.total;
  if (tenths <= plainTenths || sincePlainLine.elapsed() < kPlainLineGapMs)
    return;
  plainTenths = tenths;
  sincePlainLine.start();
  print(QStringLiteral("progress:%1\n").arg(ProgressText(now)));
}

void CliHost::writeLog(int level, const QString &text, bool newline) {
  if (!logShown)
    return;
  const std::optional<QString> out = LogText(text, newline);
  if (!out)
    return;
  if (pending.isEmpty())
    pendingLevel = level;
  pending += TerminalText(*out);
  // Everything up to the last newline goes out and the rest waits. With "ab" pending, adding
  // "c\nde" sends "abc\n" and keeps "de".
  const qsizetype end = pending.lastIndexOf(QLatin1Char('\n'));
  if (end < 0)
    return;
  logLines(pending.left(end + 1));
  pending.remove(0, end + 1);
}

void CliHost::addLogLine(const QString &text) {
  if (!logShown)
    return;
  // A line of its own: an unfinished log line ends first.
  const QString unfinished = pending.isEmpty() ? QString() : pending + QLatin1Char('\n');
  pending.clear();
  if (!unfinished.isEmpty())
    logLines(unfinished);
  pendingLevel = 0;
  logLines(text + QLatin1Char('\n'));
  lastLogLine = text;
}

void CliHost::logLines(const QString &text) {
  if (!output.json()) {
    print(text);
    return;
  }
  for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    output.event(QStringLiteral("log"),
                 {{QStringLiteral("level"), pendingLevel}, {QStringLiteral("text"), line}});
}

void CliHost::setStatus(const QString &text) {
  const QString shown = TerminalText(text).simplified();
  if (shown != statusText) {
    // A new step: its own time, and no bar until it reports progress of its own.
    sinceStatus.start();
    progressSinceStatus = false;
  }
  if (output.json()) {
    if (shown != statusText && !shown.isEmpty())
      output.event(QStringLiteral("status"), {{QStringLiteral("text"), shown}});
    statusText = shown;
    return;
  }
  statusText = shown;
  if (terminal) {
    drawStatusLine();
  } else if (!text.isEmpty()) {
    print(QStringLiteral("status: %1\n").arg(statusText));
  }
}

void CliHost::setProgressRange(int min, int max) {
  minimum = min;
  maximum = max;
}

void CliHost::setProgress(int value) {
  if (value <= minimum || value < position)
    sinceStart.invalidate(); // a new run of the bar
  if (value > minimum && !sinceStart.isValid()) {
    sinceStart.start(); // its first step
    firstStep = value;
    sincePlainLine.start();
    plainTenths = 0;
  }
  if (value > minimum)
    progressSinceStatus = true;
  const bool news = value != position;
  position = value;
  // Events as often as a terminal is redrawn; the last step of a run always.
  if (output.json() && news &&
      (!sinceDrawn.isValid() || sinceDrawn.elapsed() >= kRedrawMs || position >= maximum)) {
    progressEvent();
    sinceDrawn.start();
  }
  if (terminal &&
      (!sinceDrawn.isValid() || sinceDrawn.elapsed() >= kRedrawMs || position >= maximum))
    drawStatusLine();
  if (!terminal && !output.json() && news)
    plainProgress();
}

void CliHost::setPanel(int, const QString &) {
  // The status line works out speed and time left itself.
}

void CliHost::doEvents() {
  QCoreApplication::processEvents();
}

void CliHost::setSessionState(SessionState state, SessionFailure failure) {
  if (state != sessionState || failure != SessionFailure::None)
    output.event(QStringLiteral("state"), {{QStringLiteral("state"), StateName(state)},
                                           {QStringLiteral("failure"), FailureName(failure)}});
  sessionState = state;
  if (terminal) // the wait for the switch-on shows its time-out at once
    drawStatusLine();
  sessionFailure = failure;
  if (state == SessionState::BoxRestarted) {
    ++restarts;
    // The session logs it; a terminal that shows no log is told here.
    if (!logShown)
      print(Text(Msg::BoxRestartedDuringUpload) + QLatin1Char('\n'));
  }
}

bool CliHost::askYesNo(Question id, const QString &text, MessageKind) {
  bool yes = false;
  if (id == Question::EraseRest)
    yes = eraseRest;
  else if (answers != Answer::Ask)
    yes = answers == Answer::Yes;
  else if (CanAsk(output.json()))
    return readAnswer(text);
  output.event(QStringLiteral("question"), {{QStringLiteral("id"), QuestionName(id)},
                                            {QStringLiteral("text"), TerminalText(text)},
                                            {QStringLiteral("answer"), yes}});
  if (!output.json())
    print(QStringLiteral("%1 -> %2\n").arg(text, Text(yes ? Msg::AnswerYes : Msg::AnswerNo)));
  return yes;
}

// The status line is off while the question and its choices stand on lines of their own; the
// answer's line end (echoed by the terminal) leaves them there, and the status line comes back
// below.
bool CliHost::readAnswer(const QString &question) {
  takeLineOff();
  Print(Stream::Err, TerminalText(question) + QStringLiteral(" [y/N] "));
  QTextStream in(stdin);
  const QString answer = in.readLine();
  if (answer.isNull()) // the input ended: no line end came to keep the question on its lines
    Print(Stream::Err, QStringLiteral("\n"));
  const bool yes = answer.trimmed().toLower().startsWith(QLatin1Char('y'));
  sinceStatus.start(); // the time the user took is not the step's
  drawStatusLine();
  return yes;
}

void CliHost::message(const QString &text, MessageKind kind) {
  // Kept in every mode, because CliSession::RunUntil ends its wait as soon as lastError is set.
  if (kind == MessageKind::Error)
    lastError = text;
  if (output.json()) {
    output.event(QStringLiteral("message"), {{QStringLiteral("kind"), KindName(kind)},
                                             {QStringLiteral("text"), TerminalText(text)}});
    if (kind == MessageKind::Error)
      output.failure(text);
    return;
  }
  switch (kind) {
  case MessageKind::Error:
    reportFailure(text);
    return;
  case MessageKind::Warning:
    print(QStringLiteral("warning: ") + text + QLatin1Char('\n'));
    return;
  default:
    print(text + QLatin1Char('\n'));
  }
}

void CliHost::reportFailure(const QString &text) {
  // failure() must run in JSON mode too, since it records the text for the result line; only the
  // printing is skipped.
  if (output.failure(text) && !output.json())
    print(kProgram + text + QLatin1Char('\n'));
}

void CliHost::found(const QString &text) {
  // stdout and stderr may share one terminal, so the result must start on a fresh row.
  finishLine();
  output.found(text);
}

void CliHost::say(const QString &text) {
  print(text + QLatin1Char('\n'));
}

void CliHost::modelFound(const QString &model) {
  output.event(QStringLiteral("model"), {{QStringLiteral("model"), model}});
}

void CliHost::closingLine(const QString &text) {
  // Once is enough: a log on show has the job's closing line already (time-stamped).
  if (output.json() || (logShown && lastLogLine.endsWith(text)))
    return;
  finishLine();
  Print(Stream::Err, TerminalText(text) + QLatin1Char('\n'));
}

void CliHost::finishLine() {
  ticker.stop(); // the line stays as it stands
  if (!lineShown)
    return;
  Print(Stream::Err, QStringLiteral("\n"));
  lineShown = false;
  lineWidth = 0;
}

} // namespace kelvaup::cli
