#include "platform/ArpTable.h"
#include "platform/IcmpEcho.h"

#include <QStringList>

#include <winsock2.h> // before <windows.h>, which would otherwise bring the old winsock.h

#include <windows.h>

#include <iphlpapi.h>

#include <icmpapi.h>

#include <algorithm>
#include <vector>

namespace kelvaup::platform {

namespace {

// Room for one reply to a request without payload, and the 8 bytes of an ICMP error message.
constexpr DWORD kReplySize = sizeof(ICMP_ECHO_REPLY) + 8;

QString DottedNetworkOrder(DWORD address) {
  const auto *part = reinterpret_cast<const unsigned char *>(&address);
  return QStringLiteral("%1.%2.%3.%4").arg(part[0]).arg(part[1]).arg(part[2]).arg(part[3]);
}

QString MacText(const MIB_IPNETROW &row) {
  QStringList bytes;
  for (DWORD i = 0; i < 6; ++i)
    bytes << QStringLiteral("%1").arg(i < row.dwPhysAddrLen ? row.bPhysAddr[i] : 0, 2, 16,
                                      QLatin1Char('0'));
  return bytes.join(QLatin1Char(':'));
}

} // namespace

bool IcmpEchoAnswered(uint32_t target, int timeoutMs, QString *reason) {
  const HANDLE icmp = IcmpCreateFile();
  if (icmp == INVALID_HANDLE_VALUE) {
    if (reason)
      *reason = QStringLiteral("the ICMP handle was refused (%1)")
                    .arg(qt_error_string(int(GetLastError())));
    return false;
  }
  char noPayload = 0; // the request takes a buffer even when none of it is sent
  alignas(ICMP_ECHO_REPLY) char reply[kReplySize];
  const DWORD replies = IcmpSendEcho(icmp, htonl(target), &noPayload, 0, nullptr, reply,
                                     sizeof reply, DWORD(std::max(timeoutMs, 0)));
  IcmpCloseHandle(icmp);
  return replies > 0 && reinterpret_cast<const ICMP_ECHO_REPLY *>(reply)->Status == IP_SUCCESS;
}

std::optional<QString> ReadArpTable() {
  // The table may grow between asking its size and reading it: a few tries.
  std::vector<char> buffer;
  ULONG size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(std::max<size_t>(size, sizeof(MIB_IPNETTABLE)));
    size = ULONG(buffer.size());
    result = GetIpNetTable(reinterpret_cast<MIB_IPNETTABLE *>(buffer.data()), &size, FALSE);
  }
  if (result == ERROR_NO_DATA)
    buffer.assign(sizeof(MIB_IPNETTABLE), 0); // an empty table
  else if (result != NO_ERROR)
    return std::nullopt;
  // The layout of Linux's /proc/net/arp, which MacFromArpTable reads.
  QString text = QStringLiteral("IP address       HW type     Flags       HW address            "
                                "Mask     Device\n");
  const auto *table = reinterpret_cast<const MIB_IPNETTABLE *>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_IPNETROW &row = table->table[i];
    // An entry still being resolved has no address yet, as on Linux.
    const bool resolved = row.dwType != MIB_IPNET_TYPE_INVALID && row.dwPhysAddrLen > 0;
    text += QStringLiteral("%1 0x1 %2 %3 * %4\n")
                .arg(DottedNetworkOrder(row.dwAddr),
                     resolved ? QStringLiteral("0x2") : QStringLiteral("0x0"),
                     resolved ? MacText(row) : QStringLiteral("00:00:00:00:00:00"),
                     QString::number(row.dwIndex));
  }
  return text;
}

} // namespace kelvaup::platform
