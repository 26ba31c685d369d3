#include "SerialPorts.h"

#include <QDir>
#include <QRegularExpression>
#include <QSerialPortInfo>

std::optional<QStringList> ListSerialPorts() {
  // QSerialPortInfo reports no failure of its own; its device nodes live in /dev, so a /dev we
  // cannot read means the enumeration cannot be trusted.
  if (!QDir(QStringLiteral("/dev")).isReadable())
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
