#include "CliHost.h"

#include "ComPort.h"
#include "LogText.h"

#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>

namespace {
constexpr int kBarWidth = 30;

QString KindPrefix(MessageKind kind) {
  switch (kind) {
  case MessageKind::Error:
    return QStringLiteral("error: ");
  case MessageKind::Warning:
    return QStringLiteral("warning: ");
  default:
    return QString();
  }
}
} // namespace

bool CliHost::isTerminal() {
  return ::isatty(STDERR_FILENO);
}

void CliHost::print(const QString &text) {
  if (barShown)
    std::fputs("\r\033[K", stderr);
  std::fputs(text.toLocal8Bit().constData(), stderr);
  barShown = false;
  drawBar();
  std::fflush(stderr);
}

void CliHost::drawBar() {
  if (!terminal || maximum <= minimum || position <= minimum)
    return;
  const double done = double(position - minimum) / double(maximum - minimum);
  const int filled = std::clamp(int(done * kBarWidth), 0, kBarWidth);
  const QString bar =
      QStringLiteral("[%1%2] %3% %4")
          .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char(' ')))
          .arg(int(done * 100))
          .arg(transfer);
  std::fputs(("\r\033[K" + bar).toLocal8Bit().constData(), stderr);
  barShown = true;
}

void CliHost::writeLog(int level, const QString &text, bool newline) {
  const std::optional<QString> out = LogText(level, text, newline);
  if (!out)
    return;
  pending += QString(*out).replace(QLatin1String("\r\n"), QLatin1String("\n"));
  const qsizetype end = pending.lastIndexOf(QLatin1Char('\n'));
  if (end < 0)
    return;
  print(pending.left(end + 1));
  pending.remove(0, end + 1);
}

void CliHost::addLogLine(const QString &text) {
  // A line of its own: an unfinished log line ends first.
  const QString unfinished = pending.isEmpty() ? QString() : pending + QLatin1Char('\n');
  pending.clear();
  print(unfinished + text + QLatin1Char('\n'));
}

void CliHost::setStatus(const QString &text) {
  statusText = text;
  if (!text.isEmpty())
    print(QStringLiteral("status: %1\n").arg(text));
}

void CliHost::setProgressRange(int min, int max) {
  minimum = min;
  maximum = max;
}

void CliHost::setProgress(int value) {
  position = value;
  if (terminal) {
    drawBar();
    std::fflush(stderr);
  }
}

void CliHost::setPanel(int index, const QString &text) {
  if (index == 2)
    transfer = text;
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
  if (kind == MessageKind::Error)
    lastError = text;
  print(KindPrefix(kind) + text + QLatin1Char('\n'));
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
