#include "cli/CliHost.h"

#include "cli/EventNames.h"
#include "cli/TerminalLine.h"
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
const QString kProgram = QStringLiteral("kelvaup-cli: ");
} // namespace

bool CliHost::isTerminal() {
  return platform::StderrIsTerminal();
}

void CliHost::print(const QString &text) {
  if (lineShown)
    std::fputs("\r\033[K", stderr);
  std::fputs(TerminalText(text).toLocal8Bit().constData(), stderr);
  lineShown = false;
  drawStatusLine();
  std::fflush(stderr);
}

QString CliHost::progressText() const {
  return ProgressText(RateOf(position - minimum, maximum - minimum, sinceStart));
}

void CliHost::progressEvent() {
  const Rate rate = RateOf(position - minimum, maximum - minimum, sinceStart);
  const auto orNull = [](const std::optional<qint64> &v) {
    return v ? QJsonValue(*v) : QJsonValue();
  };
  output.event(QStringLiteral("progress"),
               {{QStringLiteral("done"), rate.done},
                {QStringLiteral("total"), rate.total},
                {QStringLiteral("bytes_per_second"), orNull(rate.perSecond)},
                {QStringLiteral("seconds_left"), orNull(rate.secondsLeft)}});
}

void CliHost::drawStatusLine() {
  if (!terminal)
    return;
  const QString line = (statusText + progressText()).left(TerminalColumns() - 1);
  if (line.isEmpty())
    return;
  std::fputs(("\r\033[K" + line).toLocal8Bit().constData(), stderr);
  lineShown = true;
  sinceDrawn.start();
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
  if (output.json()) {
    if (shown != statusText && !shown.isEmpty())
      output.event(QStringLiteral("status"), {{QStringLiteral("text"), shown}});
    statusText = shown;
    return;
  }
  statusText = shown;
  if (terminal) {
    drawStatusLine();
    std::fflush(stderr);
  } else if (!text.isEmpty()) {
    print(QStringLiteral("status: %1\n").arg(statusText));
  }
}

void CliHost::setProgressRange(int min, int max) {
  minimum = min;
  maximum = max;
}

void CliHost::setProgress(int value) {
  if (value <= minimum || value < position || !sinceStart.isValid())
    sinceStart.start(); // a new run of the bar
  const bool news = value != position;
  position = value;
  // Events as often as a terminal is redrawn; the last step of a run always.
  if (output.json() && news &&
      (!sinceDrawn.isValid() || sinceDrawn.elapsed() >= kRedrawMs || position >= maximum)) {
    progressEvent();
    sinceDrawn.start();
  }
  if (terminal &&
      (!sinceDrawn.isValid() || sinceDrawn.elapsed() >= kRedrawMs || position >= maximum)) {
    drawStatusLine();
    std::fflush(stderr);
  }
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
  else if (!output.json() && platform::StdinIsTerminal()) {
    print(text + QStringLiteral(" [y/N] "));
    QTextStream in(stdin);
    yes = in.readLine().trimmed().toLower().startsWith(QLatin1Char('y'));
    return yes;
  }
  output.event(QStringLiteral("question"), {{QStringLiteral("id"), QuestionName(id)},
                                            {QStringLiteral("text"), TerminalText(text)},
                                            {QStringLiteral("answer"), yes}});
  if (!output.json())
    print(
        QStringLiteral("%1 -> %2\n").arg(text, yes ? QStringLiteral("yes") : QStringLiteral("no")));
  return yes;
}

void CliHost::message(const QString &text, MessageKind kind) {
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
  if (output.failure(text) && !output.json())
    print(kProgram + text + QLatin1Char('\n'));
}

void CliHost::found(const QString &text) {
  finishLine();
  output.found(text);
}

void CliHost::modelFound(const QString &model) {
  output.event(QStringLiteral("model"), {{QStringLiteral("model"), model}});
}

void CliHost::finishLine() {
  if (!lineShown)
    return;
  std::fputs("\n", stderr);
  std::fflush(stderr);
  lineShown = false;
}

} // namespace kelvaup::cli
