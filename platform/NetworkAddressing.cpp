#include "NetworkAddressing.h"

#include "BoxConstants.h"
#include "Ipv4Text.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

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

namespace {
// An ICMP echo endpoint: an unprivileged datagram socket where net.ipv4.ping_group_range
// allows it (the kernel then fills in the identifier and hands us only our replies), else a
// raw socket, which sees every ICMP packet with its IP header in front.
struct IcmpSocket {
  int fd = -1;
  bool raw = false;
  ~IcmpSocket() {
    if (fd >= 0)
      ::close(fd);
  }
};

bool openIcmp(IcmpSocket &icmp, QString *reason) {
  icmp.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (icmp.fd >= 0)
    return true;
  const int datagramError = errno;
  icmp.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  icmp.raw = true;
  if (icmp.fd >= 0)
    return true;
  if (reason)
    *reason = QStringLiteral("No ICMP echo possible: ICMP datagram socket refused (%1; see "
                             "net.ipv4.ping_group_range), raw socket refused (%2; needs root or "
                             "CAP_NET_RAW)")
                  .arg(QString::fromStdString(std::generic_category().message(datagramError)),
                       QString::fromStdString(std::generic_category().message(errno)));
  return false;
}

uint16_t icmpChecksum(const uint8_t *data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2)
    sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (length % 2)
    sum += static_cast<uint32_t>(data[length - 1] << 8);
  while (sum >> 16)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Whether a received packet is the reply to our echo (identifier, sequence, and on a raw
// socket also type and sender, since it sees all ICMP traffic of the host).
bool isOurReply(const uint8_t *packet, ssize_t length, const IcmpSocket &icmp, uint32_t target,
                uint16_t id, uint16_t sequence) {
  size_t offset = 0;
  if (icmp.raw) {
    if (length < 20)
      return false;
    offset = static_cast<size_t>(packet[0] & 0x0F) * 4;
    const uint32_t source =
        static_cast<uint32_t>(packet[12]) << 24 | packet[13] << 16 | packet[14] << 8 | packet[15];
    if (source != target)
      return false;
  }
  if (length < static_cast<ssize_t>(offset + sizeof(icmphdr)))
    return false;
  icmphdr reply;
  std::memcpy(&reply, packet + offset, sizeof reply);
  return reply.type == ICMP_ECHOREPLY && ntohs(reply.un.echo.sequence) == sequence &&
         (!icmp.raw || ntohs(reply.un.echo.id) == id);
}
} // namespace

bool PingHost(const QString &address, int timeoutMs, QString *reason) {
  const uint32_t target = AddressFromText(address);
  IcmpSocket icmp;
  if (!openIcmp(icmp, reason))
    return false;

  static std::atomic<uint16_t> nextSequence{1};
  const uint16_t sequence = nextSequence++;
  const uint16_t id = static_cast<uint16_t>(::getpid());
  icmphdr request{};
  request.type = ICMP_ECHO;
  request.un.echo.id = htons(id);
  request.un.echo.sequence = htons(sequence);
  request.checksum =
      htons(icmpChecksum(reinterpret_cast<const uint8_t *>(&request), sizeof request));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(target);
  if (::sendto(icmp.fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&to),
               sizeof to) < 0)
    return false;

  QDeadlineTimer deadline(std::max(timeoutMs, 0));
  uint8_t packet[128];
  while (!deadline.hasExpired()) {
    pollfd p{icmp.fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0)
      continue; // time-out (the loop ends) or a signal (poll again)
    const ssize_t n = ::recv(icmp.fd, packet, sizeof packet, MSG_DONTWAIT);
    if (n > 0 && isOurReply(packet, n, icmp, target, id, sequence))
      return true;
  }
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
  QFile table(QStringLiteral("/proc/net/arp"));
  if (!table.open(QIODevice::ReadOnly))
    return {};
  return MacFromArpTable(QString::fromLatin1(table.readAll()), address);
}

bool IsMakerMac(const QString &mac) {
  return mac.left(8) == QLatin1String(MakerOui);
}
