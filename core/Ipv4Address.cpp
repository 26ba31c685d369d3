#include "core/Ipv4Address.h"

#include <QStringList>

#include <algorithm>

namespace kelvaup::core {

std::optional<uint32_t> ReadIpv4Address(const QString &text) {
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() != 4)
    return std::nullopt;
  uint32_t address = 0;
  for (const QString &part : parts) {
    // The split keeps empty parts: "1..2.3" has four, and without this test the empty one would
    // read as 0.
    if (part.isEmpty())
      return std::nullopt;
    uint32_t number = 0;
    for (const QChar c : part) {
      if (c < u'0' || c > u'9')
        return std::nullopt;
      number = number * 10 + static_cast<uint32_t>(c.unicode() - u'0');
      if (number > 255) // also ends a long run of digits before it could overflow
        return std::nullopt;
    }
    address = (address << 8) | number;
  }
  return address;
}

QString DottedIpv4(uint32_t address) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(address >> 24)
      .arg((address >> 16) & 0xFF)
      .arg((address >> 8) & 0xFF)
      .arg(address & 0xFF);
}

bool IsOneOf(const GivenAddress &address, const QStringList &addresses) {
  // The value is tested first because two empty optionals compare equal: unreadable text would
  // otherwise match an unreadable list entry.
  return address.value && std::any_of(addresses.begin(), addresses.end(), [&](const QString &one) {
           return ReadIpv4Address(one) == address.value;
         });
}

QString UnusableBoxAddress(const QString &text) {
  return QStringLiteral("'%1' is not a valid box address (four numbers from 0 to 255 with dots "
                        "between)")
      .arg(text);
}

} // namespace kelvaup::core
