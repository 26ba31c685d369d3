/*
 * Joins the system's ports with the names from the environment, then applies the platform's sort
 * to the whole list.
 */
#include "platform/SerialPorts.h"

#include "platform/SerialEnumeration.h"

#include <QDir>
#include <QRegularExpression>

namespace kelvaup::platform {

std::optional<QStringList> ListSerialPorts() {
  std::optional<QStringList> ports = SystemSerialPorts();
  if (!ports)
    return std::nullopt;

  const QString extra = qEnvironmentVariable("KELVAUP_PORTS");
  const QRegularExpression separators(
      QStringLiteral("[,%1]").arg(QRegularExpression::escape(QDir::listSeparator())));
  *ports << extra.split(separators, Qt::SkipEmptyParts);

  SortPortNames(*ports);
  // The first of equal names stays, so the sorted order survives.
  ports->removeDuplicates();
  return ports;
}

} // namespace kelvaup::platform
