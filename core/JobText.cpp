#include "JobText.h"

#include "FormatText.h"
#include "Host.h"
#include "LongTime.h"
#include "Messages.h"

void LogLine(Host &host, const QString &text) {
  host.writeLog(0, CurrentLongTime() + QLatin1Char(' ') + text, true);
}

void StatusAndLog(Host &host, const QString &text) {
  host.setStatus(text);
  LogLine(host, text);
}

QString FlashingFailed(const QString &reason) {
  return FormatText(Text(Msg::HttpFlashFailed), {reason});
}

QString UploadAborted(const QString &reason) {
  return FormatText(Text(Msg::UploadAborted), {QStringLiteral("[%1]").arg(reason)});
}
