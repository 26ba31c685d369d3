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
  // Splits at the first '=' only: "A=b=c" sets A to "b=c".
  for (const QString &entry : environment)
    env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
  cli.setProcessEnvironment(env);
  QStringList command = program;
  command << CliPath() << arguments;
  // With no wrapper program the first entry is the CLI itself. start() takes the list by
  // reference, so it sees it without that entry.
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
  TerminalCli cli(arguments, false);
  cli.finish();
  return QString::fromLocal8Bit(cli.shown);
}

TerminalCli::TerminalCli(const QStringList &arguments, bool stdinToo)
    : pty_(std::make_unique<PtyPair>()) {
  terminal_ = ::open(pty_->slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  if (terminal_ < 0)
    return;
  const int terminal = terminal_;
  process_.setChildProcessModifier([terminal, stdinToo] {
    ::dup2(terminal, STDERR_FILENO);
    if (stdinToo)
      ::dup2(terminal, STDIN_FILENO);
  });
  process_.start(CliPath(), arguments);
  process_.closeWriteChannel();
}

TerminalCli::~TerminalCli() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished();
  }
  if (terminal_ >= 0)
    ::close(terminal_);
}

void TerminalCli::drain() {
  shown += pty_->readAvailable();
}

bool TerminalCli::waitFor(const QByteArray &text, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // Drained while it runs: a full pty would stop the program.
  for (drain(); !shown.contains(text); drain()) {
    if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
      return false;
    process_.waitForFinished(50);
  }
  return true;
}

void TerminalCli::type(const QByteArray &keys) {
  if (::write(pty_->master, keys.constData(), size_t(keys.size())) != keys.size())
    shown += "<typing failed>";
}

int TerminalCli::finish(int timeoutMs) {
  if (terminal_ < 0)
    return -1; // never started: no terminal
  const QDeadlineTimer deadline(timeoutMs);
  while (process_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    process_.waitForFinished(100);
    drain();
  }
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished();
    drain();
    return -1;
  }
  drain();
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QList<QJsonObject> EventLines(const QString &out, QString &bad) {
  QList<QJsonObject> events;
  for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    // bad is only appended to, so the caller passes in an empty string.
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object().value(QStringLiteral("event")).isString())
      bad += line + QLatin1Char('\n');
    else
      events << document.object();
  }
  return events;
}

LiveCli::LiveCli(const QStringList &arguments, bool ownGroup) : ownGroup_(ownGroup) {
  process_.setReadChannel(QProcess::StandardOutput);
  if (ownGroup)
    process_.setChildProcessModifier([] { ::setsid(); });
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
  // Waits only when nothing is buffered, since waitForReadyRead waits for new data.
  if (process_.bytesAvailable() == 0 && process_.state() != QProcess::NotRunning)
    process_.waitForReadyRead(timeoutMs);
  pending_ += process_.readAllStandardOutput();
  const qsizetype before = events.size();
  // Only whole lines are decoded; an unfinished one stays in pending_ for the next call. Lines
  // that are not events are dropped here.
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
    // Events passed over are not looked at again: after A, B, C, a wait for B leaves seen_ at 2,
    // and a later wait for A misses the first one. They remain in events.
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
  // Takes in the output that arrived since the last waitFor, so events is complete.
  readLines(0);
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void LiveCli::interrupt(int signal) {
  const auto pid = pid_t(process_.processId());
  ::kill(ownGroup_ ? -pid : pid, signal);
}

bool IsEvent(const QJsonObject &event, const QString &kind, const QJsonObject &fields) {
  if (event.value(QStringLiteral("event")).toString() != kind)
    return false;
  // Extra fields in the event are ignored; a missing one counts as different.
  for (auto field = fields.begin(); field != fields.end(); ++field)
    if (event.value(field.key()) != field.value())
      return false;
  return true;
}
