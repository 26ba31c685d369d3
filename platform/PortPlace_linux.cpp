#include "platform/PortPlace.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace kelvaup::platform {

namespace {

const QString kTtyClass = QStringLiteral("/sys/class/tty");

} // namespace

PortPlace PlaceOfPort(const QString &port) {
  PortPlace place = LinkedPlaceOfPort(port, QStringLiteral("/dev/serial"));
  const PortPlace adapter = SysfsAdapterOfPort(port, kTtyClass);
  place.driver = adapter.driver;
  place.latencyMs = adapter.latencyMs;
  // The port may be given by one of its stable names: the device is what counts.
  const QString device = QFileInfo(port).canonicalFilePath();
  for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
    if (device.isEmpty() || QFileInfo(info.systemLocation()).canonicalFilePath() != device)
      continue;
    place.description = info.description();
    if (info.hasVendorIdentifier() && info.hasProductIdentifier())
      place.usbId = QStringLiteral("%1:%2")
                        .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                        .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
    break;
  }
  return place;
}

std::optional<int> AdapterLatency(const QString &port) {
  return SysfsAdapterOfPort(port, kTtyClass).latencyMs;
}

QString LatencyAdvice(const QString &port, std::optional<int> latencyMs) {
  if (!latencyMs || *latencyMs <= kFastAdapterMs)
    return {};
  return i18n::FormatText(
      i18n::Text(i18n::Msg::AdapterLatencyLinux),
      {port, *latencyMs, LatencyCostPercent(*latencyMs), SysfsLatencyFile(port, kTtyClass)});
}

} // namespace kelvaup::platform
