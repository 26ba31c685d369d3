#pragma once
// The PC's IPv4 addresses, the box address derived from the PC's and the maker check of the
// box's MAC address in the ARP table. The ICMP echo is IcmpEcho.h's.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kelvaup::platform {

// The PC's IPv4 addresses in interface order. Every loopback address (127.0.0.0/8) is left
// out: none of them can reach a box.
QStringList ListLocalAddresses();

// The default box address for a PC address: the same first three parts, the last part
// n + 10, or 11 when n + 10 exceeds 255. Throws std::invalid_argument naming the text when it
// is no address (Ipv4Address.h).
QString DeriveBoxAddress(const QString &pcIp);

// The MAC of address in the system's ARP table as "XX-XX-XX-XX-XX-XX" (the last matching
// entry wins; "00-00-00-00-00-00" for an entry without hardware address); empty when there
// is no entry or the table cannot be read.
QString MacForAddress(uint32_t address);
// The same lookup in the text of an ARP table in the format of /proc/net/arp.
QString MacFromArpTable(const QString &tableText, uint32_t address);

// Whether mac starts with the box maker's OUI.
bool IsMakerMac(const QString &mac);

} // namespace kelvaup::platform
