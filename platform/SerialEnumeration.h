#pragma once
// Whether the system's serial devices can be listed, under ListSerialPorts. Each system has its
// form beside SerialPorts.cpp (SerialPorts_linux.cpp).

namespace kelvaup::platform {

// QSerialPortInfo reports no failure of its own: false when its list cannot be trusted.
bool CanEnumerateSerialPorts();

} // namespace kelvaup::platform
