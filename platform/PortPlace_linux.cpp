#include "platform/PortPlace.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace kelvaup::platform {

PortPlace PlaceOfPort(const QString &port) {
  PortPlace place = LinkedPlaceOfPort(port, QStringLiteral("/dev/serial"));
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

} // namespace kelvaup::platform
