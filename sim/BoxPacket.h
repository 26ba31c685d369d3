#pragma once
// Box link frames as the box sees them: 'K' 'V', 16-bit big-endian total length, opcode,
// sequence byte, payload, XOR checksum over everything before it.

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace boxpacket {

enum Opcode : uint8_t {
  kDiscover = 0,
  kAttach = 1,
  kDetach = 2,
  kAcknowledge = 3,
  kSendNop = 4,
  kWriteMemory = 5,
  kReadFlash = 6,
  kCalcCrc32 = 7,
  kEraseFlash = 8,
  kCopyToFlash = 9,
  kSetLockBits = 10,
  kProgress = 14,
};

constexpr int kHeaderBytes = 6;    // magic, length, opcode, sequence
constexpr int kMinLength = 7;      // header and checksum
constexpr int kMaxLength = 0x1FFF; // lengths from 0x2000 on are refused by both ends
// Every Acknowledge: header, 32-bit result, checksum.
constexpr int kAcknowledgeLength = 11;

inline uint8_t byteAt(const QByteArray &p, qsizetype i) {
  return static_cast<uint8_t>(p.at(i));
}
uint32_t be32(const QByteArray &p, qsizetype offset);
void appendBe32(QByteArray &out, uint32_t value);
uint16_t declaredLength(const QByteArray &p);

// A complete frame: byte 5 is the sequence (or, for Discover, the top byte of the baud rate).
QByteArray build(uint8_t opcode, uint8_t byte5, const QByteArray &payload);
QByteArray acknowledge(uint8_t sequence, int32_t result);

// XOR over the declared length is 0, and the declared length fits the buffer.
bool checksumOk(const QByteArray &p);

// Cuts frames out of the serial byte stream. Anything between frames (console text, line
// noise) is skipped; a frame that stalls for a second is dropped so the next one can start.
class SerialFramer {
public:
  static constexpr int64_t kStaleMs = 1000;
  std::optional<QByteArray> feed(uint8_t byte, int64_t nowMs);

private:
  QByteArray frame_;
  int64_t startedMs_ = 0;
};

} // namespace boxpacket
