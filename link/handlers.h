#pragma once
// Handlers of the packets the box sends while a command runs. Each returns the result the
// PC's Acknowledge carries back.

#include "link/context.h"

#include <cstdint>
#include <span>

namespace kelvaup::core {
class Host;
} // namespace kelvaup::core

namespace kelvaup::link {

// Progress bar and status panel move every this many bytes of a ReadFlash stream.
inline constexpr int kDataProgressStep = 10240;

// A block of a ReadFlash stream: stores it in dl_buffer at its flash address - dl_base.
// Throws LinkRangeError, storing nothing, unless the whole block lies inside dl_buffer and
// inside the packet.
int32_t HandleDataBlock(kv_context &ctx, core::Host &host, std::span<const uint8_t> packet);
// A progress report: moves the progress bar and repaints at once.
int32_t HandleProgress(kv_context &ctx, core::Host &host, std::span<const uint8_t> packet);

} // namespace kelvaup::link
