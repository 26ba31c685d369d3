#include "NetworkAddressing.h"

#include "BoxConstants.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>

#include <stdexcept>

namespace {
[[noreturn]] void conversionError(const QString &text) {
  throw std::invalid_argument(QStringLiteral("'%1' is not a valid IPv4 address").arg(text).toStdString());
}

int decimalPart(const QString &part, const QString &whole) {
  bool ok = false;
  const int value = part.toInt(&ok, 10);
  if (!ok)
    conversionError(whole);
  return value;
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
  qsizetype dot = -1;
  for (int i = 0; i < 3; ++i) {
    dot = pcIp.indexOf(QLatin1Char('.'), dot + 1);
    if (dot < 0)
      conversionError(pcIp);
  }
  const int n = decimalPart(pcIp.mid(dot + 1), pcIp);
  return pcIp.left(dot + 1) + QString::number(n + 10 > 255 ? 11 : n + 10);
}

uint32_t AddressFromText(const QString &address) {
  QString rest = address;
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value = (value << 8) | (static_cast<uint32_t>(decimalPart(FetchToken(rest, QLatin1Char('.'), true), address)) & 0xFF);
  return value;
}

bool PingHost(const QString &address, int timeoutMs, QString *reason) {
  (void)address;
  (void)timeoutMs;
  (void)reason;
  return false;
}

bool doPing(const QString &address, int timeoutMs, QString *reason) {
  try {
    return PingHost(address, timeoutMs, reason);
  } catch (const std::exception &) {
    return false;
  }
}

QString MacFromArpTable(const QString &tableText, const QString &address) {
  (void)tableText;
  (void)address;
  return {};
}

QString MacForAddress(const QString &address) {
  QFile table(QStringLiteral("/proc/net/arp"));
  if (!table.open(QIODevice::ReadOnly))
    return {};
  return MacFromArpTable(QString::fromLatin1(table.readAll()), address);
}

bool IsMakerMac(const QString &mac) { return mac.left(8) == QLatin1String(MakerOui); }
