#pragma once
// The serial ports a user can pick: the system's serial devices plus the device paths named in
// KELVAUP_PORTS (separated by the platform's path separator or commas), which is how the
// pseudo-terminal of a simulated box shows up.

#include <QStringList>
#include <optional>

namespace kelvaup::platform {

// Device paths, sorted and without duplicates. std::nullopt when the system's devices cannot be
// enumerated at all; an empty list is a valid answer (a PC without serial ports).
std::optional<QStringList> ListSerialPorts();

} // namespace kelvaup::platform
