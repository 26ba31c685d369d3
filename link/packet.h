#pragma once
// Box link packets: 'K' 'V', 16-bit length (the whole packet), opcode, sequence byte, payload,
// XOR checksum. Every integer is big-endian. One packet per datagram over UDP; over the serial
// line the framer finds them by the magic bytes and the length.

#include "context.h"

#include <cstdint>
#include <span>
#include <stdexcept>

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

// Buffer sizes the callers use: fixed-size requests, and WriteMemory with 1024 data bytes.
inline constexpr int kPacketBufSize = 257;
inline constexpr int kWriteMemoryHeader = 15; // a WriteMemory packet is 15 + n bytes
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
