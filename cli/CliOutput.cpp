/*
 * Writes results and event lines to stdout and remembers what the closing result needs. In JSON
 * mode found lines are held back until finish, which joins them into one field; in plain mode they
 * go out at once.
 */
#include "cli/CliOutput.h"

#include "i18n/Messages.h"

#include <QJsonDocument>

#include <cstdio>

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
  std::fputs(JsonLine(fields).constData(), stdout);
  std::fflush(stdout); // a reader (the several-ports parent) acts on each line as it comes
}

void CliOutput::found(const QString &line) {
  if (json_) {
    found_ << line;
    return;
  }
  std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
}

bool CliOutput::failure(const QString &text) {
  // Stored even for a repeated text, so finish reports the latest failure.
  lastFailure_ = text;
  if (failuresTold_.contains(text))
    return false;
  failuresTold_.insert(text);
  return true;
}

int CliOutput::finish(int status) {
  const bool ok = status == 0;
  QJsonObject result{{QStringLiteral("ok"), ok}, {QStringLiteral("exit_status"), status}};
  if (!ok) {
    const int number = MessageNumberOf(lastFailure_);
    // A number of 0 is written as null.
    result.insert(QStringLiteral("message"), number ? QJsonValue(number) : QJsonValue());
    result.insert(QStringLiteral("text"), lastFailure_);
  }
  if (!found_.isEmpty())
    result.insert(QStringLiteral("output"), found_.join(QLatin1Char('\n')));
  event(QStringLiteral("result"), result);
  return status;
}

} // namespace kelvaup::cli
