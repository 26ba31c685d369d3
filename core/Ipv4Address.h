#pragma once
// An IPv4 address as the user gives it (the window's fields, the command line, the settings):
// read once, by one rule, and used as a value from then on by the echo, the UDP socket, the ARP
// lookup, the loader's config block and the TCP upload.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kelvaup::core {

// Four decimal parts from 0 to 255 with a dot between each; a part may carry leading zeros, read
// as decimal ("192.168.001.077" is 192.168.1.77). Anything else (fewer or more parts, a sign, a
// blank, a hex or octal form, a part above 255) is no address. Host byte order.
std::optional<uint32_t> ReadIpv4Address(const QString &text);
// "192.168.1.77".
QString DottedIpv4(uint32_t address);

// An address field as given: its text, for what the user is told, and its value when the text
// is an address.
struct GivenAddress {
  QString text;
  std::optional<uint32_t> value;

  static GivenAddress Of(const QString &text) { return {text, ReadIpv4Address(text)}; }
  bool empty() const { return text.isEmpty(); }
};

// Whether the given address is one of addresses (such as this PC's own), however either was
// written; never for text that is no address.
bool IsOneOf(const GivenAddress &address, const QStringList &addresses);

// What the user is told of a box address that is no address.
QString UnusableBoxAddress(const QString &text);

} // namespace kelvaup::core
