#include "platform/SerialPorts.h"

#include "platform/SerialEnumeration.h"

#include <QDir>
#include <QRegularExpression>
#include <QSerialPortInfo>

namespace kelvaup::platform {

std::optional<QStringList> ListSerialPorts() {
  if (!CanEnumerateSerialPorts())
    return std::nullopt;

  QStringList ports;
  for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
    ports << info.systemLocation();
  const QString extra = qEnvironmentVariable("KELVAUP_PORTS");
  const QRegularExpression separators(
      QStringLiteral("[,%1]").arg(QRegularExpression::escape(QDir::listSeparator())));
  ports << extra.split(separators, Qt::SkipEmptyParts);

  ports.sort();
  ports.removeDuplicates();
  return ports;
}

} // namespace kelvaup::platform
