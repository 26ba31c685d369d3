// The two receive rings. The write index names the slot the next item goes into, the read
// index the slot read last; the ring is empty when the slot after the read index is the write
// index.

#include "link/engine.h"
#include "link/packet.h"

#include "core/BoxLine.h"
#include "core/Host.h"
#include "core/LogText.h"
#include "platform/ReceiveEvent.h"

#include <algorithm>

namespace kelvaup::link {

using core::Host;

namespace {

// The slot after `read`, or -1 when the ring is empty (which also clears pending).
template <typename Ring> int NextReadSlot(Ring &ring, int size) {
  const int next = ring.read + 1 >= size ? 0 : ring.read + 1;
  if (next == ring.write) {
    ring.pending = false;
    return -1;
  }
  return next;
}

} // namespace

bool ReadSerialByte(kv_context &ctx, uint8_t &byte) {
  kv_ser_ring &ring = ctx.ser_ring;
  const int next = NextReadSlot(ring, kSerRingSize);
  if (next < 0)
    return false;
  byte = ring.data[next];
  ring.read = next;
  return true;
}

bool ReadUdpSlot(kv_context &ctx, std::span<uint8_t, kUdpReadSize> out) {
  kv_udp_ring &ring = ctx.udp_ring;
  const int next = NextReadSlot(ring, kUdpRingSlots);
  if (next < 0)
    return false;
  const int count = std::clamp(ring.lengths[next], 0, kUdpReadSize);
  std::copy_n(ring.data[next].begin(), count, out.begin());
  ring.read = next;
  return true;
}

void SerReadin(kv_context &ctx, Host &host, const char *bytes, int count) {
  kv_ser_ring &ring = ctx.ser_ring;
  for (int i = 0; i < count; ++i) {
    // A full ring loses unread bytes; say so, and keep the newest.
    if (ring.write == ring.read)
      host.writeLog(1, QStringLiteral("PANIC, SER BUFFER OVERFLOW %1!").arg(ring.write), true);
    ring.data[ring.write] = static_cast<uint8_t>(bytes[i]);
    ring.write = ring.write + 1 >= kSerRingSize ? 0 : ring.write + 1;
  }
  ring.pending = true;
  if (!ctx.line->receiveEvent().set())
    host.writeLog(1, QStringLiteral("Error setting kvhandle event for udp data"), true);
}

void ReceiveSerialBytes(kv_context &ctx, Host &host, const char *bytes, int count) {
  SerReadin(ctx, host, bytes, count);
  uint8_t byte = 0;
  while (ReadSerialByte(ctx, byte)) {
    if (ctx.udp_mode)
      host.writeLog(1, core::LogByteText(byte), false);
    if (ParseByte(ctx, host, byte) == -1)
      break;
  }
}

} // namespace kelvaup::link
