/*
 * Peels parts off a shrinking copy of the text, so the fourth part takes whatever remains.
 */
#include "Ipv4Text.h"

#include "NetworkAddressing.h"

Ipv4Text ReadIpv4Text(const QString &text) {
  Ipv4Text ip;
  QString rest = text;
  for (Ipv4TextPart &part : ip.parts) {
    const bool dotFollows = ip.count < 3 && rest.contains(QLatin1Char('.'));
    part.text = dotFollows ? FetchToken(rest, QLatin1Char('.'), true) : rest;
    bool ok = false;
    const int number = part.text.toInt(&ok, 10);
    // Overflow, as in "99999999999", also leaves number empty.
    if (ok)
      part.number = number;
    ++ip.count;
    if (!dotFollows)
      break;
  }
  return ip;
}
