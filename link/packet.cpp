#include "packet.h"

#include <algorithm>
#include <string>

uint16_t Get16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Get32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void Put32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

int PacketLength(std::span<const uint8_t> packet) {
  return packet.size() < 4 ? 0 : Get16(packet.data() + 2);
}

uint8_t PacketChecksum(std::span<const uint8_t> packet) {
  const size_t length = static_cast<size_t>(PacketLength(packet));
  if (length > packet.size())
    throw LinkRangeError("packet length " + std::to_string(length) + " exceeds its buffer of " +
                         std::to_string(packet.size()));
  uint8_t x = 0;
  for (size_t i = 0; i < length; ++i)
    x ^= packet[i];
  return x;
}

namespace {

// Writes the frame around a payload the caller has already put at byte 6 on.
class Frame {
public:
  Frame(std::span<uint8_t> out, size_t length) : out_(out), length_(length) {
    if (length > out.size() || length > 0xFFFF)
      throw LinkRangeError("a packet of " + std::to_string(length) +
                           " bytes does not fit a buffer of " + std::to_string(out.size()));
  }
  uint8_t *payload() { return out_.data() + 6; }
  // Magic, opcode and sequence byte; the length goes in before the checksum, which covers it.
  int finish(uint8_t opcode, uint8_t sequence) {
    out_[0] = kMagic1;
    out_[1] = kMagic2;
    out_[4] = opcode;
    out_[5] = sequence;
    out_[length_ - 1] = 0;
    out_[2] = static_cast<uint8_t>(length_ >> 8);
    out_[3] = static_cast<uint8_t>(length_);
    out_[length_ - 1] = PacketChecksum(out_);
    return static_cast<int>(length_);
  }

private:
  std::span<uint8_t> out_;
  size_t length_;
};

uint8_t NextSequence(kv_context &ctx) {
  ctx.tx_seq = (ctx.tx_seq + 1) & 0xFF;
  return static_cast<uint8_t>(ctx.tx_seq);
}

// ReadFlash, CalcCrc32 and EraseFlash share one layout.
int RangeRequest(kv_context &ctx, std::span<uint8_t> out, uint8_t opcode, uint32_t start,
                 uint32_t length) {
  Frame frame(out, 15);
  Put32(frame.payload(), start);
  Put32(frame.payload() + 4, length);
  return frame.finish(opcode, NextSequence(ctx));
}

} // namespace

int Attach(kv_context &ctx, std::span<uint8_t> out) {
  Frame frame(out, 24);
  uint8_t *p = frame.payload();
  p[0] = static_cast<uint8_t>(ctx.baud >> 16);
  p[1] = static_cast<uint8_t>(ctx.baud >> 8);
  p[2] = static_cast<uint8_t>(ctx.baud);
  std::copy(ctx.box_mac.begin(), ctx.box_mac.end(), p + 3);
  std::copy(ctx.box_ip.begin(), ctx.box_ip.end(), p + 9);
  std::copy(ctx.pc_ip.begin(), ctx.pc_ip.end(), p + 13);
  // Attach starts the exchange afresh: only an acknowledgement with sequence 0 ends its wait.
  ctx.tx_seq = 0;
  ctx.ack_seq = 255;
  ctx.rx_seq = 0;
  return frame.finish(OpAttach, 0);
}

int Acknowledge(kv_context &, std::span<uint8_t> out, uint8_t sequence, int32_t result) {
  Frame frame(out, 11);
  Put32(frame.payload(), static_cast<uint32_t>(result));
  return frame.finish(OpAcknowledge, sequence);
}

int SendNop(kv_context &ctx, std::span<uint8_t> out) {
  Frame frame(out, 7);
  return frame.finish(OpSendNop, NextSequence(ctx));
}

int WriteMemory(kv_context &ctx, std::span<uint8_t> out, uint32_t address,
                std::span<const uint8_t> data) {
  Frame frame(out, kWriteMemoryHeader + data.size());
  Put32(frame.payload(), address);
  Put32(frame.payload() + 4, static_cast<uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), frame.payload() + 8);
  return frame.finish(OpWriteMemory, NextSequence(ctx));
}

int ReadFlash(kv_context &ctx, std::span<uint8_t> out, uint32_t start, uint32_t length) {
  return RangeRequest(ctx, out, OpReadFlash, start, length);
}

int CalcCrc32(kv_context &ctx, std::span<uint8_t> out, uint32_t start, uint32_t length) {
  return RangeRequest(ctx, out, OpCalcCrc32, start, length);
}

int EraseFlash(kv_context &ctx, std::span<uint8_t> out, uint32_t start, uint32_t length) {
  return RangeRequest(ctx, out, OpEraseFlash, start, length);
}

int CopyToFlash(kv_context &ctx, std::span<uint8_t> out, uint32_t flashAddress, uint32_t ramAddress,
                uint32_t length) {
  Frame frame(out, 19);
  Put32(frame.payload(), flashAddress);
  Put32(frame.payload() + 4, ramAddress);
  Put32(frame.payload() + 8, length);
  return frame.finish(OpCopyToFlash, NextSequence(ctx));
}

int SetLockBits(kv_context &ctx, std::span<uint8_t> out, uint8_t mode, uint32_t address,
                uint32_t blocks) {
  Frame frame(out, 16);
  frame.payload()[0] = mode;
  Put32(frame.payload() + 1, address);
  Put32(frame.payload() + 5, blocks);
  return frame.finish(OpSetLockBits, NextSequence(ctx));
}
