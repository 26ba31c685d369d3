#include "CliHost.h"

#include "ComPort.h"
#include "LogText.h"

#include <QCoreApplication>
#include <QTextStream>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {
constexpr int kBarWidth = 20;
constexpr int kRedrawMs = 100;
const QString kProgram = QStringLiteral("kelvaup-cli: ");

// The catalogue's texts end lines with CR LF, the terminal with LF.
QString TerminalText(QString text) {
  return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return 80;
}

QString Duration(qint64 seconds) {
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

bool CliHost::isTerminal() {
  return ::isatty(STDERR_FILENO);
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
  const qint64 total = maximum - minimum;
  const qint64 done = position - minimum;
  if (total <= 0 || done <= 0)
    return {};
  const int filled = int(std::clamp<qint64>(done * kBarWidth / total, 0, kBarWidth));
  QString text =
      QStringLiteral("  [%1%2] %3%  %4/%5 bytes")
          .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.')))
          .arg(done * 100 / total)
          .arg(done)
          .arg(total);
  const qint64 elapsedMs = sinceStart.isValid() ? sinceStart.elapsed() : 0;
  if (elapsedMs >= 1000 && done < total) {
    const qint64 perSecond = done * 1000 / elapsedMs;
    text += QStringLiteral("  %1 KiB/s").arg(perSecond / 1024);
    if (perSecond > 0)
      text += QStringLiteral("  %1 left").arg(Duration((total - done) / perSecond));
  }
  return text;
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
  const std::optional<QString> out = LogText(level, text, newline);
  if (!out)
    return;
  pending += TerminalText(*out);
  const qsizetype end = pending.lastIndexOf(QLatin1Char('\n'));
  if (end < 0)
    return;
  print(pending.left(end + 1));
  pending.remove(0, end + 1);
}

void CliHost::addLogLine(const QString &text) {
  if (!logShown)
    return;
  // A line of its own: an unfinished log line ends first.
  const QString unfinished = pending.isEmpty() ? QString() : pending + QLatin1Char('\n');
  pending.clear();
  print(unfinished + text + QLatin1Char('\n'));
}

void CliHost::setStatus(const QString &text) {
  statusText = TerminalText(text).simplified();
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
  position = value;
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

bool CliHost::askYesNo(Question id, const QString &text, MessageKind) {
  bool yes = false;
  if (id == Question::EraseRest)
    yes = eraseRest;
  else if (answers != Answer::Ask)
    yes = answers == Answer::Yes;
  else if (::isatty(STDIN_FILENO)) {
    print(text + QStringLiteral(" [y/N] "));
    QTextStream in(stdin);
    yes = in.readLine().trimmed().toLower().startsWith(QLatin1Char('y'));
    return yes;
  }
  print(QStringLiteral("%1 -> %2\n").arg(text, yes ? QStringLiteral("yes") : QStringLiteral("no")));
  return yes;
}

void CliHost::message(const QString &text, MessageKind kind) {
  switch (kind) {
  case MessageKind::Error:
    lastError = text;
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
  if (failuresPrinted.contains(text))
    return;
  failuresPrinted.insert(text);
  print(kProgram + text + QLatin1Char('\n'));
}

void CliHost::finishLine() {
  if (!lineShown)
    return;
  std::fputs("\n", stderr);
  std::fflush(stderr);
  lineShown = false;
}

std::optional<QString> CliHost::chooseOpenFile(const QString &, const QString &) {
  return openFile.isEmpty() ? std::nullopt : std::optional<QString>(openFile);
}

std::optional<QString> CliHost::chooseSaveFile(const QString &, const QString &) {
  return saveFile.isEmpty() ? std::nullopt : std::optional<QString>(saveFile);
}

int CliHost::serialWrite(const char *data, int count) {
  return serialPort ? serialPort->write(data, count) : -1;
}
