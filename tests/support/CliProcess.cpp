#include "CliProcess.h"

#include "PtyPair.h"

#include <QJsonDocument>
#include <QProcess>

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
