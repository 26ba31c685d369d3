#pragma once
// The seven box commands as every caller runs them: build the request into a zeroed buffer,
// Transact it over the transport chosen at attach time, judge the result by the command's own
// rule. Every command puts timeout_s back to the ordinary reply wait (kReplyTimeout) afterwards.
// (Draining stale input first is the caller's choice: DrainReceive.)

#include "link/context.h"

#include <cstdint>
#include <span>

namespace kelvaup::core {
class Host;
} // namespace kelvaup::core

namespace kelvaup::link {

struct CommandResult {
  int32_t result = -1; // what Transact returned: the box's result, or -1
  bool ok = false;     // the command's success rule
};

// ok when the box answers with the alive value.
CommandResult RunSendNop(kv_context &ctx, core::Host &host);
// ok when the result is >= 0. At most 1024 data bytes.
CommandResult RunWriteMemory(kv_context &ctx, core::Host &host, uint32_t address,
                             std::span<const uint8_t> data);
// Prepares dl_base, dl_length and a zeroed dl_buffer of length bytes, which the box's data
// blocks then fill; ok when the box reports exactly length bytes sent.
CommandResult RunReadFlash(kv_context &ctx, core::Host &host, uint32_t start, uint32_t length);
// ok on any acknowledgement (a box CRC of 0xFFFFFFFF reads as a failure); the CRC is ctx.value.
CommandResult RunCalcCrc32(kv_context &ctx, core::Host &host, uint32_t start, uint32_t length,
                           int timeoutS);
// ok when the result is >= length.
CommandResult RunEraseFlash(kv_context &ctx, core::Host &host, uint32_t start, uint32_t length,
                            int timeoutS);
CommandResult RunCopyToFlash(kv_context &ctx, core::Host &host, uint32_t flashAddress,
                             uint32_t ramAddress, uint32_t length);
// mode 0 clears the lock bits from address on, 1 sets them for one block; ok when result > 0.
CommandResult RunSetLockBits(kv_context &ctx, core::Host &host, uint8_t mode, uint32_t address,
                             int timeoutS);

} // namespace kelvaup::link
