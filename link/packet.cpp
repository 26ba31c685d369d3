/*
 * Reads and builds the link's packets, whose numbers are stored high byte first. On the way in,
 * PacketView checks each field against the bytes it holds. On the way out, a builder sizes a
 * Frame, puts its fields in and calls finish, which adds the header, length and checksum. Request
 * builders also move the sequence state in kv_context, so building a packet is not free of side
 * effects.
 */
#include "link/packet.h"

#include <algorithm>
#include <string>

namespace kelvaup::link {

uint16_t Get16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Get32(const uint8_t *p) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
  // fit an int. Bytes 12 34 56 78 in hex give 0x12345678.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void Put32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Returns what the length field claims, not the span's size, so callers must compare the two. A
// span too short to hold the field gives 0.
int PacketLength(std::span<const uint8_t> packet) {
  return packet.size() < kLengthAt + kLengthSize ? 0 : PacketView(packet).length();
}

bool PacketView::hasMagic() const {
  return bytes_.size() > kMagicAt + 1 && byte(kMagicAt) == kMagic1 && byte(kMagicAt + 1) == kMagic2;
}

uint32_t PacketView::word24(size_t at) const {
  const std::span<const uint8_t> b = field(at, kBaudSize);
  return uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
}

std::span<const uint8_t> PacketView::field(size_t at, size_t count) const {
  // Testing at first keeps the subtraction from wrapping. In a 10-byte packet, 4 bytes at 8 are
  // refused because only 2 remain, while an empty field at 10 is allowed.
  if (at > bytes_.size() || count > bytes_.size() - at)
    throw LinkRangeError("a field of " + std::to_string(count) + " bytes at " + std::to_string(at) +
                         " lies past a packet of " + std::to_string(bytes_.size()) + " bytes");
  return bytes_.subspan(at, count);
}

// XOR over the whole packet, checksum byte included, so an intact packet gives 0. A length of 0
// gives 0 as well, which is why AcceptPacket tests the minimum length separately.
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

// The length of a packet whose last field starts at `at` and is `size` bytes long.
constexpr size_t LengthAfter(size_t at, size_t size) {
  return at + size + kChecksumSize;
}

// Writes a packet of a fixed length into the start of out: the fields, then the frame.
class Frame {
public:
  Frame(std::span<uint8_t> out, size_t length) : out_(out), length_(length) {
    // The put methods do not check positions; they rely on this test and on fields lying inside
    // the length given here. The upper limit is what the two length bytes can hold.
    if (length > out.size() || length > 0xFFFF)
      throw LinkRangeError("a packet of " + std::to_string(length) +
                           " bytes does not fit a buffer of " + std::to_string(out.size()));
  }
  void put8(size_t at, uint8_t v) { out_[at] = v; }
  void put24(size_t at, uint32_t v) {
    out_[at] = static_cast<uint8_t>(v >> 16);
    out_[at + 1] = static_cast<uint8_t>(v >> 8);
    out_[at + 2] = static_cast<uint8_t>(v);
  }
  void put32(size_t at, uint32_t v) { Put32(out_.data() + at, v); }
  template <typename Bytes> void putBytes(size_t at, const Bytes &bytes) {
    std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<ptrdiff_t>(at));
  }
  // Magic, opcode and sequence byte; the length goes in before the checksum, which covers it.
  int finish(uint8_t opcode, uint8_t sequence) {
    out_[kMagicAt] = kMagic1;
    out_[kMagicAt + 1] = kMagic2;
    out_[kOpcodeAt] = opcode;
    out_[kSequenceAt] = sequence;
    // Zeroed so that an old byte in the buffer does not enter the sum. If the other bytes XOR to
    // 0x5A, this one becomes 0x5A and the whole packet sums to 0.
    out_[length_ - kChecksumSize] = 0;
    out_[kLengthAt] = static_cast<uint8_t>(length_ >> 8);
    out_[kLengthAt + 1] = static_cast<uint8_t>(length_);
    out_[length_ - kChecksumSize] = PacketChecksum(out_);
    return static_cast<int>(length_);
  }

private:
  std::span<uint8_t> out_;
  size_t length_;
};

