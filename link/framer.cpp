// Serial framing and the acceptance check shared by both transports.

#include "link/engine.h"
#include "link/packet.h"
#include "link/trace.h"

#include "core/BoxLine.h"
#include "core/Host.h"
#include "core/Timeouts.h"

#include <algorithm>

namespace kelvaup::link {

using core::Host;
using core::kStalePacket;

namespace {
constexpr int kMaxPacket = 2048;
constexpr int kHexDumpBelow = 20;
// Bytes collected once the named field is in.
constexpr int32_t kHaveMagic = kMagicAt + 2;
constexpr int32_t kHaveLengthHighByte = kLengthAt + 1;
constexpr int32_t kHaveLength = kLengthAt + kLengthSize;
} // namespace

int ParseByte(kv_context &ctx, Host &host, uint8_t byte) {
  int result = 0;
  if (ctx.rx_pos > 0 && ElapsedMs(ctx.rx_started) > kStalePacket.count())
    ctx.rx_pos = 0;
  ctx.rx_buf[ctx.rx_pos++] = byte;
  if (ctx.rx_pos == 1) {
    if (byte != kMagic1)
      ctx.rx_pos = 0;
    else
      ctx.rx_started = LinkNow();
  }
  if (ctx.rx_pos == kHaveMagic && ctx.rx_buf[kMagicAt + 1] != kMagic2)
    ctx.rx_pos = 0;
  if (ctx.rx_pos == kHaveLengthHighByte && ctx.rx_buf[kLengthAt] >= 0x20) {
    host.writeLog(1, QStringLiteral("server: ignoring packet, >= 0x2000 bytes."), true);
    ctx.rx_pos = 0;
  }
  if (ctx.rx_pos > 0)
    result = 1;
  if (ctx.rx_pos > kMaxPacket) {
    host.writeLog(1, QStringLiteral("server: ignoring oversized packet"), true);
    ctx.rx_pos = 0;
  }
  if (ctx.rx_pos == 0) // loader console text between packets
    host.writeLog(2, QString(QLatin1Char(static_cast<char>(byte))), false);
  if (ctx.rx_pos > kHaveLength) {
    const int length = PacketLength(ctx.rx_buf);
    if (ctx.rx_pos > length) {
      ctx.rx_pos = 0;
    } else if (ctx.rx_pos == length) {
      // Framing nested inside the dispatch starts clean; the packet stays in rx_buf. Only its
      // own bytes are handed on: a field past them must not read an earlier packet's.
      ctx.rx_pos = 0;
      AcceptPacket(ctx, host, std::span(ctx.rx_buf).first(static_cast<size_t>(length)),
                   kDeviceSerial);
      result = -1;
    }
  }
  return result;
}

void AcceptPacket(kv_context &ctx, Host &host, std::span<const uint8_t> packet, int device) {
  // The framer lets only packets with magic and a length it could wait for through; a datagram
  // is held to the same, or its zero length would pass the checksum as an empty Discover.
  if (!PacketView(packet).hasMagic()) {
    host.writeLog(3, QStringLiteral("server: wrong header"), true);
    return;
  }
  const int length = PacketLength(packet);
  if (ctx.line->logLevel() >= 3) {
    host.writeLog(3, QStringLiteral("server: REC (%1) ").arg(device), false);
    if (length < kHexDumpBelow)
      host.writeLog(3, HexBytes(packet.first(std::min(static_cast<size_t>(length), packet.size()))),
                    false);
    host.writeLog(3, QString(), true);
  }
  // A datagram's length field may point past its bytes or below the shortest packet; such a
  // packet cannot be checked and is dropped like a corrupt one.
  if (length < kMinPacketLength || static_cast<size_t>(length) > packet.size() ||
      PacketChecksum(packet) != 0) {
    host.writeLog(3, QStringLiteral("checksum error"), true);
    return;
  }
  DispatchPacket(ctx, host, packet, device);
}

} // namespace kelvaup::link
