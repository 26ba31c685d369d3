#pragma once
// The ICMP echo to the box as the connection and the attach use it: kIcmpEchoTimeout, every
// failure false. When this PC may not send echoes at all, one level-1 log line says why, once.

#include <cstdint>

namespace kelvaup::core {
class Host;
} // namespace kelvaup::core

namespace kelvaup::platform {

bool PingBox(core::Host &host, uint32_t address);

} // namespace kelvaup::platform
