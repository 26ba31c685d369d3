#pragma once
// The attach sequence: a freshly started flash loader announces itself with Discover; the PC
// answers with Attach, moves the link to UDP when the network is in use, and confirms with
// SendNop that the box speaks to it. On success link_state is 1 and the jobs can run.

#include "link/context.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace kelvaup::core {
class Host;
} // namespace kelvaup::core

namespace kelvaup::link {

// Records the announced baud rate and addresses, starts AttachBox when the link is waiting for
// one; returns 0 (a Discover is never acknowledged).
int32_t HandleDiscover(kv_context &ctx, core::Host &host, std::span<const uint8_t> packet,
                       int device);
void AttachBox(kv_context &ctx, core::Host &host);
// Takes the box MAC and, with "Use Network" ticked, the addresses from the front end.
void ConfigureNetwork(kv_context &ctx);
// Four dot-separated decimal parts, low 8 bits each: 0, or -1 when a part is missing (the
// octets before it stay written). Throws std::invalid_argument naming a part that is not a
// number.

} // namespace kelvaup::link
