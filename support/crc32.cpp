#include "crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeReflectedTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> makeMsbTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k)
      c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}

constexpr auto kReflected = makeReflectedTable();
constexpr auto kMsb = makeMsbTable();

} // namespace

uint32_t UpdateCrc32(uint32_t reg, const uint8_t *data, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i)
    reg = kReflected[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
  return reg;
}

uint32_t UpdateCrc32Long(uint32_t reg, const uint8_t *data, size_t length) {
  constexpr size_t kPiece = 0xFFFF;
  for (size_t done = 0; done < length; done += kPiece)
    reg = UpdateCrc32(reg, data + done, static_cast<uint16_t>(length - done < kPiece ? length - done : kPiece));
  return reg;
}

uint32_t UpdateCrc32Msb(uint32_t reg, const uint8_t *data, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i)
    reg = kMsb[((reg >> 24) ^ data[i]) & 0xFF] ^ (reg << 8);
  return reg;
}
