#pragma once
// The serial ports a user can pick: the system's serial ports plus the names in KELVAUP_PORTS
// (separated by the platform's path separator, ':' or ';', or commas), which is how the
// pseudo-terminal of a simulated box shows up.

#include <QStringList>
#include <optional>

namespace kelvaup::platform {

// Port names (device paths on Linux, COM names on Windows), sorted and without duplicates; on
// Windows numbers sort by value, so COM2 comes before COM10. std::nullopt when the system's
// ports cannot be enumerated at all; an empty list is a valid answer (a PC without serial
// ports).
std::optional<QStringList> ListSerialPorts();

} // namespace kelvaup::platform