uint8_t NextSequence(kv_context &ctx) {
  // Wraps from 255 to 0, because the packet carries a single sequence byte.
  ctx.tx_seq = (ctx.tx_seq + 1) & 0xFF;
  return static_cast<uint8_t>(ctx.tx_seq);
}

// ReadFlash, CalcCrc32 and EraseFlash share one layout.
int RangeRequest(kv_context &ctx, std::span<uint8_t> out, uint8_t opcode, uint32_t start,
                 uint32_t length) {
  Frame frame(out, LengthAfter(kRangeLengthAt, kWordSize));
  frame.put32(kRangeStartAt, start);
  frame.put32(kRangeLengthAt, length);
  // The number is taken last, so a buffer too small for the packet throws in Frame and leaves
  // tx_seq unmoved.
  return frame.finish(opcode, NextSequence(ctx));
}

} // namespace

int Attach(kv_context &ctx, std::span<uint8_t> out) {
  Frame frame(out, LengthAfter(kAttachPcIpAt, kIpSize));
  frame.put24(kAttachBaudAt, static_cast<uint32_t>(ctx.baud));
  frame.putBytes(kAttachMacAt, ctx.box_mac);
  frame.putBytes(kAttachBoxIpAt, ctx.box_ip);
  frame.putBytes(kAttachPcIpAt, ctx.pc_ip);
  // Attach starts the exchange afresh: only an acknowledgement with sequence 0 ends its wait.
  ctx.tx_seq = 0;
  // Differs from tx_seq, so the sequence byte of an earlier acknowledgement cannot pass for the
  // answer to this Attach.
  ctx.ack_seq = 255;
  ctx.rx_seq = 0;
  return frame.finish(OpAttach, 0);
}

// Uses the sequence byte it is given and leaves tx_seq alone, because the PC's own request may
// still be waiting for an acknowledgement of that number.
int Acknowledge(kv_context &, std::span<uint8_t> out, uint8_t sequence, int32_t result) {
  Frame frame(out, LengthAfter(kAckResultAt, kWordSize));
  frame.put32(kAckResultAt, static_cast<uint32_t>(result));
  return frame.finish(OpAcknowledge, sequence);
}

int SendNop(kv_context &ctx, std::span<uint8_t> out) {
  Frame frame(out, LengthAfter(kPayloadAt, 0));
  return frame.finish(OpSendNop, NextSequence(ctx));
}

int WriteMemory(kv_context &ctx, std::span<uint8_t> out, uint32_t address,
                std::span<const uint8_t> data) {
  // The size follows the data, so a block too large for out throws before anything is written.
  Frame frame(out, LengthAfter(kBlockDataAt, data.size()));
  frame.put32(kBlockAddressAt, address);
  frame.put32(kBlockCountAt, static_cast<uint32_t>(data.size()));
  frame.putBytes(kBlockDataAt, data);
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
  Frame frame(out, LengthAfter(kCopyLengthAt, kWordSize));
  frame.put32(kCopyFlashAddressAt, flashAddress);
  frame.put32(kCopyRamAddressAt, ramAddress);
  frame.put32(kCopyLengthAt, length);
  return frame.finish(OpCopyToFlash, NextSequence(ctx));
}

int SetLockBits(kv_context &ctx, std::span<uint8_t> out, uint8_t mode, uint32_t address,
                uint32_t blocks) {
  Frame frame(out, LengthAfter(kLockBlocksAt, kWordSize));
  frame.put8(kLockModeAt, mode);
  frame.put32(kLockAddressAt, address);
  frame.put32(kLockBlocksAt, blocks);
  return frame.finish(OpSetLockBits, NextSequence(ctx));
}

} // namespace kelvaup::link
