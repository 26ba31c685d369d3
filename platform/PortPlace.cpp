#include "platform/PortPlace.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace kelvaup::platform {

namespace {

// The name in folder whose link leads to the same device as port; empty for none.
QString LinkTo(const QString &port, const QString &folder) {
  const QString device = QFileInfo(port).canonicalFilePath();
  if (device.isEmpty())
    return {};
  const QFileInfoList links = QDir(folder).entryInfoList(QDir::System | QDir::Files, QDir::Name);
  for (const QFileInfo &link : links)
    if (link.canonicalFilePath() == device)
      return link.absoluteFilePath();
  return {};
}

// The device's name in the tty class: the port's own, or the one it links to (a stable name).
QString TtyName(const QString &port) {
  const QString device = QFileInfo(port).canonicalFilePath();
  return QFileInfo(device.isEmpty() ? port : device).fileName();
}

// A WriteMemory packet of 1 KiB with its framing, at 115200 baud 8N1.
constexpr int kPacketLineMs = 90;

} // namespace

int LatencyCostPercent(int ms) {
  return ms <= 0 ? 0 : (ms * 100 + (kPacketLineMs + ms) / 2) / (kPacketLineMs + ms);
}

QString AdapterText(const PortPlace &place) {
  QStringList parts;
  for (const QString &part : {place.description, place.usbId, place.driver})
    if (!part.isEmpty())
      parts << part;
  if (place.latencyMs)
    parts << i18n::FormatText(i18n::Text(i18n::Msg::AdapterLatency), {*place.latencyMs});
  return parts.join(QStringLiteral("  "));
}

QString DescriptionAndUsbId(const PortPlace &place) {
  PortPlace shown;
  shown.description = place.description;
  shown.usbId = place.usbId;
  return AdapterText(shown);
}

QString SysfsLatencyFile(const QString &port, const QString &ttyFolder) {
  return ttyFolder + QLatin1Char('/') + TtyName(port) + QStringLiteral("/device/latency_timer");
}

PortPlace SysfsAdapterOfPort(const QString &port, const QString &ttyFolder) {
  PortPlace place;
  const QString device = ttyFolder + QLatin1Char('/') + TtyName(port) + QStringLiteral("/device");
  // The driver is a link to its folder in the bus's drivers.
  const QString driver = QFileInfo(device + QStringLiteral("/driver")).symLinkTarget();
  if (!driver.isEmpty())
    place.driver = QFileInfo(driver).fileName();
  QFile latency(SysfsLatencyFile(port, ttyFolder));
  // The driver's own file: a number of milliseconds, 0 to 255, and a line end.
  if (latency.open(QIODevice::ReadOnly)) {
    bool number = false;
    const int ms = latency.read(16).trimmed().toInt(&number);
    if (number && ms >= 0 && ms <= 255)
      place.latencyMs = ms;
  }
  return place;
}

PortPlace LinkedPlaceOfPort(const QString &port, const QString &serialFolder) {
  PortPlace place;
  place.socket = LinkTo(port, serialFolder + QStringLiteral("/by-path"));
  place.adapter = LinkTo(port, serialFolder + QStringLiteral("/by-id"));
  return place;
}

} // namespace kelvaup::platform
