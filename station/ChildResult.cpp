#include "station/ChildResult.h"

#include <QJsonValue>

namespace kelvaup::station {

QJsonObject MadeResult(const QProcess &child, const QByteArray &errorTail, const QString &why) {
  const int status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  QString text =
      !why.isEmpty() ? why
      : child.error() == QProcess::FailedToStart
          ? QStringLiteral("kelvaup-cli could not be started: ") + child.errorString()
          : QStringLiteral("kelvaup-cli ended without a result (exit status %1)").arg(status);
  const QByteArray lastWords = errorTail.trimmed();
  if (!lastWords.isEmpty())
    text += QStringLiteral(": ") + QString::fromLocal8Bit(lastWords.split('\n').constLast());
  return {{QStringLiteral("event"), QStringLiteral("result")},
          {QStringLiteral("ok"), false},
          {QStringLiteral("exit_status"), status},
          {QStringLiteral("message"), QJsonValue()},
          {QStringLiteral("failure_kind"), QStringLiteral("failed")},
          {QStringLiteral("text"), text}};
}

} // namespace kelvaup::station
