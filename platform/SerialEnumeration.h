#pragma once
// The system's part of ListSerialPorts. Each system has its form beside SerialPorts.cpp
// (SerialPorts_linux.cpp, SerialPorts_win.cpp).

#include <QStringList>
#include <optional>

namespace kelvaup::platform {

// The serial ports the system has registered, by the names the port opens them with.
// std::nullopt when the list cannot be trusted (the system's lister reports no failure of its
// own); an empty list is a valid answer.
std::optional<QStringList> SystemSerialPorts();

// Puts port names in the order the port list shows them.
void SortPortNames(QStringList &names);

} // namespace kelvaup::platform
