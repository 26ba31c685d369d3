#pragma once
// The PC's IPv4 addresses, the box address derived from the PC's, the ICMP echo to the box
// and the maker check of the box's MAC address in the ARP table.

#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>

// The PC's IPv4 addresses in interface order. Every loopback address (127.0.0.0/8) is left
// out: none of them can reach a box.
QStringList ListLocalAddresses();

// The part of text before the first separator (the whole text when there is none). With
// remove set, that part and the separator are taken off text.
QString FetchToken(QString &text, QChar separator, bool remove);

// The default box address for a PC address: the same first three parts, the last part
// n + 10, or 11 when n + 10 exceeds 255. Throws std::invalid_argument naming the text when
// the last part is not a decimal number or the text has fewer than four parts.
QString DeriveBoxAddress(const QString &pcIp);

// Four decimal parts of a dotted address, each cut to its low 8 bits (so "10.0.0.300" is
// 10.0.0.44); host byte order. Throws std::invalid_argument naming the text when a part is
// missing or not a decimal number.
uint32_t AddressFromText(const QString &address);

// One ICMP echo request without payload; true when a reply came within timeoutMs. Uses an
// unprivileged ICMP datagram socket where the system allows it, else a raw socket. When
// neither may be opened it returns false and, when reason is given, says why there.
// Throws std::invalid_argument for a malformed address (see AddressFromText).
bool PingHost(const QString &address, int timeoutMs, QString *reason = nullptr);

// PingHost with every failure mapped to false; reason as there (a malformed address gives
// false and no reason).
bool doPing(const QString &address, int timeoutMs, QString *reason = nullptr);

// The MAC of address in the system's ARP table as "XX-XX-XX-XX-XX-XX" (the last matching
// entry wins; "00-00-00-00-00-00" for an entry without hardware address); empty when there
// is no entry, the table cannot be read or the address is malformed.
QString MacForAddress(const QString &address);
// The same lookup in the text of an ARP table in the format of /proc/net/arp.
QString MacFromArpTable(const QString &tableText, const QString &address);

// Whether mac starts with the box maker's OUI.
bool IsMakerMac(const QString &mac);
