#include "platform/NetworkAddressing.h"

#include "core/BoxConstants.h"
#include "core/Ipv4Address.h"
#include "platform/ArpTable.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <stdexcept>

namespace kelvaup::platform {

QStringList ListLocalAddresses() {
  QStringList addresses;
  for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
    if (!nic.flags().testFlag(QNetworkInterface::IsUp))
      continue;
    for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
      const QHostAddress ip = entry.ip();
      if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
        continue;
      if (!addresses.contains(ip.toString()))
        addresses.append(ip.toString());
    }
  }
  return addresses;
}

QString DeriveBoxAddress(const QString &pcIp) {
  // Only the last part is read; the first three are kept as typed.
  const std::optional<uint32_t> address = core::ReadIpv4Address(pcIp);
  if (!address)
    throw std::invalid_argument(
        QStringLiteral("'%1' is not a valid IPv4 address").arg(pcIp).toStdString());
  const uint32_t n = *address & 0xFF;
  return pcIp.section(QLatin1Char('.'), 0, 2) + QLatin1Char('.') +
         QString::number(n > 245 ? 11 : n + 10);
}

QString MacFromArpTable(const QString &tableText, uint32_t target) {
  // Columns: IP address, HW type, Flags, HW address, Mask, Device; the first line is a header.
  QString mac;
  const QStringList lines = tableText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList fields = lines[i].simplified().split(QLatin1Char(' '));
    bool ok = false;
    if (fields.size() < 4 || QHostAddress(fields[0]).toIPv4Address(&ok) != target || !ok)
      continue;
    // An entry still being resolved shows 00:00:00:00:00:00, the text for "no address".
    mac = fields[3].toUpper().replace(QLatin1Char(':'), QLatin1Char('-'));
  }
  return mac;
}

QString MacForAddress(uint32_t address) {
  const std::optional<QString> table = ReadArpTable();
  return table ? MacFromArpTable(*table, address) : QString();
}

bool IsMakerMac(const QString &mac) {
  return mac.left(8) == QLatin1String(core::MakerOui);
}

} // namespace kelvaup::platform
