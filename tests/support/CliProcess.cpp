#include "tests/support/CliProcess.h"

#include "tests/support/PtyPair.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

QString CliPath() {
  return QStringLiteral(KELVAUP_CLI_PATH);
}

CliRun RunCli(const QStringList &arguments, const QStringList &environment,
              const QStringList &program, int timeoutMs) {
  QProcess cli;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString &entry : environment)
    env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
  cli.setProcessEnvironment(env);
  QStringList command = program;
  command << CliPath() << arguments;
  cli.start(command.takeFirst(), command);
  cli.closeWriteChannel();
  if (!cli.waitForFinished(timeoutMs)) {
    cli.kill();
    cli.waitForFinished();
    return {-1, {}, QStringLiteral("did not finish")};
  }
  return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
          QString::fromLocal8Bit(cli.readAllStandardOutput()),
          QString::fromLocal8Bit(cli.readAllStandardError())};
}

QString RunCliOnTerminal(const QStringList &arguments) {
  PtyPair pty;
  const int terminal = ::open(pty.slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  if (terminal < 0)
    return {};
  QProcess cli;
  cli.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
  cli.start(CliPath(), arguments);
  cli.closeWriteChannel();
  QByteArray shown;
  // Drained while it runs: a full pty would stop the program. At most two minutes.
  for (int i = 0; i < 1200 && cli.state() != QProcess::NotRunning; ++i) {
    cli.waitForFinished(100);
    shown += pty.readAvailable();
  }
  if (cli.state() != QProcess::NotRunning) {
    cli.kill();
    cli.waitForFinished();
  }
  ::close(terminal);
  shown += pty.readAvailable();
  return QString::fromLocal8Bit(shown);
}

QList<QJsonObject> EventLines(const QString &out, QString &bad) {
  QList<QJsonObject> events;
  for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object().value(QStringLiteral("event")).isString())
      bad += line + QLatin1Char('\n');
    else
      events << document.object();
  }
  return events;
}

LiveCli::LiveCli(const QStringList &arguments) {
  process_.setReadChannel(QProcess::StandardOutput);
  process_.start(CliPath(), QStringList{QStringLiteral("--json")} + arguments);
  process_.closeWriteChannel();
}

LiveCli::~LiveCli() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished();
  }
}

bool LiveCli::readLines(int timeoutMs) {
  if (process_.bytesAvailable() == 0 && process_.state() != QProcess::NotRunning)
    process_.waitForReadyRead(timeoutMs);
  pending_ += process_.readAllStandardOutput();
  const qsizetype before = events.size();
  for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
    QString bad;
    events << EventLines(QString::fromUtf8(pending_.left(end)), bad);
    pending_.remove(0, end + 1);
  }
  return events.size() > before || process_.state() != QProcess::NotRunning;
}

QJsonObject LiveCli::waitFor(const std::function<bool(const QJsonObject &)> &holds, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    for (; seen_ < events.size(); ++seen_)
      if (holds(events[seen_]))
        return events[seen_++];
    if (deadline.hasExpired() || !readLines(int(std::max<qint64>(deadline.remainingTime(), 1))))
      return {};
  }
}

int LiveCli::finish(int timeoutMs) {
  if (!process_.waitForFinished(timeoutMs)) {
    process_.kill();
    process_.waitForFinished();
    return -1;
  }
  readLines(0);
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void LiveCli::interrupt() {
  ::kill(pid_t(process_.processId()), SIGINT);
}

bool IsEvent(const QJsonObject &event, const QString &kind, const QJsonObject &fields) {
  if (event.value(QStringLiteral("event")).toString() != kind)
    return false;
  for (auto field = fields.begin(); field != fields.end(); ++field)
    if (event.value(field.key()) != field.value())
      return false;
  return true;
}
