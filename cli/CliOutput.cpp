#include "cli/CliOutput.h"

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/EventNames.h"
#include "i18n/Messages.h"

#include <QJsonDocument>

namespace kelvaup::cli {

using i18n::MessageNumberOf;

QByteArray JsonLine(const QJsonObject &object) {
  // Compact JSON escapes newlines inside strings, so the added one is the only line break.
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

void CliOutput::event(const QString &name, QJsonObject fields) const {
  if (!json_)
    return;
  fields.insert(QStringLiteral("event"), name);
  // Flushed: a reader (the several-ports parent) acts on each line as it comes.
  TheConsole().writeBytes(Stream::Out, JsonLine(fields));
}

void CliOutput::found(const QString &line) {
  if (json_) {
    found_ << line;
    return;
  }
  Print(Stream::Out, line + QLatin1Char('\n'));
}

bool CliOutput::failure(const QString &text) {
  // Stored even for a repeated text, so finish reports the latest failure.
  lastFailure_ = text;
  if (failuresTold_.contains(text))
    return false;
  failuresTold_.insert(text);
  return true;
}

void CliOutput::jobEnded(const core::JobFacts &facts, const QString &closingLine) {
  facts_ = FactsFields(facts, closingLine);
}

QJsonValue CliOutput::failureKindOf(int status) const {
  // A script tests the kind; the exit status decides it where it says more than the job.
  const QJsonValue jobKind = facts_.value(QStringLiteral("failure_kind"));
  return status == 0               ? QJsonValue()
         : status == kExitUsage    ? QJsonValue(QStringLiteral("bad-input"))
         : status == kExitStopped  ? QJsonValue(QStringLiteral("user-stopped"))
         : jobKind.isString()      ? jobKind
         : !failureKind_.isEmpty() ? QJsonValue(failureKind_)
                                   : QJsonValue(QStringLiteral("failed"));
}

int CliOutput::finish(int status) {
  const bool ok = status == 0;
  QJsonObject result = facts_;
  result.insert(QStringLiteral("ok"), ok);
  result.insert(QStringLiteral("exit_status"), status);
  result.insert(QStringLiteral("failure_kind"), failureKindOf(status));
  if (!ok) {
    const int number = MessageNumberOf(lastFailure_);
    result.insert(QStringLiteral("message"), number ? QJsonValue(number) : QJsonValue());
    result.insert(QStringLiteral("text"), lastFailure_);
  }
  if (!found_.isEmpty())
    result.insert(QStringLiteral("output"), found_.join(QLatin1Char('\n')));
  for (auto field = extra_.begin(); field != extra_.end(); ++field)
    result.insert(field.key(), field.value());
  event(QStringLiteral("result"), result);
  return status;
}

} // namespace kelvaup::cli
