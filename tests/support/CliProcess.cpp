#include "CliProcess.h"

#include <QProcess>

CliRun RunCli(const QStringList &arguments) {
  QProcess cli;
  cli.start(QStringLiteral(KELVAUP_CLI_PATH), arguments);
  cli.closeWriteChannel();
  if (!cli.waitForFinished(120000)) {
    cli.kill();
    cli.waitForFinished();
    return {-1, {}, QStringLiteral("did not finish")};
  }
  return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
          QString::fromLocal8Bit(cli.readAllStandardOutput()),
          QString::fromLocal8Bit(cli.readAllStandardError())};
}
