/*
 * Turns each box command into one blocking call: a builder from packet.h fills a zeroed stack
 * buffer, Exchange sets the reply wait and passes the packet to Transact, and the command's own
 * rule turns the returned number into ok. The builder runs once per exchange, so the sequence byte
 * advances once however often Transact sends the packet.
 */
#include "link/commands.h"
#include "link/engine.h"
#include "link/packet.h"

#include "core/BoxConstants.h"
#include "core/Timeouts.h"

#include <array>
#include <chrono>

namespace kelvaup::link {

using core::Host;
using core::kAliveValue;
using core::kCopyToFlashReplyTimeout;
using core::kReadFlashReplyTimeout;
using core::kReplyTimeout;

namespace {

// Builds with `build` into a zeroed buffer of N bytes and runs the exchange with the reply wait
// `timeout`, then puts the ordinary reply wait back.
template <size_t N = kPacketBufSize, typename Build>
int32_t Exchange(kv_context &ctx, Host &host, std::chrono::seconds timeout, Build build) {
  // N must hold the whole packet; otherwise the builder throws LinkRangeError here, before the
  // reply wait has been changed.
  std::array<uint8_t, N> packet{};
  const int length = build(std::span<uint8_t>(packet));
  SetReplyTimeout(ctx, timeout);
  const int32_t r =
      Transact(ctx, host, std::span(packet).first(static_cast<size_t>(length)), kDeviceDefault);
  // Reached after a failed command too, since Transact reports failure as -1 and does not throw.
  SetReplyTimeout(ctx, kReplyTimeout);
  return r;
}

// The sign is tested first: -1 cast to uint32_t is 0xFFFFFFFF and would pass for every length.
bool AtLeast(int32_t r, uint32_t length) {
  return r >= 0 && static_cast<uint32_t>(r) >= length;
}

} // namespace

CommandResult RunSendNop(kv_context &ctx, Host &host) {
  const int32_t r = Exchange(ctx, host, kReplyTimeout, [&](auto out) { return SendNop(ctx, out); });
  return {r, r == static_cast<int32_t>(kAliveValue)};
}

CommandResult RunWriteMemory(kv_context &ctx, Host &host, uint32_t address,
                             std::span<const uint8_t> data) {
  const int32_t r = Exchange<kWriteMemoryBufSize>(
      ctx, host, kReplyTimeout, [&](auto out) { return WriteMemory(ctx, out, address, data); });
  return {r, r >= 0};
}

CommandResult RunReadFlash(kv_context &ctx, Host &host, uint32_t start, uint32_t length) {
  // The target must be ready before the exchange, because HandleDataBlock fills dl_buffer while
  // Transact is still waiting. Bytes that never arrive stay 0.
  ctx.dl_base = static_cast<int32_t>(start);
  ctx.dl_length = static_cast<int32_t>(length);
  ctx.dl_buffer.assign(length, 0);
  const int32_t r = Exchange(ctx, host, kReadFlashReplyTimeout,
                             [&](auto out) { return ReadFlash(ctx, out, start, length); });
  return {r, r >= 0 && static_cast<uint32_t>(r) == length};
}

CommandResult RunCalcCrc32(kv_context &ctx, Host &host, uint32_t start, uint32_t length,
                           int timeoutS) {
  const int32_t r = Exchange(ctx, host, std::chrono::seconds(timeoutS),
                             [&](auto out) { return CalcCrc32(ctx, out, start, length); });
  // A CRC with its top bit set arrives as a negative number, so r >= 0 would reject good answers:
  // 0x80000000 reads as -2147483648 and is ok.
  return {r, r != -1};
}

CommandResult RunEraseFlash(kv_context &ctx, Host &host, uint32_t start, uint32_t length,
                            int timeoutS) {
  const int32_t r = Exchange(ctx, host, std::chrono::seconds(timeoutS),
                             [&](auto out) { return EraseFlash(ctx, out, start, length); });
  return {r, AtLeast(r, length)};
}

CommandResult RunCopyToFlash(kv_context &ctx, Host &host, uint32_t flashAddress,
                             uint32_t ramAddress, uint32_t length) {
  const int32_t r = Exchange(ctx, host, kCopyToFlashReplyTimeout, [&](auto out) {
    return CopyToFlash(ctx, out, flashAddress, ramAddress, length);
  });
  return {r, AtLeast(r, length)};
}

CommandResult RunSetLockBits(kv_context &ctx, Host &host, uint8_t mode, uint32_t address,
                             int timeoutS) {
  const int32_t r = Exchange(ctx, host, std::chrono::seconds(timeoutS),
                             [&](auto out) { return SetLockBits(ctx, out, mode, address, 1); });
  return {r, r > 0};
}

} // namespace kelvaup::link
