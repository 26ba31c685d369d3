#pragma once
// Where a serial port sits on the bench. A USB serial adapter may come back under another name
// after it or its hub was plugged in again; the names of its place (the USB socket) and of the
// adapter itself stay, so a station keeps its rows by them.

#include <QString>

#include <optional>

namespace kelvaup::platform {

struct PortPlace {
  // The USB socket the adapter is in: Linux's /dev/serial/by-path name, Windows's location path.
  QString socket;
  // The adapter itself, with its serial number where it has one: Linux's /dev/serial/by-id
  // name, Windows's device instance.
  QString adapter;
  QString description; // as the adapter or its driver describes it
  QString usbId;       // "vvvv:pppp" in hex, for USB adapters
  // The driver serving the port ("ftdi_sio", "FTDIBUS", "cdc_acm").
  QString driver;
  // How long the adapter holds a short answer before it sends it to the PC, where its driver
  // tells it (the common FTDI driver's latency timer).
  std::optional<int> latencyMs;
};

// Above this a latency timer costs the box link time worth telling: each packet waits for its
// acknowledgement, which the adapter holds for that long.
inline constexpr int kFastAdapterMs = 2;

// The adapter beside the port's name, for a list or a record: description, vendor:product,
// driver and latency, two spaces apart, what the system does not tell left out; empty for a
// port without an adapter (a pseudo-terminal).
QString AdapterText(const PortPlace &place);

// The adapter as a list of ports shows it beside a port's name: its description and
// vendor:product, two spaces apart, what the system does not tell left out.
QString DescriptionAndUsbId(const PortPlace &place);

// The share of a flash's or a backup's time, in per cent, that an adapter's latency of ms
// costs: each 1 KiB packet takes about 90 ms on the line and then waits that long for its
// acknowledgement.
int LatencyCostPercent(int ms);

// What an adapter's latency timer of latencyMs costs the box link on port and how to lower it,
// in the current language and for the system the program runs on; empty when it is unknown or
// not above kFastAdapterMs.
QString LatencyAdvice(const QString &port, std::optional<int> latencyMs);

// The adapter's latency timer alone, as PlaceOfPort tells it, without the rest of its place.
std::optional<int> AdapterLatency(const QString &port);

// What the system tells of the port's place; empty fields for what it does not know (a
// pseudo-terminal has none of it).
PortPlace PlaceOfPort(const QString &port);

// The stable names in a folder laid out as Linux's /dev/serial (by-path/ and by-id/ links)
// that lead to port's device: PlaceOfPort's Linux part, given the folder.
PortPlace LinkedPlaceOfPort(const QString &port, const QString &serialFolder);

// The driver and the latency timer of port's device in a folder laid out as Linux's
// /sys/class/tty (<name>/device/driver, <name>/device/latency_timer): PlaceOfPort's Linux part,
// given the folder. The other fields stay empty.
PortPlace SysfsAdapterOfPort(const QString &port, const QString &ttyFolder);
// The latency timer's file of port's device in such a folder (the file the user writes to
// lower it).
QString SysfsLatencyFile(const QString &port, const QString &ttyFolder);

} // namespace kelvaup::platform
