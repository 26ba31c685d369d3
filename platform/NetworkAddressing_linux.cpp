#include "platform/ArpTable.h"
#include "platform/IcmpEcho.h"
#include "platform/Sockets_posix.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace kelvaup::platform {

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
    *reason = QStringLiteral("ICMP datagram socket refused (%1; see "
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

bool IcmpEchoAnswered(uint32_t target, int timeoutMs, QString *reason) {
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
  const sockaddr_in to = SystemAddress({target, 0});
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

std::optional<QString> ReadArpTable() {
  QFile table(QStringLiteral("/proc/net/arp"));
  if (!table.open(QIODevice::ReadOnly))
    return std::nullopt;
  return QString::fromLatin1(table.readAll());
}

} // namespace kelvaup::platform
