#pragma once
// The ICMP echo to the box. Each system has its form beside NetworkAddressing.cpp
// (NetworkAddressing_linux.cpp, NetworkAddressing_win.cpp).

#include <QString>

#include <cstdint>

namespace kelvaup::platform {

// One ICMP echo request without payload to address (host byte order); true when its reply came
// within timeoutMs. When no ICMP endpoint may be opened it returns false and, when reason is
// given, says why there.
bool IcmpEchoAnswered(uint32_t address, int timeoutMs, QString *reason);

} // namespace kelvaup::platform
