#include "NetworkAddressing.h"

#include "ArpTable.h"
#include "BoxConstants.h"
#include "IcmpEcho.h"
#include "Ipv4Text.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <stdexcept>

namespace {
[[noreturn]] void conversionError(const QString &text) {
  throw std::invalid_argument(
      QStringLiteral("'%1' is not a valid IPv4 address").arg(text).toStdString());
}
} // namespace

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

QString FetchToken(QString &text, QChar separator, bool remove) {
  const qsizetype at = text.indexOf(separator);
  if (at < 0) {
    const QString all = text;
    if (remove)
      text.clear();
    return all;
  }
  const QString head = text.left(at);
  if (remove)
    text.remove(0, at + 1);
  return head;
}

QString DeriveBoxAddress(const QString &pcIp) {
  // Only the last part is read; the first three are kept as typed.
  const Ipv4Text ip = ReadIpv4Text(pcIp);
  const Ipv4TextPart &last = ip.parts[3];
  if (ip.count < 4 || !last.number)
    conversionError(pcIp);
  const int n = *last.number;
  return pcIp.left(pcIp.size() - last.text.size()) + QString::number(n > 245 ? 11 : n + 10);
}

uint32_t AddressFromText(const QString &address) {
  // Anything from a fourth dot on is ignored; a missing part is empty, so not a number.
  const Ipv4Text ip = ReadIpv4Text(address.section(QLatin1Char('.'), 0, 3));
  uint32_t value = 0;
  for (const Ipv4TextPart &part : ip.parts) {
    if (!part.number)
      conversionError(address);
    value = (value << 8) | (static_cast<uint32_t>(*part.number) & 0xFF);
  }
  return value;
}

bool PingHost(const QString &address, int timeoutMs, QString *reason) {
  return IcmpEchoAnswered(AddressFromText(address), timeoutMs, reason);
}

bool doPing(const QString &address, int timeoutMs, QString *reason) {
  try {
    return PingHost(address, timeoutMs, reason);
  } catch (const std::exception &) {
    return false;
  }
}

QString MacFromArpTable(const QString &tableText, const QString &address) {
  uint32_t target = 0;
  try {
    target = AddressFromText(address);
  } catch (const std::invalid_argument &) {
    return {};
  }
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

QString MacForAddress(const QString &address) {
  const std::optional<QString> table = ReadArpTable();
  return table ? MacFromArpTable(*table, address) : QString();
}

bool IsMakerMac(const QString &mac) {
  return mac.left(8) == QLatin1String(MakerOui);
}
