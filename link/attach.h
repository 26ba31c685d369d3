#pragma once
// The box's Discover packet: a freshly started flash loader announces itself.

#include "context.h"

#include <cstdint>
#include <span>

class Host;

// Records the announced baud rate and addresses and logs them; returns 0 (a Discover is never
// acknowledged).
int32_t HandleDiscover(kv_context &ctx, Host &host, std::span<const uint8_t> packet, int device);
