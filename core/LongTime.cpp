#include "core/LongTime.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>

namespace kelvaup::core {

namespace {
bool traceFormat = false;

// The locale's long time format without its time zone ("t"): a time of day in the log needs
// none, and the zone's name is noise ("12:05:18 UTC").
QString TimeFormatWithoutZone() {
  QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  static const QRegularExpression zone(QStringLiteral("\\s*(?<![\\w'])t+(?![\\w'])"));
  return format.remove(zone).trimmed();
}
} // namespace

QString CurrentLongTime() {
  const QTime now = QTime::currentTime();
  return traceFormat ? now.toString(QStringLiteral("hh:mm:ss.zzz"))
                     : QLocale::system().toString(now, TimeFormatWithoutZone());
}

void UseTraceTimeFormat() {
  traceFormat = true;
}

void UseSystemTimeFormat() {
  traceFormat = false;
}

} // namespace kelvaup::core
