#pragma once
// Box link packets: 'K' 'V', 16-bit length (the whole packet), opcode, sequence byte, payload,
// XOR checksum. Every integer is big-endian. One packet per datagram over UDP; over the serial
// line the framer finds them by the magic bytes and the length.

#include "link/context.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace kelvaup::link {

enum KvOpcode : uint8_t {
  OpDiscover = 0,
  OpAttach = 1,
  OpDetach = 2,
  OpAcknowledge = 3,
  OpSendNop = 4,
  OpWriteMemory = 5,
  OpReadFlash = 6,
  OpCalcCrc32 = 7,
  OpEraseFlash = 8,
  OpCopyToFlash = 9,
  OpSetLockBits = 10,
  OpProgress = 14,
};

inline constexpr uint8_t kMagic1 = 'K';
inline constexpr uint8_t kMagic2 = 'V';

// Where each field starts, counted from the packet's first byte. The builders write and the
// readers (PacketView) read the fields by these names; docs/protocol.md shows them as a table.
inline constexpr size_t kMagicAt = 0;    // kMagic1, kMagic2
inline constexpr size_t kLengthAt = 2;   // 16 bits: the whole packet, checksum included
inline constexpr size_t kOpcodeAt = 4;   // KvOpcode
inline constexpr size_t kSequenceAt = 5; // pairs a request with its Acknowledge
inline constexpr size_t kPayloadAt = 6;
// The shortest packet either transport accepts: magic, length and opcode, as the serial framer
// needs them before it looks at the length.
inline constexpr int kMinPacketLength = static_cast<int>(kOpcodeAt + 1);
inline constexpr size_t kChecksumSize = 1; // the last byte: XOR of all bytes is 0
// Acknowledge: the result of the request, 32 bits.
inline constexpr size_t kAckResultAt = kPayloadAt;
// WriteMemory, which is also how the box sends the data blocks of a ReadFlash: address, byte
// count, data.
inline constexpr size_t kBlockAddressAt = kPayloadAt;
inline constexpr size_t kBlockCountAt = kPayloadAt + 4;
inline constexpr size_t kBlockDataAt = kPayloadAt + 8;
// ReadFlash, CalcCrc32 and EraseFlash: flash address and byte count.
inline constexpr size_t kRangeStartAt = kPayloadAt;
inline constexpr size_t kRangeLengthAt = kPayloadAt + 4;
// CopyToFlash: flash address, RAM address, byte count.
inline constexpr size_t kCopyFlashAddressAt = kPayloadAt;
inline constexpr size_t kCopyRamAddressAt = kPayloadAt + 4;
inline constexpr size_t kCopyLengthAt = kPayloadAt + 8;
// SetLockBits: mode byte, flash address, block count.
inline constexpr size_t kLockModeAt = kPayloadAt;
inline constexpr size_t kLockAddressAt = kPayloadAt + 1;
inline constexpr size_t kLockBlocksAt = kPayloadAt + 5;
// Attach: baud rate (24 bits), box MAC, box IP, PC IP.
inline constexpr size_t kAttachBaudAt = kPayloadAt;
inline constexpr size_t kAttachMacAt = kPayloadAt + 3;
inline constexpr size_t kAttachBoxIpAt = kPayloadAt + 9;
inline constexpr size_t kAttachPcIpAt = kPayloadAt + 13;
// Discover has no sequence byte: its baud rate (24 bits) starts where that byte would be, then
// box MAC and box IP.
inline constexpr size_t kDiscoverBaudAt = kSequenceAt;
inline constexpr size_t kDiscoverMacAt = kSequenceAt + 3;
inline constexpr size_t kDiscoverIpAt = kSequenceAt + 9;
// Progress: the position for the progress bar, 32 bits.
inline constexpr size_t kProgressAt = kPayloadAt;

// Field sizes: the length field, 32-bit words (addresses, counts, results), the rest.
inline constexpr size_t kLengthSize = 2;
inline constexpr size_t kWordSize = 4;
inline constexpr size_t kBaudSize = 3;
inline constexpr size_t kMacSize = 6;
inline constexpr size_t kIpSize = 4;
// A whole Discover: up to its box IP, and the checksum.
inline constexpr int kDiscoverLength = static_cast<int>(kDiscoverIpAt + kIpSize + kChecksumSize);

// Buffer sizes the callers use: fixed-size requests, and WriteMemory with 1024 data bytes.
inline constexpr int kPacketBufSize = 257;
// A WriteMemory packet is this + n bytes.
inline constexpr int kWriteMemoryHeader = static_cast<int>(kBlockDataAt + kChecksumSize);
inline constexpr int kMaxWriteBlock = 1024;
inline constexpr int kWriteMemoryBufSize = kWriteMemoryHeader + kMaxWriteBlock;

// A packet that does not fit the buffer it is built into or read from, or a data block that
// lies outside the buffer it should land in.
class LinkRangeError : public std::out_of_range {
public:
  using std::out_of_range::out_of_range;
};

uint16_t Get16(const uint8_t *p);
uint32_t Get32(const uint8_t *p);
void Put32(uint8_t *p, uint32_t v);

// The length field of a packet (0 when the buffer is too short to hold one).
int PacketLength(std::span<const uint8_t> packet);

// Reads the fields of a received packet by the offsets above; it does not own the bytes. A
// field that reaches past the bytes throws LinkRangeError.
class PacketView {
public:
  explicit PacketView(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool hasMagic() const; // false for bytes too few to hold it
  uint16_t length() const { return Get16(field(kLengthAt, kLengthSize).data()); }
  uint8_t opcode() const { return byte(kOpcodeAt); }
  uint8_t sequence() const { return byte(kSequenceAt); }

  uint8_t byte(size_t at) const { return field(at, 1).front(); }
  uint32_t word(size_t at) const { return Get32(field(at, kWordSize).data()); }
  uint32_t word24(size_t at) const; // the baud rates of Discover and Attach
  // count bytes from at.
  std::span<const uint8_t> field(size_t at, size_t count) const;

private:
  std::span<const uint8_t> bytes_;
};

// XOR of the packet's first L bytes, L from its own length field; 0 for a correct packet.
// Throws LinkRangeError when L points past the buffer.
uint8_t PacketChecksum(std::span<const uint8_t> packet);

// Builders: each writes one complete packet to the start of out and returns its length.
// Requests other than Attach advance tx_seq first and carry it. A buffer too small for the
// packet throws LinkRangeError before anything changes.
int Attach(kv_context &ctx, std::span<uint8_t> out);
int Acknowledge(kv_context &ctx, std::span<uint8_t> out, uint8_t sequence, int32_t result);
int SendNop(kv_context &ctx, std::span<uint8_t> out);
int WriteMemory(kv_context &ctx, std::span<uint8_t> out, uint32_t address,
                std::span<const uint8_t> data);
int ReadFlash(kv_context &ctx, std::span<uint8_t> out, uint32_t start, uint32_t length);
int CalcCrc32(kv_context &ctx, std::span<uint8_t> out, uint32_t start, uint32_t length);
int EraseFlash(kv_context &ctx, std::span<uint8_t> out, uint32_t start, uint32_t length);
int CopyToFlash(kv_context &ctx, std::span<uint8_t> out, uint32_t flashAddress, uint32_t ramAddress,
                uint32_t length);
int SetLockBits(kv_context &ctx, std::span<uint8_t> out, uint8_t mode, uint32_t address,
                uint32_t blocks);

} // namespace kelvaup::link
