#include "LongTime.h"

#include <QLocale>
#include <QTime>

namespace {
bool traceFormat = false;
}

QString CurrentLongTime() {
  const QTime now = QTime::currentTime();
  return traceFormat ? now.toString(QStringLiteral("hh:mm:ss.zzz"))
                     : QLocale::system().toString(now, QLocale::LongFormat);
}

void UseTraceTimeFormat() {
  traceFormat = true;
}

void UseSystemTimeFormat() {
  traceFormat = false;
}
