#pragma once
// Where a serial port sits on the bench. A USB serial adapter may come back under another name
// after it or its hub was plugged in again; the names of its place (the USB socket) and of the
// adapter itself stay, so a station keeps its rows by them.

#include <QString>

namespace kelvaup::platform {

struct PortPlace {
  // The USB socket the adapter is in: Linux's /dev/serial/by-path name, Windows's location path.
  QString socket;
  // The adapter itself, with its serial number where it has one: Linux's /dev/serial/by-id
  // name, Windows's device instance.
  QString adapter;
  QString description; // as the adapter or its driver describes it
  QString usbId;       // "vvvv:pppp" in hex, for USB adapters
};

// What the system tells of the port's place; empty fields for what it does not know (a
// pseudo-terminal has none of it).
PortPlace PlaceOfPort(const QString &port);

// The stable names in a folder laid out as Linux's /dev/serial (by-path/ and by-id/ links)
// that lead to port's device: PlaceOfPort's Linux part, given the folder.
PortPlace LinkedPlaceOfPort(const QString &port, const QString &serialFolder);

} // namespace kelvaup::platform
