#include "platform/SerialEnumeration.h"

#include <QDir>
#include <QSerialPortInfo>

namespace kelvaup::platform {

std::optional<QStringList> SystemSerialPorts() {
  // The serial device nodes live in /dev: a /dev we cannot read hides them.
  if (!QDir(QStringLiteral("/dev")).isReadable())
    return std::nullopt;
  QStringList ports;
  for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
    ports << info.systemLocation();
  return ports;
}

void SortPortNames(QStringList &names) {
  names.sort();
}

} // namespace kelvaup::platform
