#pragma once
// Values the box and this program agree on (see docs/protocol.md).

#include <cstdint>

namespace kelvaup::core {

// The box maker's OUI as the ARP table shows it. A locally administered prefix, so no real
// vendor is impersonated.
inline constexpr const char *MakerOui = "02-4B-56";

// What the box's flash loader answers to SendNop when it is alive ("KVAL").
inline constexpr uint32_t kAliveValue = 0x4B56414C;

// The box link runs over UDP on this port on both sides.
inline constexpr uint16_t kBoxLinkPort = 19286;

} // namespace kelvaup::core
