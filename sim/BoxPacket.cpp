/*
 * Builds, reads and checks the link's big-endian frames. The builders fix the length first and
 * append the XOR last, so the XOR over a whole intact frame comes to 0. SerialFramer gathers
 * serial bytes in one buffer and hands a frame out once its declared length has arrived; it leaves
 * the checksum to its caller.
 */
#include "sim/BoxPacket.h"

namespace boxpacket {

uint32_t be32(const QByteArray &p, qsizetype offset) {
  return uint32_t(byteAt(p, offset)) << 24 | uint32_t(byteAt(p, offset + 1)) << 16 |
         uint32_t(byteAt(p, offset + 2)) << 8 | uint32_t(byteAt(p, offset + 3));
}

void appendBe32(QByteArray &out, uint32_t value) {
  out.append(char(value >> 24))
      .append(char(value >> 16))
      .append(char(value >> 8))
      .append(char(value));
}

// Too short to hold a length gives 0, which is below kMinLength and so refused by checksumOk().
uint16_t declaredLength(const QByteArray &p) {
  return p.size() < 4 ? 0 : uint16_t(byteAt(p, 2) << 8 | byteAt(p, 3));
}

QByteArray build(uint8_t opcode, uint8_t byte5, const QByteArray &payload) {
  // An Acknowledge carries 4 payload bytes: 7 + 4 = 11, sent as 00 0B.
  const qsizetype length = kMinLength + payload.size();
  QByteArray p;
  p.reserve(length);
  p.append('K').append('V').append(char(length >> 8)).append(char(length));
  p.append(char(opcode)).append(char(byte5)).append(payload);
  uint8_t sum = 0;
  for (const char c : p)
    sum ^= static_cast<uint8_t>(c);
  p.append(char(sum));
  return p;
}

QByteArray acknowledge(uint8_t sequence, int32_t result) {
  QByteArray payload;
  appendBe32(payload, static_cast<uint32_t>(result));
  return build(kAcknowledge, sequence, payload);
}

bool checksumOk(const QByteArray &p) {
  const uint16_t length = declaredLength(p);
  if (length < kMinLength || length > p.size())
    return false;
  uint8_t sum = 0;
  for (qsizetype i = 0; i < length; ++i)
    sum ^= byteAt(p, i);
  return sum == 0;
}

std::optional<QByteArray> SerialFramer::feed(uint8_t byte, int64_t nowMs) {
  // Age counts from the 'K', not from the latest byte.
  if (!frame_.isEmpty() && nowMs - startedMs_ > kStaleMs)
    frame_.clear();
  if (frame_.isEmpty()) {
    if (byte == 'K') {
      frame_.append(char(byte));
      startedMs_ = nowMs;
    }
    return std::nullopt;
  }
  if (frame_.size() == 1 && byte != 'V') {
    frame_.clear();
    // Recurses once at most, because the buffer is now empty.
    return feed(byte, nowMs); // a second 'K' may start the real frame
  }
  frame_.append(char(byte));
  if (frame_.size() < 4)
    return std::nullopt;
  const uint16_t length = declaredLength(frame_);
  if (length < kMinLength || length > kMaxLength) {
    frame_.clear();
    return std::nullopt;
  }
  if (frame_.size() < length)
    return std::nullopt;
  // The swap leaves frame_ empty for the next frame.
  QByteArray done;
  done.swap(frame_);
  return done;
}

} // namespace boxpacket
