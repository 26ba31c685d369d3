#include "JobText.h"

#include "Host.h"
#include "LongTime.h"

void LogLine(Host &host, const QString &text) {
  host.writeLog(0, CurrentLongTime() + QLatin1Char(' ') + text, true);
}

void StatusAndLog(Host &host, const QString &text) {
  host.setStatus(text);
  LogLine(host, text);
}
