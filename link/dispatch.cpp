// Dispatch of checked packets: the box's acknowledgements end the PC's waits, its requests are
// handled and acknowledged.

#include "link/attach.h"
#include "link/engine.h"
#include "link/handlers.h"
#include "link/packet.h"

#include "core/BoxConstants.h"
#include "core/BoxLine.h"
#include "core/Host.h"

#include <array>

namespace kelvaup::link {

using core::Host;
using core::kAliveValue;

namespace {

// The shortest packet that holds what the dispatch and the handler read of it, then the
// checksum: a request's sequence byte, an Acknowledge's result, a data block's address and
// count, a progress position. The Discover handler checks its own fields.
int MinimumLength(uint8_t op) {
  size_t fieldsEnd = kSequenceAt + 1;
  switch (op) {
  case OpDiscover:
    return kMinPacketLength;
  case OpAcknowledge:
    fieldsEnd = kAckResultAt + kWordSize;
    break;
  case OpWriteMemory:
    fieldsEnd = kBlockDataAt;
    break;
  case OpProgress:
    fieldsEnd = kProgressAt + kWordSize;
    break;
  default:
    break;
  }
  return static_cast<int>(fieldsEnd + kChecksumSize);
}

int32_t HandleRequest(kv_context &ctx, Host &host, std::span<const uint8_t> packet, int device,
                      uint8_t op) {
  switch (op) {
  case OpDiscover:
    return HandleDiscover(ctx, host, packet, device);
  case OpAttach:
    return -1;
  case OpDetach:
    ctx.link_state = 0;
    return 0;
  case OpSendNop:
    return static_cast<int32_t>(kAliveValue);
  case OpWriteMemory:
    return HandleDataBlock(ctx, host, packet);
  case OpReadFlash:
    host.writeLog(1, QStringLiteral("server: process kvtest_process_download"), true);
    return ctx.result;
  case OpCalcCrc32:
    host.writeLog(1, QStringLiteral("server: process kvtest_process_calccrc32"), true);
    return ctx.result;
  case OpProgress:
    return HandleProgress(ctx, host, packet);
  default:
    host.writeLog(1, QStringLiteral("unknown packet, type %1").arg(op), true);
    return -1;
  }
}

} // namespace

void MarkActivity(kv_context &ctx) {
  ctx.last_activity = LinkNow();
}

void DispatchPacket(kv_context &ctx, Host &host, std::span<const uint8_t> packet, int device) {
  // Nested framing may reuse the packet's buffer: take what is needed first.
  const PacketView view(packet);
  const uint8_t op = view.opcode();
  if (ctx.line->logLevel() >= 2) // formatted only when shown: this runs for every packet
    host.writeLog(2, QStringLiteral("server: received packet with OpCode %1").arg(op), true);
  // Its checksum may be right, but a packet this short cannot be answered: dropped as corrupt.
  if (PacketLength(packet) < MinimumLength(op)) {
    host.writeLog(3, QStringLiteral("server: packet too short, dropped"), true);
    return;
  }
  bool accepted = true;
  uint8_t seq = 0;
  if (op != OpDiscover) {
    MarkActivity(ctx);
    ctx.retry = 0;
    seq = view.sequence();
    if (op == OpAcknowledge) { // never acknowledged itself
      ctx.ack_seq = seq;
      ctx.value = view.word(kAckResultAt);
      ctx.result = static_cast<int32_t>(ctx.value);
      return;
    }
    accepted = seq == ctx.rx_seq;
  }
  if (op == OpAttach) {
    accepted = true;
    ctx.tx_seq = 0;
  }
  if (accepted) {
    if (op != OpDiscover) {
      ctx.rx_seq = static_cast<uint8_t>(seq + 1);
      if (ctx.busy == 1) {
        host.writeLog(
            1, QStringLiteral("server: fatal error, already processing (should: %1)").arg(op),
            true);
        host.writeLog(1, QString(), true);
      }
      ctx.busy = 1;
    }
    try {
      ctx.result = HandleRequest(ctx, host, packet, device, op);
    } catch (const LinkRangeError &) {
      // The refused block is not acknowledged and busy stays set; the running command fails.
      ctx.handler_failed = true;
      return;
    }
    if (op != OpDiscover)
      ctx.busy = 0;
  } else {
    host.writeLog(1,
                  QStringLiteral("server: wrong sequence.. (mine is %1, remote says %2)")
                      .arg(seq)
                      .arg(ctx.rx_seq),
                  true);
  }
  if (op == OpDiscover)
    return;
  std::array<uint8_t, kPacketBufSize> ack{};
  const uint8_t ackSeq = ctx.busy == 1 ? static_cast<uint8_t>(seq - 1) : seq;
  const int length = Acknowledge(ctx, ack, ackSeq, ctx.result);
  const auto sends = ctx.double_ack == 1 ? 2 : 1;
  for (int i = 0; i < sends; ++i)
    SendPacket(ctx, host, std::span(ack).first(static_cast<size_t>(length)), device);
}

} // namespace kelvaup::link
